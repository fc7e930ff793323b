// kivo-test-needs: display
//
// The What's New window and the update window as the app opens them: the router opens
// What's New with its header, one window at a time at its size and minimum; Done and
// the close button close it; closing the update window answers its question gently.

#include "app/UpdateWindowController.h"
#include "app/WhatsNewWindowController.h"
#include "app/WindowRouter.h"
#include "design/ThemeStore.h"
#include "ui/update/qml/UpdateViewModule.h"

#include "support/TestSupport.h"
#include "support/XAtoms.h"

#include <QCloseEvent>
#include <QColor>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>

using namespace Surfaces;
using kivo::test::waitUntil;

TEST(WhatsNewWindow, OpensFromTheRouterOnceAndFollowsItsHeader)
{
    KIVO_REQUIRE_DISPLAY();
    WhatsNewWindowController& controller = WhatsNewWindowController::shared();
    auto entry = std::make_shared<const ChangelogEntry>(Changelog::entries()[0]);
    WindowRouter::shared().presenter(WindowRouter::Destination::whatsNew(true, entry));
    ASSERT_TRUE(controller.isShown());
    QQuickWindow* window = controller.surfaceWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->title(), "What's New in Kivo");
    EXPECT_EQ(window->size(), QSize(520, 620));
    EXPECT_EQ(window->minimumSize(), QSize(480, 380));
    EXPECT_EQ(controller.model().title(), "Kivo updated to 4.1.0");
    EXPECT_EQ(controller.model().footer(), "Kivo 4.1.0");

    // Asked again from the menu: the same window, the list's header.
    WindowRouter::shared().presenter(WindowRouter::Destination::whatsNew(false));
    EXPECT_EQ(controller.surfaceWindow(), window);
    EXPECT_EQ(controller.model().title(), "What's new in Kivo");
    EXPECT_EQ(controller.model().footer(), "Kivo " + Changelog::currentVersion());
    auto* title = window->contentItem()->findChild<QQuickItem*>("title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), "What's new in Kivo");

    // Done closes it; the next request opens it again at its size.
    int closes = 0;
    QObject::connect(&controller, &TitledWindowController::closed, [&] { ++closes; });
    controller.model().done();
    EXPECT_FALSE(controller.isShown());
    EXPECT_EQ(closes, 1);
    controller.show(false, std::nullopt);
    EXPECT_TRUE(controller.isShown());
    EXPECT_EQ(controller.surfaceWindow()->size(), QSize(520, 620));
    controller.close();
}

namespace
{

// The window's _MOTIF_WM_HINTS as the window manager reads them: flags, functions,
// decorations, input mode, status; none when the window carries none.
std::optional<std::array<uint32_t, 5>> motifHints(const QWindow& window)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const xcb_atom_t hints = kivo::test::atom(connection, "_MOTIF_WM_HINTS");
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, xcb_window_t(window.winId()), hints, hints, 0, 5), nullptr);
    std::optional<std::array<uint32_t, 5>> read;
    if (reply && xcb_get_property_value_length(reply) == 20) {
        read.emplace();
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        std::copy(values, values + 5, read->begin());
    }
    std::free(reply);
    xcb_disconnect(connection);
    return read;
}

// The list's scrolling content under the window's header.
QQuickItem* listFlickable(QQuickWindow& window)
{
    auto* list = window.contentItem()->findChild<QQuickItem*>("list");
    return list ? list->property("contentItem").value<QQuickItem*>() : nullptr;
}

} // namespace

TEST(WhatsNewWindow, AClosedWindowComesBackFreshCentredAndAtTheTopWithNoMinimiseButton)
{
    KIVO_REQUIRE_DISPLAY();
    WhatsNewWindowController& controller = WhatsNewWindowController::shared();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    for (const char* road : { "close button", "Done" }) {
        controller.show(false, std::nullopt);
        QPointer<QQuickWindow> left = controller.surfaceWindow();
        ASSERT_TRUE(left) << road;
        EXPECT_FALSE(left->flags().testFlag(Qt::WindowMinimizeButtonHint)) << road;
        EXPECT_TRUE(left->flags().testFlag(Qt::WindowCloseButtonHint)) << road;
        ASSERT_TRUE(waitUntil([&] { return left->isExposed(); }, kivo::test::kEventCeiling)) << road;
        // The window manager is told: closable and resizable, no minimise function or button.
        constexpr uint32_t kFunctions = 1, kDecorations = 2, kAll = 1, kMinimizeFunction = 8, kMinimizeButton = 32,
                           kCloseFunction = 32;
        const auto hints = motifHints(*left);
        ASSERT_TRUE(hints) << road;
        ASSERT_TRUE((*hints)[0] & kFunctions) << road;
        EXPECT_FALSE((*hints)[1] & (kAll | kMinimizeFunction)) << road;
        EXPECT_TRUE((*hints)[1] & kCloseFunction) << road;
        ASSERT_TRUE((*hints)[0] & kDecorations) << road;
        EXPECT_FALSE((*hints)[2] & (kAll | kMinimizeButton)) << road;

        // The person makes it larger, moves it and scrolls down the notes.
        left->setGeometry(QRect(screen.topLeft() + QPoint(10, 10), QSize(600, 400)));
        QQuickItem* flick = listFlickable(*left);
        ASSERT_TRUE(flick) << road;
        ASSERT_TRUE(waitUntil([&] { return flick->property("contentHeight").toDouble() > flick->height() + 100; },
            kivo::test::kEventCeiling))
            << road;
        flick->setProperty("contentY", 100.0);
        ASSERT_EQ(flick->property("contentY").toDouble(), 100.0) << road;

        if (std::string(road) == "close button") {
            QCloseEvent close;
            QCoreApplication::sendEvent(left.data(), &close);
        } else {
            controller.model().done();
        }
        EXPECT_FALSE(controller.isShown()) << road;
        // The test runs outside the app's event loop, which is where a window let go is deleted.
        ASSERT_TRUE(waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return left.isNull();
            },
            kivo::test::kEventCeiling))
            << road << ": the closed window is let go";

        controller.show(true, std::nullopt);
        QQuickWindow* fresh = controller.surfaceWindow();
        ASSERT_TRUE(fresh) << road;
        EXPECT_TRUE(controller.isShown()) << road;
        EXPECT_EQ(fresh->size(), QSize(520, 620)) << road;
        EXPECT_LE((fresh->geometry().center() - screen.center()).manhattanLength(), 2) << road;
        QQuickItem* top = listFlickable(*fresh);
        ASSERT_TRUE(top) << road;
        EXPECT_EQ(top->property("contentY").toDouble(), 0.0) << road;
        auto* title = fresh->contentItem()->findChild<QQuickItem*>("title");
        ASSERT_TRUE(title) << road;
        EXPECT_EQ(title->property("text").toString(), "Kivo updated to " + Changelog::currentVersion()) << road;
        controller.close();
    }
}

TEST(UpdateWindow, ClosingItAnswersLaterOrCancels)
{
    KIVO_REQUIRE_DISPLAY();
    UpdateWindowController& windows = UpdateWindowController::shared();
    const platform::update::AppcastItem item { "9.1.0", "9.1", "Notes", {}, -1, {} };
    std::vector<int> answers;
    windows.showUpdateFound(item, 0, [&](int choice) { answers.push_back(choice); });
    ASSERT_TRUE(windows.isShown());
    EXPECT_EQ(windows.surfaceWindow()->title(), "Kivo Update");
    EXPECT_EQ(windows.model().phaseName(), "offer");
    windows.close();
    EXPECT_EQ(answers, std::vector<int>({ platform::update::choice::later }));

    int cancels = 0;
    windows.showDownloadStarted(item, [&] { ++cancels; });
    windows.model().pressDefault();
    EXPECT_EQ(cancels, 1);
    windows.close();
    EXPECT_EQ(cancels, 1); // answered once only

    // The updater's own dismissal answers nothing.
    windows.showReadyToInstall(item, [&](int choice) { answers.push_back(choice); });
    windows.model().pressDefault();
    EXPECT_EQ(answers.back(), platform::update::choice::install);
    windows.dismiss();
    EXPECT_FALSE(windows.isShown());
    EXPECT_EQ(answers.size(), 2u);
}

TEST(UpdateWindows, FollowEveryChangeOfThemeAndOpenWithoutAWarning)
{
    KIVO_REQUIRE_DISPLAY();
    QStringList warnings;
    static QStringList* sink = nullptr;
    sink = &warnings;
    const QtMessageHandler previous
        = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
              if (type != QtDebugMsg && type != QtInfoMsg && sink)
                  *sink << message;
          });
    // Each window made twice over its model, as closing and opening again does.
    WhatsNewModel whatsNew;
    UpdateWindowModel update;
    std::vector<std::unique_ptr<QQuickWindow>> windows;
    for (int i = 0; i < 2; ++i) {
        windows.emplace_back(UpdateViewModule::makeWindow(TitledWindowController::engine(), whatsNew, QSize(520, 620)));
        windows.emplace_back(UpdateViewModule::makeWindow(TitledWindowController::engine(), update, QSize(540, 380)));
    }
    qInstallMessageHandler(previous);
    sink = nullptr;
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();

    ThemeStore& themes = ThemeStore::shared();
    int changes = 0;
    QObject::connect(&update, &UpdateWindowModel::lookChanged, [&] { ++changes; });
    for (const ThemeID id : { ThemeID::daylightStudio, ThemeID::cuttingRoom, ThemeID::stageBlack }) {
        themes.setId(id);
        const QString ground = Theme::preset(id).windowBG.name();
        const std::string name = ThemeIDs::rawValue(id).toStdString();
        EXPECT_EQ(whatsNew.look().value("windowBG").value<QColor>().name(), ground) << name;
        EXPECT_EQ(update.look().value("windowBG").value<QColor>().name(), ground) << name;
    }
    EXPECT_EQ(changes, 3) << "one follower however often the window was made";
}
