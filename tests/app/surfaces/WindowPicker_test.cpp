// kivo-test-needs: display dbus
//
// The window picker over the record panel's screen, under openbox (with xcompmgr, and once
// without a compositor), driven by xdotool: of two overlapping windows of another program
// the front one lights under the pointer, the back one beside it; a click picks it for
// the record panel and reaches no window; the pick stays lit off every window; the record
// panel stays usable through the picker; Esc closes the panel and the picker with it.

#include "SurfaceTestRig.h"

#include "app/surfaces/RecordPanelWindowController.h"
#include "app/surfaces/WindowPickController.h"
#include "platform/defaults/Defaults.h"
#include "ui/recording/RecordPanelModel.h"
#include "ui/windows/DesktopWatch.h"

#include "support/ReferencePicture.h"

#include <QApplication>
#include <QPainter>
#include <QQuickItem>
#include <QRasterWindow>
#include <QStandardPaths>

using kivo::test::kEventCeiling;
using namespace Surfaces;

namespace
{

const QString kFolder = QStringLiteral("tests/app/surfaces/references");

// A managed, titled window of another program (no _NET_WM_PID of this process) that
// counts the presses reaching it.
class OtherProgramWindow
{
public:
    OtherProgramWindow(const QByteArray& title, QRect rect, uint32_t colour)
    {
        c_ = xcb_connect(nullptr, nullptr);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        id = xcb_generate_id(c_);
        const uint32_t values[] = { colour, XCB_EVENT_MASK_BUTTON_PRESS };
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, id, screen->root, int16_t(rect.x()), int16_t(rect.y()),
            uint16_t(rect.width()), uint16_t(rect.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, uint32_t(title.size()),
            title.constData());
        // WM_CLASS: instance and class, each ending in a zero.
        const QByteArray wmClass("notes\0Notes\0", 12);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            uint32_t(wmClass.size()), wmClass.constData());
        // Placed where the test asks (user-specified position and size), not where the
        // window manager would like.
        uint32_t hints[18] = {};
        hints[0] = 1 | 2;
        hints[1] = uint32_t(rect.x());
        hints[2] = uint32_t(rect.y());
        hints[3] = uint32_t(rect.width());
        hints[4] = uint32_t(rect.height());
        xcb_change_property(
            c_, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
        xcb_map_window(c_, id);
        xcb_flush(c_);
    }
    ~OtherProgramWindow()
    {
        xcb_destroy_window(c_, id);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }
    int presses()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            if ((event->response_type & ~0x80) == XCB_BUTTON_PRESS)
                ++presses_;
            std::free(event);
        }
        return presses_;
    }
    xcb_window_t id = 0;

private:
    xcb_connection_t* c_ = nullptr;
    int presses_ = 0;
};

// A window of Kivo's own that a window manager frames, as the library window is. It
// leaves the keyboard with the record panel.
class KivoWindow : public QRasterWindow
{
public:
    KivoWindow() { setFlag(Qt::WindowDoesNotAcceptFocus); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(240, 220, 40)); }
};

void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(kivo::test::runProgram(QStringLiteral("xdotool"), arguments), 0);
}

void pointAt(QPoint at)
{
    xdotool({ "mousemove", QString::number(at.x()), QString::number(at.y()) });
}

QQuickItem* findIn(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findIn(child, name))
            return found;
    return nullptr;
}

std::optional<quint32> hoveredID(const WindowPickController& pick)
{
    return pick.hovered() ? std::optional(pick.hovered()->id) : std::nullopt;
}

void pickAWindow(bool compositor)
{
    KIVO_REQUIRE_DISPLAY();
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
    platform::Defaults::standard().set(QStringLiteral("micEnabled"), false);

    RecordPanelWindowController& panel = RecordPanelWindowController::shared();
    RecordPanelModel& model = RecordPanelModel::shared();
    WindowPickController& pick = panel.windowPick();
    panel.show();
    QQuickWindow* window = panel.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownOnScreen(window));
    EXPECT_FALSE(pick.isShown()) << "no picker for the screen";
    // Root pixels per logical pixel: xdotool and the window list speak root pixels.
    const double scale = window->devicePixelRatio();
    EXPECT_EQ(scale, qEnvironmentVariableIsSet("KIVO_TEST_AT_TWICE_THE_SCALE") ? 2 : 1);
    auto inPanel = [&](const QRect& rootFrame) {
        return QRectF(rootFrame.x() / scale - pick.screenFrame().x(), rootFrame.y() / scale - pick.screenFrame().y(),
            rootFrame.width() / scale, rootFrame.height() / scale);
    };

    // The back window first, then the front one over its lower right part.
    OtherProgramWindow back("Draft", QRect(200, 150, 500, 400), 0x335577u);
    ASSERT_TRUE(waitUntil([&] { return x.viewable(x.topLevel(back.id)); }, kEventCeiling));
    OtherProgramWindow front("Letter", QRect(450, 350, 500, 400), 0x775533u);
    ASSERT_TRUE(waitUntil([&] { return x.viewable(x.topLevel(front.id)); }, kEventCeiling));

    // A click on the window tile puts the picker up, offering both windows, front first.
    auto clickTile = [&](const char* name) {
        QQuickItem* tile = findIn(window->contentItem(), QString::fromLatin1(name));
        ASSERT_NE(tile, nullptr);
        const QPointF at = window->mapToGlobal(tile->mapToScene(QPointF(tile->width() / 2, tile->height() / 2)));
        const QPoint point = (at * scale).toPoint();
        // The click goes to whatever the server finds under the pointer. On a busy machine
        // that can still be a window just placed over the panel, or the picker's input before
        // its shape leaves the panel out. Each try moves the pointer so the server looks again.
        // The window manager may still be framing the panel: its frame is looked up each time.
        const auto panelFrame = [&] { return x.topLevel(xcb_window_t(window->winId())); };
        ASSERT_TRUE(waitUntil(
            [&] {
                pointAt(point + QPoint(1, 0));
                pointAt(point);
                return x.underPointer() == panelFrame();
            },
            kEventCeiling))
            << "the tile is under window " << x.underPointer() << ", the panel's is " << panelFrame();
        xdotool({ "click", "1" });
    };
    clickTile("tile_window");
    ASSERT_TRUE(waitUntil([&] { return model.state().source == RecordSource::window; }, kEventCeiling));
    auto indexOf = [&](quint32 id) {
        const auto& listed = pick.windows();
        const auto at
            = std::find_if(listed.begin(), listed.end(), [id](const PickableWindow& w) { return w.id == id; });
        return at == listed.end() ? -1 : int(at - listed.begin());
    };
    ASSERT_TRUE(waitUntil([&] {
        model.refreshWindows();
        return indexOf(front.id) >= 0 && indexOf(back.id) >= 0;
    })) << model.state().windows.size()
        << " offered, " << pick.windows().size() << " pickable";
    ASSERT_TRUE(pick.isShown());
    ASSERT_TRUE(waitUntil([&] { return x.viewable(pick.inputWindow()); }));
    EXPECT_LT(indexOf(front.id), indexOf(back.id)) << "front-most first";
    EXPECT_EQ(pick.windows()[indexOf(front.id)].label, QStringLiteral("Notes \u00B7 Letter"));
    EXPECT_TRUE(pick.panel()->flags().testFlag(Qt::WindowTransparentForInput)) << "the picture takes no click";

    // In the overlap the front window lights; beside it the back one. The window manager
    // places the windows where it likes: the points follow their frames.
    const QRect frontFrame = pick.windows()[indexOf(front.id)].frame.toRect();
    const QRect backFrame = pick.windows()[indexOf(back.id)].frame.toRect();
    const QRect overlap = frontFrame & backFrame;
    ASSERT_FALSE(overlap.isEmpty()) << "the windows overlap";
    const QPoint inOverlap = overlap.center();
    const QPoint backOnly = backFrame.topLeft() + QPoint(20, 40);
    ASSERT_FALSE(frontFrame.contains(backOnly));
    pointAt(inOverlap);
    ASSERT_TRUE(waitUntil([&] { return hoveredID(pick) == quint32(front.id); }, kEventCeiling));
    EXPECT_TRUE(pick.lit());
    EXPECT_EQ(pick.litRect(), inPanel(frontFrame));
    ASSERT_TRUE(waitUntil([&] { return pick.panel()->isExposed(); }, kEventCeiling));
    if (compositor && scale == 1) {
        // The highlight's picture, cut to the lit window and a margin around it.
        QImage grabbed = pick.panel()->grabWindow();
        const QImage picture = grabbed.copy(pick.litRect().toRect().adjusted(-10, -10, 10, 10));
        EXPECT_TRUE(kivo::test::matchesReference(kFolder, QStringLiteral("window-picker-highlight"), picture));
    } else if (!compositor) {
        // Without a compositor only the outline and the pill stand; the window shows through.
        const QRect lit = pick.litRect().toRect();
        const QRegion mask = pick.panel()->mask();
        EXPECT_TRUE(mask.contains(QPoint(lit.x() + 1, lit.y() + lit.height() / 4)));
        EXPECT_FALSE(mask.contains(QPoint(lit.x() + 20, lit.y() + lit.height() / 4)));
        EXPECT_TRUE(mask.contains(lit.center()));
    }
    pointAt(backOnly);
    ASSERT_TRUE(waitUntil([&] { return hoveredID(pick) == quint32(back.id); }, kEventCeiling));

    // Kivo's other windows (a library window here) shield nothing: the window behind one
    // still lights under the pointer.
    {
        KivoWindow library;
        library.setGeometry(QRect((backOnly / scale) - QPoint(60, 60), QSize(160, 160)));
        library.show();
        ASSERT_TRUE(waitUntil(
            [&] { return library.isExposed() && x.viewable(x.topLevel(xcb_window_t(library.winId()))); }, 20000));
        ASSERT_TRUE(waitUntil([&] { return library.geometry().contains(backOnly / scale); }, kEventCeiling));
        pointAt(inOverlap);
        ASSERT_TRUE(waitUntil([&] { return hoveredID(pick) == quint32(front.id); }, kEventCeiling));
        // The picker works out its input shape on a timer: wait for two passes since the
        // library was mapped, so a shape that shielded it would be in place by now.
        const int passes = pick.shapePasses();
        ASSERT_TRUE(waitUntil([&] { return pick.shapePasses() >= passes + 2; }, kEventCeiling));
        pointAt(backOnly);
        EXPECT_TRUE(waitUntil([&] { return hoveredID(pick) == quint32(back.id); }, kEventCeiling))
            << "the window behind Kivo's library window lights";
        EXPECT_EQ(indexOf(quint32(library.winId())), -1) << "Kivo's own window is never offered";
    }

    // A click picks the window under the pointer for the record panel, and reaches no window.
    pointAt(inOverlap);
    ASSERT_TRUE(waitUntil([&] { return hoveredID(pick) == quint32(front.id); }, kEventCeiling));
    xdotool({ "click", "1" });
    ASSERT_TRUE(waitUntil([&] { return model.state().pickedWindowID == quint32(front.id); }, kEventCeiling));
    EXPECT_EQ(pick.picked(), quint32(front.id));
    EXPECT_TRUE(model.state().hint().text.startsWith(QStringLiteral("Recording the ")));
    // A click where no window lies changes nothing.
    QPoint nowhere;
    for (QPoint corner : { QPoint(1900, 20), QPoint(20, 20), QPoint(1900, 600), QPoint(20, 600) })
        if (!frontFrame.contains(corner) && !backFrame.contains(corner)
            && !window->geometry().contains(corner / scale)) {
            nowhere = corner;
            break;
        }
    ASSERT_FALSE(nowhere.isNull());
    pointAt(nowhere);
    ASSERT_TRUE(waitUntil([&] { return !pick.hovered(); }, kEventCeiling));
    xdotool({ "click", "1" });
    // Off every window the pick stays lit.
    EXPECT_TRUE(pick.lit());
    EXPECT_EQ(pick.litRect(), inPanel(frontFrame));
    EXPECT_EQ(model.state().pickedWindowID, quint32(front.id));
    // The test window's presses arrive on its own connection: a round trip lets them in.
    x.stacking();
    EXPECT_EQ(front.presses(), 0) << "the picker's click goes nowhere else";
    EXPECT_EQ(back.presses(), 0);

    // The record panel stays usable through the picker: Esc closes both.
    ASSERT_TRUE(waitUntil([&] { return window->isActive(); }, kEventCeiling)) << "the panel keeps the keyboard";
    xdotool({ "key", "Escape" });
    ASSERT_TRUE(waitUntil([&] { return !panel.isShown(); }, kEventCeiling));
    EXPECT_FALSE(pick.isShown());
    EXPECT_FALSE(x.viewable(pick.inputWindow()));
    EXPECT_FALSE(pick.panel()->isVisible());
    EXPECT_FALSE(pick.hovered().has_value());

    // Opened again, the picker comes back with the pick lit; a click on the panel's screen
    // tile reaches the panel and takes the picker away.
    panel.show();
    ASSERT_TRUE(shownOnScreen(window));
    ASSERT_TRUE(waitUntil([&] { return pick.isShown() && pick.lit(); }, kEventCeiling));
    EXPECT_EQ(pick.picked(), quint32(front.id));
    clickTile("tile_screen");
    ASSERT_TRUE(waitUntil([&] { return model.state().source == RecordSource::screen; }, kEventCeiling));
    EXPECT_FALSE(pick.isShown());
    panel.close();
}

} // namespace

const char* const kBareRun = "KIVO_TEST_WITHOUT_COMPOSITOR";

const char* const kScaledRun = "KIVO_TEST_AT_TWICE_THE_SCALE";

// Runs one test of this program again in a program of its own, with `variable` set and
// `environment` added, so that the surfaces meet the desktop fresh.
void runAlone(const char* test, const char* variable, const QStringList& environment = {})
{
    QProcess run;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    for (const QString& pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    run.setProcessEnvironment(env);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=WindowPicker.") + test });
    ASSERT_TRUE(run.waitForFinished(180000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(WindowPicker, WithACompositor)
{
    if (qEnvironmentVariableIsSet(kBareRun) || qEnvironmentVariableIsSet(kScaledRun))
        GTEST_SKIP() << "a run of its own";
    pickAWindow(true);
}

// Two root pixels a logical pixel: the pointer, the windows' frames and the hole over the
// record panel are all in root pixels, the highlight in logical ones.
TEST(WindowPicker, AtTwiceTheScale)
{
    if (qEnvironmentVariableIsSet(kBareRun))
        GTEST_SKIP() << "a run of its own";
    if (qEnvironmentVariableIsSet(kScaledRun)) {
        pickAWindow(true);
        return;
    }
    runAlone("AtTwiceTheScale", kScaledRun, { QStringLiteral("QT_SCALE_FACTOR=2") });
}

// The picture falls back to its hard-edged outline. In a program of its own, so the
// surfaces meet the desktop fresh.
TEST(WindowPicker, WithoutACompositor)
{
    if (qEnvironmentVariableIsSet(kScaledRun))
        GTEST_SKIP() << "a run of its own";
    if (qEnvironmentVariableIsSet(kBareRun)) {
        pickAWindow(false);
        return;
    }
    runAlone("WithoutACompositor", kBareRun);
}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
