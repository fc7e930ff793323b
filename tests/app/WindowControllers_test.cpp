// kivo-test-needs: display
//
// The main, settings and first-run windows on a real X display: built once and kept, one
// didClose per way a window goes away (the app's close, the window manager's close
// message), the editor's keys taken from the main window, and the router opening each.

#include "app/AppMenus.h"
#include "app/AppRuntime.h"
#include "app/FirstRunWindowController.h"
#include "app/Settings4WindowController.h"
#include "app/WindowRouter.h"
#include "captions/BetterCaptions.h"
#include "library/KivoStore.h"
#include "recording/RecordingController.h"
#include "support/FixtureKivo.h"
#include "ui/settings/Settings4Model.h"
#include "platform/defaults/Defaults.h"
#include "support/TestSupport.h"
#include "support/XAtoms.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/windows/AppMenuModel.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;
using Surfaces::MainWindow4Controller;
using Key = Surfaces::MainWindow4Model::Key;

namespace
{

// By object name through the visual tree (a loaded pane is no QObject child).
QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findItem(child, name))
            return found;
    return nullptr;
}

using kivo::test::atom;

// What a window manager sends when the person clicks a window's close button.
void closeAsTheWindowManagerDoes(QWindow& window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window.winId());
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // A round trip before letting go: the server has then handled the send.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// Whether keys typed now reach the window: Qt calls a window active once it asked for
// the focus, which the server may not have handed over yet.
bool holdsTheKeyboard(QWindow& window)
{
    if (!window.isActive())
        return false;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_get_input_focus_reply_t* reply
        = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool held = reply && reply->focus == xcb_window_t(window.winId());
    free(reply);
    xcb_disconnect(connection);
    return held;
}

void pressKeys(const QString& keys)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), { QStringLiteral("key"), keys }), 0);
}

// Counts every way out of a controller's window.
struct Closes {
    explicit Closes(Surfaces::TitledWindowController& controller)
    {
        QObject::connect(&controller, &Surfaces::TitledWindowController::closed, [this] { ++count; });
    }
    int count = 0;
};

struct RecordingModel : Surfaces::MainWindow4Model {
    void refresh() override { ++refreshes; }
    bool handle(Key key) override
    {
        keys.push_back(key);
        return true;
    }
    void windowWillClose() override { ++willCloses; }
    int refreshes = 0;
    int willCloses = 0;
    std::vector<Key> keys;
};

struct RecordingRouter {
    RecordingRouter()
        : builtIn(WindowRouter::shared().presenter)
    {
        WindowRouter::shared().presenter = [this](const WindowRouter::Destination& d) { seen.push_back(d.kind()); };
    }
    ~RecordingRouter() { WindowRouter::shared().presenter = builtIn; }
    WindowRouter::Presenter builtIn;
    std::vector<WindowRouter::Destination::Kind> seen;
};

} // namespace

TEST(WindowControllers, TheMainWindowsKeysFollowTheTable)
{
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier,
                                none = Qt::NoModifier;
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        bool editingText;
        std::optional<Key> expected;
        const char* name;
    } cases[] = {
        { Qt::Key_Z, ctrl | shift, false, Key::redo, "Ctrl+Shift+Z" },
        { Qt::Key_Z, ctrl | shift, true, Key::redo, "Ctrl+Shift+Z while typing" },
        { Qt::Key_Z, ctrl | shift | Qt::KeypadModifier, false, Key::redo, "the keypad flag does not count" },
        { Qt::Key_Z, ctrl, false, Key::undo, "Ctrl+Z" },
        { Qt::Key_Z, ctrl, true, Key::undo, "Ctrl+Z while typing" },
        { Qt::Key_Z, alt | ctrl, false, std::nullopt, "Alt+Ctrl+Z gives none" },
        { Qt::Key_Z, ctrl | Qt::MetaModifier, false, std::nullopt, "Super+Ctrl+Z gives none" },
        { Qt::Key_Y, ctrl, false, std::nullopt, "Ctrl+Y" },
        { Qt::Key_Y, ctrl | shift, false, std::nullopt, "Ctrl+Shift+Y" },
        { Qt::Key_Space, none, false, Key::playPause, "Space" },
        { Qt::Key_Space, none, true, std::nullopt, "Space while typing" },
        { Qt::Key_Backspace, none, false, Key::deleteSelection, "Backspace" },
        { Qt::Key_Delete, none, false, Key::deleteSelection, "Delete" },
        { Qt::Key_Delete, none, true, std::nullopt, "Delete while typing" },
        { Qt::Key_Escape, none, false, Key::escape, "Escape" },
        { Qt::Key_Escape, none, true, std::nullopt, "Escape while typing" },
        { Qt::Key_Space, shift, false, std::nullopt, "Shift+Space" },
        { Qt::Key_A, none, false, std::nullopt, "a letter" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(MainWindow4Controller::key(c.key, c.modifiers, c.editingText), c.expected) << c.name;
}

TEST(WindowControllers, TheMainWindowOpensCentredTakesTheEditorsKeysAndTellsTheModelItClosed)
{
    // Caps Lock on, as a person may have it: Ctrl+Shift+Z still redoes.
    pressKeys(QStringLiteral("Caps_Lock"));
    RecordingModel model;
    Surfaces::MainWindow4Model::setShared(&model);
    Surfaces::AppMenuModel::shared().setMenus(AppMenus::build(nullptr));
    Surfaces::AppMenuModel::shared().repair();
    MainWindow4Controller& main = MainWindow4Controller::shared();
    Closes closes(main);
    WindowRouter::shared().presenter(WindowRouter::Destination::home());
    QQuickWindow* window = main.surfaceWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(main.window, window);
    EXPECT_EQ(window->title(), QStringLiteral("Kivo"));
    EXPECT_EQ(window->size(), QSize(1216, 760));
    EXPECT_EQ(window->minimumSize(), QSize(980, 640));
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_EQ(
        window->position(), QPoint(screen.x() + (screen.width() - 1216) / 2, screen.y() + (screen.height() - 760) / 2));
    EXPECT_EQ(model.refreshes, 1);
    ASSERT_TRUE(waitUntil([&] { return holdsTheKeyboard(*window); }, kEventCeiling));
    EXPECT_TRUE(main.monitorsKeys());

    pressKeys(QStringLiteral("space"));
    pressKeys(QStringLiteral("ctrl+shift+z"));
    pressKeys(QStringLiteral("alt+ctrl+z"));
    pressKeys(QStringLiteral("Escape"));
    ASSERT_TRUE(waitUntil([&] { return model.keys.size() >= 3; }, kEventCeiling));
    QCoreApplication::processEvents();
    EXPECT_EQ(model.keys, (std::vector<Key> { Key::playPause, Key::redo, Key::escape }));
    pressKeys(QStringLiteral("Caps_Lock"));

    closeAsTheWindowManagerDoes(*window);
    ASSERT_TRUE(waitUntil([&] { return closes.count == 1; }, kEventCeiling));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(model.willCloses, 1);
    EXPECT_FALSE(main.monitorsKeys());
    EXPECT_EQ(platform::Defaults::standard().stringValue(MainWindow4Controller::kFrameKey),
        QStringLiteral("%1 %2 1216 760").arg(window->x()).arg(window->y()));

    // Opening it again shows the same window, refreshed, with the keys taken again.
    main.show();
    EXPECT_EQ(main.surfaceWindow(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(model.refreshes, 2);
    EXPECT_TRUE(main.monitorsKeys());
    ASSERT_TRUE(waitUntil([&] { return holdsTheKeyboard(*window); }, kEventCeiling));
    // The menus' Close Window, by its shortcut.
    pressKeys(QStringLiteral("ctrl+w"));
    ASSERT_TRUE(waitUntil([&] { return closes.count == 2; }, kEventCeiling));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(model.willCloses, 2);

    main.show();
    main.close();
    EXPECT_EQ(closes.count, 3);
    EXPECT_EQ(model.willCloses, 3);
    Surfaces::MainWindow4Model::setShared(nullptr);
}

TEST(WindowControllers, EachWayOutEndsInOneDidCloseAndTheSettingsWindowKeepsItsTab)
{
    auto& settings = Surfaces::Settings4WindowController::shared();
    Closes closes(settings);
    int refreshes = 0;
    settings.refresh = [&] { ++refreshes; };

    settings.close();
    EXPECT_EQ(closes.count, 1) << "close() on a window never shown still tells";
    EXPECT_EQ(settings.surfaceWindow(), nullptr);

    settings.show(QStringLiteral("recording"));
    WindowRouter::shared().presenter(WindowRouter::Destination::settings());
    QQuickWindow* window = settings.surfaceWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Settings"));
    EXPECT_EQ(window->width(), 520) << "as high as the pane it shows";
    EXPECT_EQ(settings.tab(), QStringLiteral("recording")) << "the router's settings keeps the tab";
    EXPECT_EQ(refreshes, 2);

    closeAsTheWindowManagerDoes(*window);
    ASSERT_TRUE(waitUntil([&] { return closes.count == 2; }, kEventCeiling));
    EXPECT_FALSE(window->isVisible());
    QCoreApplication::processEvents();
    EXPECT_EQ(closes.count, 2);

    settings.show();
    EXPECT_EQ(settings.surfaceWindow(), window) << "the same window comes back";
    EXPECT_TRUE(window->isVisible());
    settings.close();
    EXPECT_EQ(closes.count, 3);
    // A close reaching the hidden window is no second way out, and leaves the window kept.
    QCloseEvent late;
    QCoreApplication::sendEvent(window, &late);
    EXPECT_EQ(closes.count, 3);
    settings.show(QStringLiteral("files"));
    EXPECT_EQ(settings.surfaceWindow(), window);
    EXPECT_EQ(settings.tab(), QStringLiteral("files"));
    settings.close();
    settings.refresh = nullptr;
}

namespace
{

// The item of the visual tree under `under` named `name`.
QQuickItem* itemNamed(QQuickItem* under, const QString& name)
{
    if (!under)
        return nullptr;
    if (under->objectName() == name)
        return under;
    for (QQuickItem* child : under->childItems())
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    return nullptr;
}

} // namespace

// Run from a build that is not installed: Settings › General's switch flips back with its
// sentence, and no entry is written that would open nothing at login.
TEST(WindowControllers, OpenAtLoginForAKivoThatIsNotThereFlipsBackWithItsSentence)
{
    QTemporaryDir config;
    QTemporaryDir prefix;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    auto& settings = Surfaces::Settings4WindowController::shared();
    Surfaces::Settings4Model& model = Surfaces::Settings4Model::shared();
    const Surfaces::LoginItems wired = model.loginItems;
    model.loginItems = LoginItemDefault::items(prefix.filePath(QStringLiteral("kivo")));
    // Every showing reads the settings afresh, as the controller's own refresh does.
    settings.refresh = [&model] { model.refresh(); };

    settings.show(QStringLiteral("general"));
    QQuickWindow* window = settings.surfaceWindow();
    ASSERT_NE(window, nullptr);
    QQuickItem* row = nullptr;
    QQuickItem* toggle = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            row = itemNamed(window->contentItem(), QStringLiteral("openAtLogin"));
            toggle = itemNamed(window->contentItem(), QStringLiteral("openAtLogin.switch"));
            return row && toggle;
        },
        kEventCeiling));
    const QString notFound = Surfaces::Settings4Model::notFoundSentence();
    EXPECT_FALSE(toggle->property("isOn").toBool());
    EXPECT_EQ(row->property("detail").toString(), notFound);

    QMetaObject::invokeMethod(toggle, "action");
    QCoreApplication::processEvents();
    EXPECT_FALSE(toggle->property("isOn").toBool()) << "the switch flips back";
    EXPECT_EQ(row->property("detail").toString(), notFound) << "and keeps its sentence";
    EXPECT_FALSE(QFileInfo::exists(LoginItemDefault::autostartFile()));
    settings.close();
    settings.refresh = nullptr;
    model.loginItems = wired;
}

TEST(WindowControllers, TheFirstRunOpensTheMainWindowOnlyWhenThePersonClosesIt)
{
    auto& firstRun = Surfaces::FirstRunWindowController::shared();
    Closes closes(firstRun);
    int starts = 0, stops = 0, dismissals = 0;
    firstRun.model = { [&] { ++starts; }, [&] { ++stops; }, [&] { ++dismissals; } };
    RecordingRouter router;

    firstRun.show();
    QQuickWindow* window = firstRun.surfaceWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->title(), QStringLiteral("Welcome to Kivo"));
    EXPECT_EQ(window->size(), QSize(560, 560));
    EXPECT_EQ(starts, 1);

    // The first run finishing by itself: the model opens what comes next.
    firstRun.finish();
    EXPECT_EQ(closes.count, 1);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(firstRun.isFinishing());
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(dismissals, 0);
    EXPECT_TRUE(router.seen.empty());
    firstRun.bringForward();
    EXPECT_FALSE(window->isVisible()) << "a hidden first run stays hidden";

    // The person closing it: dismissed, and the main window opens.
    firstRun.show();
    EXPECT_EQ(starts, 2);
    closeAsTheWindowManagerDoes(*window);
    ASSERT_TRUE(waitUntil([&] { return closes.count == 2; }, kEventCeiling));
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(router.seen, (std::vector { WindowRouter::Destination::Kind::home }));
    firstRun.model = {};
}

TEST(WindowControllers, TheSettingsPaneOnScreenShowsWhatLiesOnDiskAgainWhenTheWindowOpensAgain)
{
    auto& settings = Surfaces::Settings4WindowController::shared();
    CaptionModelDownloader& models = BetterCaptions::downloader();
    const auto primary = [&] {
        QQuickItem* button = findItem(settings.surfaceWindow()->contentItem(), QStringLiteral("captionsPrimary"));
        return button ? button->property("text").toString() : QStringLiteral("<none>");
    };
    settings.show(QStringLiteral("recording"));
    ASSERT_TRUE(settings.surfaceWindow());
    ASSERT_TRUE(waitUntil([&] { return primary().startsWith(QStringLiteral("Download, about ")); }, kEventCeiling))
        << primary().toStdString();
    settings.close();

    // Part of the model lands on disk while the window is closed (another Kivo, an
    // earlier run's download put back): the reopened pane offers to resume it.
    const auto place = models.store().modelFile(models.store().files.front());
    ASSERT_TRUE(place);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(*place).path()));
    kivo::test::put(*place + QLatin1String(CaptionModelStore::kPartialSuffix), QByteArray(4096, 'k'));
    settings.show();
    EXPECT_TRUE(
        waitUntil([&] { return models.phase().kind == CaptionModelDownloader::Phase::Kind::paused; }, kEventCeiling))
        << "the reopened window reads the model's state again";
    EXPECT_FALSE(primary().startsWith(QStringLiteral("Download, about "))) << primary().toStdString();
    settings.close();
    QFile::remove(*place + QLatin1String(CaptionModelStore::kPartialSuffix));
    models.refresh();
}

TEST(WindowControllers, AFrameIsFittedOntoTheNearestScreen)
{
    const QRect left(0, 0, 1920, 1050);
    const QRect right(1920, 0, 1280, 1024);
    const struct {
        QRect frame;
        QList<QRect> areas;
        QRect expected;
        const char* why;
    } cases[] = {
        { QRect(300, 200, 1216, 760), { left }, QRect(300, 200, 1216, 760), "a frame that fits stays" },
        { QRect(2500, 200, 1216, 760), { left }, QRect(704, 200, 1216, 760), "off the right edge: moved back" },
        { QRect(-3000, -2000, 1216, 760), { left }, QRect(0, 0, 1216, 760), "far off the top left" },
        { QRect(100, 100, 2432, 1520), { left }, QRect(0, 0, 1920, 1050), "larger than the screen: shrunk" },
        { QRect(100, 100, 1216, 1520), { left }, QRect(100, 0, 1216, 1050), "only too high" },
        { QRect(2500, 200, 1216, 760), { left, right }, QRect(1984, 200, 1216, 760), "onto the screen it overlaps" },
        { QRect(4000, 100, 600, 400), { left, right }, QRect(2600, 100, 600, 400), "onto the closest screen" },
        { QRect(10, 10, 600, 400), {}, QRect(10, 10, 600, 400), "no screen: left alone" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Surfaces::TitledWindowController::fitted(c.frame, c.areas), c.expected) << c.why;
}

namespace
{

const char* const kFrameRunVariable = "KIVO_TEST_SAVED_FRAME";

// Shows the main window for the first time in this process over a saved frame: it comes
// up whole on the screen, its title bar too, shrunk only as far as the screen needs, and
// closing it leaves the saved frame as the person left it.
void showOverSavedFrame(const QString& saved, bool framed)
{
    RecordingModel model;
    Surfaces::MainWindow4Model::setShared(&model);
    platform::Defaults::standard().set(MainWindow4Controller::kFrameKey, saved);
    MainWindow4Controller& main = MainWindow4Controller::shared();
    main.show();
    QQuickWindow* window = main.surfaceWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(
        waitUntil([&] { return window->isExposed() && (!framed || window->frameMargins().top() > 0); }, kEventCeiling));
    const QRect screen = window->screen()->availableGeometry();
    const auto describe = [&] {
        const QRect outer = window->frameGeometry();
        return QStringLiteral("%1 came up framed at %2,%3 %4x%5 on a screen of %6x%7 at a scale of %8")
            .arg(saved)
            .arg(outer.x())
            .arg(outer.y())
            .arg(outer.width())
            .arg(outer.height())
            .arg(screen.width())
            .arg(screen.height())
            .arg(window->devicePixelRatio())
            .toStdString();
    };
    const QMargins frame = window->frameMargins();
    const QStringList parts = saved.split(QLatin1Char(' '));
    const QSize savedSize(parts[2].toInt(), parts[3].toInt());
    // A window manager places the window its own way before the fitting reaches it, and
    // a loaded machine can show that place for a while: the window is looked at once it
    // stands where it was fitted.
    QList<QRect> areas;
    for (const QScreen* each : QGuiApplication::screens())
        areas << each->availableGeometry();
    const QRect fittedFrame = MainWindow4Controller::fitted(
        QRect(parts[0].toInt(), parts[1].toInt(), savedSize.width(), savedSize.height()).marginsAdded(frame), areas);
    const auto near = [](const QPoint& a, const QPoint& b) { return (a - b).manhattanLength() <= 4; };
    EXPECT_TRUE(waitUntil(
        [&] {
            return near(window->frameGeometry().topLeft(), fittedFrame.topLeft())
                && screen.contains(window->frameGeometry());
        },
        kEventCeiling))
        << describe();
    EXPECT_EQ(window->size(), savedSize.boundedTo(screen.size().shrunkBy(frame)))
        << "shrunk only as far as the screen needs; " << describe();
    main.close();
    EXPECT_EQ(platform::Defaults::standard().stringValue(MainWindow4Controller::kFrameKey), saved)
        << "a place only fitted to this screen is not saved over the person's own";

    // Moved by the person through the window manager, the new place is theirs; the size
    // they never changed stays the one they left, however far it was shrunk here.
    if (framed) {
        main.show();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }, kEventCeiling));
        const QPoint from = window->position();
        const QPoint to = from + QPoint(20, 10);
        const double scale = window->devicePixelRatio();
        ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"),
                      { QStringLiteral("windowmove"), QString::number(window->winId()),
                          QString::number(qRound(to.x() * scale)), QString::number(qRound(to.y() * scale)) }),
            0);
        ASSERT_TRUE(waitUntil([&] { return window->position() != from; }, kEventCeiling)) << describe();
        main.close();
        EXPECT_EQ(platform::Defaults::standard().stringValue(MainWindow4Controller::kFrameKey),
            QStringLiteral("%1 %2 %3 %4")
                .arg(window->x())
                .arg(window->y())
                .arg(savedSize.width())
                .arg(savedSize.height()))
            << describe();
    }
    Surfaces::MainWindow4Model::setShared(nullptr);
}

// Runs each saved frame in a program of its own at a scale of 1 and of 2 (the place saved
// at 1 is larger than the screen at 2).
void showEachSavedFrameInAFreshProgram(const char* test)
{
    for (const char* scale : { "1", "2" }) {
        for (const char* saved :
            { "2500 200 1216 760", "-3000 -2000 1216 760", "100 100 2600 1400", "300 200 1216 760" }) {
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QString::fromLatin1(kFrameRunVariable), QString::fromLatin1(saved));
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                { QStringLiteral("--gtest_filter=WindowControllers.") + QString::fromLatin1(test) });
            ASSERT_TRUE(child.waitForFinished(-1));
            EXPECT_EQ(child.exitCode(), 0) << saved << " at a scale of " << scale;
        }
    }
}

} // namespace

TEST(WindowControllers, TheMainWindowComesBackOnTheScreenFromAFrameThatNoLongerFits)
{
    if (const QString saved = qEnvironmentVariable(kFrameRunVariable); !saved.isEmpty())
        return showOverSavedFrame(saved, false);
    showEachSavedFrameInAFreshProgram("TheMainWindowComesBackOnTheScreenFromAFrameThatNoLongerFits");
}

// The same under a window manager that frames the window: the frame is counted, so the
// title bar and its close button are on the screen.
TEST(WindowControllers, TheMainWindowComesBackWithItsTitleBarOnTheScreenUnderAWindowManager)
{
    if (const QString saved = qEnvironmentVariable(kFrameRunVariable); !saved.isEmpty())
        return showOverSavedFrame(saved, true);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const auto managed = [&] {
        auto* reply = xcb_get_property_reply(c,
            xcb_get_property(c, 0, root, kivo::test::atom(c, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
            nullptr);
        const bool running = reply && xcb_get_property_value_length(reply) == 4;
        free(reply);
        return running;
    };
    QProcess windowManager;
    windowManager.start(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
    ASSERT_TRUE(windowManager.waitForStarted(10000)) << "openbox is needed (scripts/setup)";
    ASSERT_TRUE(waitUntil(managed, kEventCeiling));

    showEachSavedFrameInAFreshProgram("TheMainWindowComesBackWithItsTitleBarOnTheScreenUnderAWindowManager");

    windowManager.terminate();
    windowManager.waitForFinished(10000);
    // What the manager left on the root would read as one still running.
    for (const char* name : { "_NET_SUPPORTING_WM_CHECK", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
             "_NET_ACTIVE_WINDOW", "_NET_SUPPORTED", "_NET_WORKAREA" })
        xcb_delete_property(c, root, kivo::test::atom(c, name));
    xcb_disconnect(c);
}

TEST(WindowControllers, TheSettingsFilesLineCountsTheKivosThatLandWhileTheWindowStaysOpen)
{
    auto& settings = Surfaces::Settings4WindowController::shared();
    auto& model = Surfaces::Settings4Model::shared();
    // As the app has it: an earlier test here counted the refreshes instead.
    settings.refresh = [&model] { model.refresh(); };
    const QString folder = RecordingController::kivosFolder();
    const auto make = [&](const QString& name) {
        kivo::test::FixtureKivo fixture;
        fixture.name = name;
        fixture.seconds = 1;
        const auto made = fixture.make(folder);
        return made.has_value() ? QString() : made.error();
    };
    const auto counted = [&] { return model.folderLine().section(u' ', 0, 0).toInt(); };
    const auto holds = [&] { return QDir(folder).entryList({ QStringLiteral("*.mov") }, QDir::Files).size(); };
    ASSERT_EQ(make(QStringLiteral("First of the day")), QString());
    KivoStore::shared().refresh();
    settings.show(QStringLiteral("files"));
    ASSERT_TRUE(waitUntil([&] { return counted() == holds() && holds() > 0; }, kEventCeiling))
        << model.folderLine().toStdString();

    // Recorded while Settings stays open: the line follows the folder.
    const int before = counted();
    ASSERT_EQ(make(QStringLiteral("Second of the day")), QString());
    EXPECT_TRUE(waitUntil([&] { return counted() == before + 1; }, kEventCeiling)) << model.folderLine().toStdString();
    settings.close();
}
