// kivo-test-needs: display dbus pulse
//
// A recording started from the record panel, in the app's own surfaces, under openbox
// (with xcompmgr, and once without a compositor): the panel opens with its meter lit by
// the sound server's sine and the self-view of a stand-in camera, each source is picked
// (a test window for the window tile), Record closes the panel, the countdown counts
// in, the area's outline stands around the area and lets clicks through, the tray's
// state follows the recording, and the camera bubble shows while it rolls and goes with
// its end.

#include "../../capture/XScene.h"
#include "SurfaceTestRig.h"

#include "app/surfaces/CountdownOverlayController.h"
#include "app/surfaces/MenuBarItemController.h"
#include "app/surfaces/RecordPanelWindowController.h"
#include "capture/MicCapture.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "recording/RecordingController.h"
#include "ui/recording/CameraBubbleController.h"
#include "ui/recording/RecordPanelModel.h"
#include "ui/recording/RegionOutlineController.h"
#include "ui/windows/DesktopWatch.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QStandardPaths>
#include <QTimer>

using kivo::test::kEventCeiling;
using namespace Surfaces;
using Kind = RecordingController::Phase::Kind;
using platform::devices::CaptureDevice;

namespace
{

// A window of another program, as far as the panel can tell: titled, big enough, and
// counting the presses that reach it.
class NotesWindow : public QQuickWindow
{
public:
    int presses = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return QQuickWindow::event(event);
    }
};

// A managed window of another program (no _NET_WM_PID of this process), with a title.
class OtherProgramWindow
{
public:
    // `type` names an EWMH window type ("_NET_WM_WINDOW_TYPE_TOOLBAR"); empty for none.
    explicit OtherProgramWindow(const QByteArray& title, QRect rect, const QByteArray& type = {})
    {
        c_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id = xcb_generate_id(c_);
        const uint32_t values[] = { 0x335577u };
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(rect.x()), int16_t(rect.y()),
            uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL, values);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
            title.constData());
        if (!type.isEmpty()) {
            auto atom = [this](const QByteArray& name) {
                auto* reply = xcb_intern_atom_reply(
                    c_, xcb_intern_atom(c_, 0, uint16_t(name.size()), name.constData()), nullptr);
                const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
                std::free(reply);
                return value;
            };
            const xcb_atom_t typeAtom = atom(type);
            xcb_change_property(
                c_, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &typeAtom);
        }
        xcb_map_window(c_, id);
        xcb_flush(c_);
    }
    ~OtherProgramWindow()
    {
        xcb_destroy_window(c_, id);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }
    xcb_window_t id = 0;

private:
    xcb_connection_t* c_ = nullptr;
};

void clickItem(QQuickWindow& window, QQuickItem* item)
{
    ASSERT_NE(item, nullptr);
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (QEvent::Type type : { QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    QCoreApplication::processEvents();
}

// By object name through the visual tree: a repeater's items are not its QObject children.
QQuickItem* findIn(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findIn(child, name))
            return found;
    return nullptr;
}

QQuickItem* find(QQuickWindow* window, const char* name)
{
    return window ? findIn(window->contentItem(), QString::fromLatin1(name)) : nullptr;
}

MenuBarItemState::Kind trayKind()
{
    MenuBarItemController::shared().refresh();
    return MenuBarItemController::shared().state().kind;
}

void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(kivo::test::runProgram(QStringLiteral("xdotool"), arguments), 0);
}

void recordFromThePanel(bool compositor)
{
    KIVO_REQUIRE_DISPLAY();
    KIVO_REQUIRE_SOUND_SERVER();
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    ASSERT_FALSE(openbox.isEmpty()) << "openbox is needed (scripts/setup)";
    Helper wm(openbox, { QStringLiteral("--sm-disable") });
    XLook x;
    ASSERT_TRUE(waitUntil([&] { return x.supportingWm() != XCB_WINDOW_NONE; }, kEventCeiling));
    std::unique_ptr<Helper> composite;
    if (compositor) {
        const QString xcompmgr = QStandardPaths::findExecutable(QStringLiteral("xcompmgr"));
        ASSERT_FALSE(xcompmgr.isEmpty()) << "xcompmgr is needed (scripts/setup)";
        composite = std::make_unique<Helper>(xcompmgr);
        ASSERT_TRUE(waitUntil([] { return DesktopWatch::shared().compositing(); }, kEventCeiling));
    } else {
        ASSERT_TRUE(waitUntil([] { return !DesktopWatch::shared().compositing(); }, kEventCeiling));
    }

    NotesWindow notes;
    notes.setTitle(QStringLiteral("Test Notes"));
    notes.setGeometry(200, 150, 500, 360);
    notes.show();
    ASSERT_TRUE(shownOnScreen(&notes));

    auto cameras
        = std::make_shared<platform::devices::FakeVideoProvider>(platform::devices::VideoFormat { 160, 120, 30 });
    cameras->setDevices({ { "cam-1", "Desk Cam", CaptureDevice::Kind::camera, "/dev/fake-cam", "fake", false } });
    platform::devices::VideoDevices::setCurrent(cameras);
    capture_test::setCaptureDefaults(false, true, true);
    auto& defaults = platform::Defaults::standard();
    MicCapture::setPreferredUID(QStringLiteral("sine"), defaults);
    defaults.set(QStringLiteral("countdown"), true);
    defaults.set(QStringLiteral("countdownSeconds"), 3);

    RecordingController& recorder = RecordingController::shared();
    int finished = 0;
    recorder.setOnKivoFinished([&](const RawKivo&, const std::optional<KivoFailure>&, const CaptureSubject&) {
        ++finished;
        QTimer::singleShot(200, &recorder, [&recorder] { recorder.settleAfterKivo(std::nullopt); });
    });

    // The panel opens: the meter listens, the camera shows itself beside it.
    RecordPanelWindowController& panel = RecordPanelWindowController::shared();
    RecordPanelModel& model = RecordPanelModel::shared();
    panel.show();
    QQuickWindow* window = panel.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownOnScreen(window));
    // With a compositor the clear room shows through; without one the windows are cut to
    // what they draw.
    if (compositor) {
        EXPECT_TRUE(window->mask().isEmpty());
    } else {
        EXPECT_FALSE(window->mask().isEmpty());
        EXPECT_FALSE(window->mask().contains(QPoint(2, 2))) << "the shadow's room is cut away";
        // Cut to the hint pill and the bar: the hint row's empty sides show the screen.
        QQuickItem* hint = find(window, "hintLine");
        QQuickItem* bar = find(window, "recordBar");
        ASSERT_TRUE(hint && bar);
        auto inScene
            = [](QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); };
        ASSERT_LT(inScene(hint).width() + 40, inScene(bar).width()) << "the hint is narrower than the bar";
        EXPECT_TRUE(waitUntil(
            [&] {
                const QRegion mask = window->mask();
                const QRectF hintRect = inScene(hint), barRect = inScene(bar);
                const QPoint besideHint(int(barRect.left()) + 8, int(hintRect.center().y()));
                return mask.contains(hintRect.center().toPoint()) && mask.contains(barRect.center().toPoint())
                    && !mask.contains(besideHint)
                    && !mask.contains(QPoint(int(barRect.right()) - 8, int(hintRect.center().y())));
            },
            kEventCeiling))
            << "the mask keeps only the hint pill and the bar";
    }
    EXPECT_TRUE(waitUntil([&] { return model.micLevel() > 0; }, kEventCeiling)) << "the sine lights the meter";
    EXPECT_TRUE(waitUntil([&] { return find(window, "bar0_lit") != nullptr; }, kEventCeiling));
    ASSERT_NE(panel.selfViewPanel(), nullptr);
    EXPECT_TRUE(shownOnScreen(panel.selfViewPanel()));
    EXPECT_TRUE(panel.selfViewPanel()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(waitUntil([&] { return model.selfView() && model.selfView()->stream()->serial() > 0; }, kEventCeiling));

    // The window tile lists another program's window, and never Kivo's own; its menu picks it.
    OtherProgramWindow other("Other Notes", QRect(900, 150, 500, 400));
    OtherProgramWindow toolbar("Other Toolbar", QRect(900, 600, 400, 200), "_NET_WM_WINDOW_TYPE_TOOLBAR");
    ASSERT_TRUE(waitUntil([&] { return x.viewable(x.topLevel(other.id)); }, kEventCeiling));
    ASSERT_TRUE(waitUntil([&] { return x.viewable(x.topLevel(toolbar.id)); }, kEventCeiling));
    clickItem(*window, find(window, "tile_window"));
    auto listed = [&](quint32 id) {
        for (const WindowChoice& choice : model.state().windows)
            if (choice.id == id)
                return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] {
        model.refreshWindows();
        return listed(other.id);
    }));
    EXPECT_FALSE(listed(quint32(notes.winId()))) << "Kivo's own windows are left out";
    EXPECT_FALSE(listed(quint32(toolbar.id))) << "only normal windows and dialogs";
    clickItem(*window, find(window, "hintMenu"));
    ASSERT_NE(panel.openMenu(), nullptr);
    QAction* pick = nullptr;
    for (QAction* action : panel.openMenu()->actions())
        if (action->text().startsWith(QStringLiteral("Other Notes")))
            pick = action;
    ASSERT_NE(pick, nullptr);
    pick->trigger();
    panel.openMenu()->close();
    EXPECT_EQ(model.state().pickedWindowID, quint32(other.id));
    EXPECT_TRUE(model.state().hint().text.startsWith(QStringLiteral("Recording the ")));
    EXPECT_TRUE(find(window, "recordButton")->isEnabled());

    // The device tile without a device waits for one; the screen tile is ready.
    clickItem(*window, find(window, "tile_iphone"));
    EXPECT_FALSE(find(window, "recordButton")->isEnabled());
    EXPECT_EQ(model.selfView(), nullptr) << "no self-view for a plugged-in device";
    clickItem(*window, find(window, "tile_screen"));
    EXPECT_TRUE(find(window, "recordButton")->isEnabled());

    // The area, as the area frame would set it, over the test window's top-left part.
    clickItem(*window, find(window, "tile_area"));
    const QRectF area(notes.x() + 60, notes.y() + 60, 240, 160);
    model.setArea(area);
    EXPECT_EQ(model.state().hint().text, QStringLiteral("Drag the frame to choose. 240 × 160"));

    // Record: the panel and its previews go, the countdown counts in, the outline stands.
    clickItem(*window, find(window, "recordButton"));
    EXPECT_FALSE(panel.isShown());
    EXPECT_EQ(model.selfView(), nullptr);
    EXPECT_TRUE(model.meterDeviceID().isEmpty());
    EXPECT_FALSE(panel.selfViewPanel()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return recorder.countdown().has_value(); }, kEventCeiling));
    EXPECT_EQ(trayKind(), MenuBarItemState::Kind::countdown);
    CountdownOverlayController& countdown = CountdownOverlayController::shared();
    ASSERT_TRUE(waitUntil([&] { return countdown.panel() && countdown.panel()->isVisible(); }, kEventCeiling));
    EXPECT_EQ(countdown.panel()->contentItem()->childItems().value(0)->property("progress").toDouble(), 1.0 / 3);
    RegionOutlineController& outline = RegionOutlineController::shared();
    ASSERT_TRUE(waitUntil([&] { return outline.isShown(); }, kEventCeiling));
    EXPECT_EQ(outline.panel()->geometry(), area.adjusted(-3, -3, 3, 3).toRect());
    EXPECT_TRUE(outline.panel()->flags().testFlag(Qt::WindowTransparentForInput));
    if (!compositor) {
        const QPoint middle(outline.panel()->width() / 2, outline.panel()->height() / 2);
        EXPECT_FALSE(outline.panel()->mask().contains(middle)) << "the recorded area is never covered";
        EXPECT_TRUE(outline.panel()->mask().contains(QPoint(1, middle.y())));
    }

    // A click on the red band reaches the window beneath.
    ASSERT_TRUE(waitUntil([&] { return x.viewable(xcb_window_t(outline.panel()->winId())); }));
    // Beside the outline the window takes the click, and under the band it does too.
    xdotool({ "mousemove", QString::number(int(area.right()) + 40), QString::number(int(area.y()) + 80) });
    xdotool({ "click", "1" });
    ASSERT_TRUE(waitUntil([&] { return notes.presses > 0; }, kEventCeiling));
    const int before = notes.presses;
    xdotool({ "mousemove", QString::number(int(area.x()) - 2), QString::number(int(area.y()) + 80) });
    xdotool({ "click", "1" });
    EXPECT_TRUE(waitUntil([&] { return notes.presses > before; }, kEventCeiling)) << "the outline is click-through";

    // Rolling: the bubble shows, the tray follows, a pause keeps the outline.
    ASSERT_TRUE(waitUntil([&] { return recorder.phase().kind() == Kind::rolling; }, kEventCeiling));
    EXPECT_TRUE(waitUntil([] { return CameraBubbleController::shared().panel() != nullptr; }, kEventCeiling));
    EXPECT_EQ(trayKind(), MenuBarItemState::Kind::recording);
    recorder.togglePause();
    EXPECT_TRUE(waitUntil([&] { return trayKind() == MenuBarItemState::Kind::paused; }, kEventCeiling));
    EXPECT_TRUE(outline.isShown());
    recorder.togglePause();
    EXPECT_TRUE(waitUntil([&] { return trayKind() == MenuBarItemState::Kind::recording; }, kEventCeiling));

    // The stop: the bubble and the outline go.
    recorder.finishRolling(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return finished == 1; }, kEventCeiling));
    EXPECT_TRUE(waitUntil([] { return CameraBubbleController::shared().panel() == nullptr; }, kEventCeiling));
    EXPECT_FALSE(outline.isShown());
    EXPECT_TRUE(waitUntil([&] { return recorder.phase().kind() == Kind::idle; }, kEventCeiling));
    EXPECT_EQ(trayKind(), MenuBarItemState::Kind::idle);

    // A recording of the screen gets no outline, and its bubble goes when it is cancelled.
    panel.show();
    ASSERT_TRUE(shownOnScreen(window));
    clickItem(*window, find(window, "tile_screen"));
    defaults.set(QStringLiteral("countdown"), false);
    clickItem(*window, find(window, "recordButton"));
    ASSERT_TRUE(waitUntil([&] { return recorder.phase().kind() == Kind::rolling; }, kEventCeiling));
    EXPECT_TRUE(waitUntil([] { return CameraBubbleController::shared().panel() != nullptr; }, kEventCeiling));
    EXPECT_FALSE(outline.isShown());
    recorder.finishRolling(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return finished == 2; }, kEventCeiling));
    EXPECT_TRUE(waitUntil([] { return CameraBubbleController::shared().panel() == nullptr; }, kEventCeiling));
    EXPECT_TRUE(waitUntil([&] { return recorder.phase().kind() == Kind::idle; }, kEventCeiling));

    recorder.setOnKivoFinished({});
    platform::devices::VideoDevices::setCurrent(nullptr);
}

} // namespace

const char* const kBareRun = "KIVO_TEST_WITHOUT_COMPOSITOR";

TEST(RecordFromPanel, WithACompositor)
{
    if (qEnvironmentVariableIsSet(kBareRun))
        GTEST_SKIP() << "the run without a compositor";
    recordFromThePanel(true);
}

// The round and see-through surfaces fall back to their hard-edged shapes. In a program
// of its own, so the surfaces meet the desktop fresh.
TEST(RecordFromPanel, WithoutACompositor)
{
    if (qEnvironmentVariableIsSet(kBareRun)) {
        recordFromThePanel(false);
        return;
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kBareRun), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=RecordFromPanel.WithoutACompositor") });
    ASSERT_TRUE(run.waitForFinished(180000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    // The followers the app starts at launch.
    CameraBubbleController::connectToCapture();
    CameraBubbleController::shared().followRecording();
    RegionOutlineController::shared().startFollowingState();
    CountdownOverlayController::shared().startFollowingState();
    return RUN_ALL_TESTS();
}
