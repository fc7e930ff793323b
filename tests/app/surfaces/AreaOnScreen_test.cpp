// kivo-test-needs: display dbus pulse
//
// Choosing an area on screen, in the app's own surfaces under openbox (with xcompmgr, and
// once without a compositor), driven by real pointer and keys through xdotool: the area
// frame stands while the record panel's source is Area and its grip moves and resizes it,
// every change becoming the panel's area, while clicks beside it reach the window below;
// and Record with no area set lets the person drag one out with the area picker, which
// holds the keyboard and the pointer only while it stands.

#include "SurfaceTestRig.h"

#include "app/surfaces/AreaFrameController.h"
#include "app/surfaces/RecordPanelWindowController.h"
#include "capture/MicCapture.h"
#include "platform/defaults/Defaults.h"
#include "recording/ScreenGrant.h"
#include "support/ReferencePicture.h"
#include "ui/recording/AreaPicker.h"
#include "ui/recording/RecordPanelModel.h"
#include "ui/windows/DesktopWatch.h"

#include <QApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QRasterWindow>
#include <QScreen>
#include <QStandardPaths>

using kivo::test::kEventCeiling;
using namespace Surfaces;

namespace
{

const char* const kReferences = "tests/app/surfaces/references";

// The desktop behind the overlays: a fixed picture, counting the presses that reach it.
class Backdrop : public QRasterWindow
{
public:
    int presses = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        QLinearGradient fill(0, 0, width(), height());
        fill.setColorAt(0, QColor(40, 90, 150));
        fill.setColorAt(1, QColor(200, 140, 60));
        p.fillRect(QRect(0, 0, width(), height()), fill);
        p.setPen(QColor(255, 255, 255, 90));
        for (int x = 0; x < width(); x += 120)
            p.drawLine(x, 0, x, height());
        for (int y = 0; y < height(); y += 120)
            p.drawLine(0, y, width(), y);
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

void xdotool(const QStringList& arguments)
{
    ASSERT_EQ(kivo::test::runProgram(QStringLiteral("xdotool"), arguments), 0) << arguments.join(' ').toStdString();
}

void moveTo(int x, int y) { kivo::test::movePointer(QPoint(x, y)); }

// A drag with the left button through the given points.
void dragThrough(const std::vector<QPoint>& points)
{
    moveTo(points.front().x(), points.front().y());
    xdotool({ "mousedown", "1" });
    for (size_t i = 1; i < points.size(); ++i)
        moveTo(points[i].x(), points[i].y());
    xdotool({ "mouseup", "1" });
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

void clickItem(QQuickWindow& window, const char* name)
{
    QQuickItem* item = findIn(window.contentItem(), QString::fromLatin1(name));
    ASSERT_NE(item, nullptr) << name;
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    for (QEvent::Type type : { QEvent::MouseMove, QEvent::MouseButtonPress, QEvent::MouseButtonRelease }) {
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, at, window.mapToGlobal(at), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &event);
    }
    QCoreApplication::processEvents();
}

// The screen as another client sees it, once two looks a while apart agree.
QImage settledScreen(const QRect& crop)
{
    QImage last;
    for (int look = 0; look < 40; ++look) {
        // Lets every window draw what it was asked to before the next look.
        waitUntil([] { return false; }, 300);
        const QImage now
            = QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(crop).convertToFormat(QImage::Format_RGB32);
        if (now == last)
            return now;
        last = now;
    }
    return last;
}

// Whether another X client could take the keyboard and the pointer now; it lets go at once.
bool anotherClientCanGrab()
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* keyboard = xcb_grab_keyboard_reply(
        c, xcb_grab_keyboard(c, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    auto* pointer = xcb_grab_pointer_reply(c,
        xcb_grab_pointer(c, 0, root, XCB_EVENT_MASK_BUTTON_PRESS, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
            XCB_WINDOW_NONE, XCB_CURSOR_NONE, XCB_CURRENT_TIME),
        nullptr);
    const bool both = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS && pointer
        && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    std::free(keyboard);
    std::free(pointer);
    xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
    xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    xcb_flush(c);
    xcb_disconnect(c);
    return both;
}

void frameOnScreen(bool compositor, Backdrop& backdrop, XLook& x)
{
    RecordPanelWindowController& panel = RecordPanelWindowController::shared();
    RecordPanelModel& model = RecordPanelModel::shared();
    AreaFrameController& frame = panel.areaFrame();
    panel.show();
    QQuickWindow* window = panel.window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownOnScreen(window));
    EXPECT_FALSE(frame.isShown()) << "no frame for the screen";

    // Area: the frame stands at the default of the 1920 x 1080 display and says so at once.
    clickItem(*window, "tile_area");
    ASSERT_TRUE(waitUntil([&] { return frame.isShown(); }));
    const QRectF first(437, 196, 1047, 589);
    EXPECT_EQ(frame.rect(), first);
    EXPECT_EQ(frame.label(), QString::fromUtf8("1047 \u00D7 589"));
    EXPECT_EQ(model.state().area, std::optional(first));
    ASSERT_TRUE(shownOnScreen(frame.picture()));
    ASSERT_TRUE(waitUntil([&] { return x.viewable(frame.gripWindow()); }));
    EXPECT_TRUE(frame.picture()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_EQ(frame.gripFrame(), first.adjusted(-8, -8, 8, 8));
    if (compositor) {
        EXPECT_TRUE(frame.picture()->mask().isEmpty());
    } else {
        // Cut to the border, the handles and the label: what lies inside shows unhidden.
        const QRegion shape = frame.picture()->mask();
        EXPECT_TRUE(shape.contains(QPoint(438, 400))) << "the left border";
        EXPECT_TRUE(shape.contains(QPoint(437 + 1047 - 1, 196 + 589 - 1))) << "the lower right handle";
        EXPECT_TRUE(shape.contains(QPoint(437 + 523, 196 + 294))) << "the label";
        EXPECT_FALSE(shape.contains(QPoint(600, 300))) << "inside the frame";
        EXPECT_FALSE(shape.contains(QPoint(100, 100))) << "outside the frame";
    }
    EXPECT_TRUE(kivo::test::matchesReference(kReferences, compositor ? "area-frame" : "area-frame-bare",
        settledScreen(QRect(380, 150, 1160, 690))));

    int reports = 0;
    const auto report = frame.onChange;
    frame.onChange = [&](const QRectF& global) {
        ++reports;
        report(global);
    };

    // The body moves with the pointer.
    dragThrough({ { 700, 400 }, { 720, 410 }, { 750, 430 } });
    const QRectF moved(487, 226, 1047, 589);
    ASSERT_TRUE(waitUntil([&] { return frame.rect() == moved; })) << frame.rect().x() << "," << frame.rect().y();
    EXPECT_EQ(model.state().area, std::optional(moved));
    EXPECT_EQ(frame.gripFrame(), moved.adjusted(-8, -8, 8, 8));

    // The lower right corner, grabbed 4 inside it, resizes and keeps the upper left.
    const QPoint corner(487 + 1047 - 4, 226 + 589 - 4);
    dragThrough({ corner, corner + QPoint(-100, -50), corner + QPoint(-200, -100) });
    const QRectF resized(487, 226, 847, 489);
    ASSERT_TRUE(waitUntil([&] { return frame.rect() == resized; })) << frame.rect().width();
    EXPECT_EQ(model.state().area, std::optional(resized));
    EXPECT_EQ(frame.label(), QString::fromUtf8("847 \u00D7 489"));

    // A click inside without a move reports nothing; one beside the frame reaches the window below.
    const int before = reports;
    moveTo(800, 500);
    xdotool({ "click", "1" });
    const int pressesBefore = backdrop.presses;
    moveTo(200, 600);
    xdotool({ "click", "1" });
    ASSERT_TRUE(waitUntil([&] { return backdrop.presses > pressesBefore; })) << "the dimmed screen lets clicks through";
    EXPECT_EQ(reports, before);
    EXPECT_EQ(frame.rect(), resized);

    // Another source takes the frame and the area away; Area again puts the frame back
    // where the person left it.
    clickItem(*window, "tile_screen");
    EXPECT_FALSE(frame.isShown());
    EXPECT_FALSE(model.state().area.has_value());
    EXPECT_TRUE(waitUntil([&] { return !x.viewable(frame.gripWindow()); }));
    clickItem(*window, "tile_area");
    ASSERT_TRUE(frame.isShown());
    EXPECT_EQ(frame.rect(), resized);
    EXPECT_EQ(model.state().area, std::optional(resized));

    // Closing the panel takes the frame and the area with it.
    panel.close();
    EXPECT_FALSE(frame.isShown());
    EXPECT_FALSE(model.state().area.has_value());
    EXPECT_TRUE(waitUntil([&] { return !x.viewable(frame.gripWindow()); }));
}

void pickerOnScreen(bool compositor)
{
    platform::Defaults& defaults = platform::Defaults::standard();
    ScreenGrant grant { true, defaults };
    RecordPanelModel::World world = RecordPanelModel::machineWorld();
    std::vector<CaptureSubject> recorded;
    world.record = [&](const CaptureSubject& subject) { recorded.push_back(subject); };
    RecordPanelModel model(world, defaults, grant);
    model.refresh();
    model.choose(RecordSource::area);
    AreaPicker& picker = AreaPicker::shared();
    auto startPick = [&] {
        model.record();
        ASSERT_TRUE(picker.isPicking());
        ASSERT_TRUE(waitUntil([&] { return picker.cover() != nullptr; }));
        ASSERT_TRUE(shownOnScreen(picker.cover()));
        ASSERT_TRUE(waitUntil([&] { return picker.holdsGrabs(); }, kEventCeiling));
        EXPECT_EQ(picker.cover()->cursor().shape(), Qt::CrossCursor);
        EXPECT_FALSE(anotherClientCanGrab()) << "the picker holds the keyboard and the pointer";
    };

    // A drag from the lower right to the upper left is recorded as that area.
    startPick();
    moveTo(500, 320);
    xdotool({ "mousedown", "1" });
    moveTo(400, 260);
    moveTo(300, 200);
    EXPECT_TRUE(kivo::test::matchesReference(kReferences, compositor ? "area-picker" : "area-picker-bare",
        settledScreen(QRect(200, 100, 400, 320))));
    xdotool({ "mouseup", "1" });
    ASSERT_TRUE(waitUntil([&] { return recorded.size() == 1; }, kEventCeiling));
    ASSERT_NE(recorded[0].area(), nullptr);
    EXPECT_EQ(*recorded[0].area(), QRectF(300, 200, 200, 120));
    EXPECT_FALSE(picker.isPicking());
    EXPECT_TRUE(waitUntil(anotherClientCanGrab)) << "the grabs go with the pick";

    // Other keys change nothing; Esc cancels, records nothing and lets go of the grabs.
    startPick();
    xdotool({ "key", "a" });
    QCoreApplication::processEvents();
    EXPECT_TRUE(picker.isPicking());
    xdotool({ "key", "Escape" });
    ASSERT_TRUE(waitUntil([&] { return !picker.isPicking(); }, kEventCeiling));
    EXPECT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(waitUntil(anotherClientCanGrab)) << "Esc lets go of the grabs";

    // The keyboard's focus going to another program's window ends the pick as Esc does.
    startPick();
    ASSERT_TRUE(waitUntil([&] { return picker.cover()->isActive(); }, kEventCeiling));
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
        const xcb_window_t id = xcb_generate_id(other);
        xcb_create_window(other, XCB_COPY_FROM_PARENT, id, screen->root, 100, 100, 300, 200, 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(other, id);
        xcb_set_input_focus(other, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME);
        xcb_flush(other);
    }
    ASSERT_TRUE(waitUntil([&] { return !picker.isPicking(); }, kEventCeiling));
    EXPECT_EQ(recorded.size(), 1u);
    EXPECT_TRUE(waitUntil(anotherClientCanGrab)) << "the grabs go with the focus";
    xcb_disconnect(other);

    // A click without a drag, or a drag too small, is a cancel too.
    for (const std::vector<QPoint>& drag :
        { std::vector<QPoint> { { 600, 600 } }, std::vector<QPoint> { { 600, 600 }, { 659, 700 } } }) {
        startPick();
        dragThrough(drag);
        ASSERT_TRUE(waitUntil([&] { return !picker.isPicking(); }, kEventCeiling));
        EXPECT_EQ(recorded.size(), 1u);
        EXPECT_TRUE(waitUntil(anotherClientCanGrab));
    }
}

void areaOnScreen(bool compositor)
{
    KIVO_REQUIRE_DISPLAY();
    KIVO_REQUIRE_SOUND_SERVER();
    // The desktop behind everything, there before the window manager comes.
    Backdrop backdrop;
    backdrop.setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint);
    backdrop.setGeometry(0, 0, 1920, 1080);
    backdrop.show();
    ASSERT_TRUE(shownOnScreen(&backdrop));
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
    MicCapture::setPreferredUID(QStringLiteral("sine"), platform::Defaults::standard());

    frameOnScreen(compositor, backdrop, x);
    pickerOnScreen(compositor);
}

const char* const kBareRun = "KIVO_TEST_WITHOUT_COMPOSITOR";
const char* const kDoubleRun = "KIVO_TEST_AT_TWICE_THE_SCALE";

// The frame on a screen of two pixels a point: drawn, grabbed and reported in points,
// its grip standing in root pixels.
void frameAtTwiceTheScale()
{
    KIVO_REQUIRE_DISPLAY();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_EQ(screen->devicePixelRatio(), 2.0);
    ASSERT_EQ(screen->geometry(), QRect(0, 0, 960, 540));
    AreaFrameController frame;
    std::vector<QRectF> reports;
    frame.onChange = [&](const QRectF& global) { reports.push_back(global); };
    frame.show(screen->geometry(), screen->devicePixelRatio());
    const QRectF first(218, 98, 524, 295);
    EXPECT_EQ(frame.rect(), first);
    EXPECT_EQ(frame.label(), QString::fromUtf8("1048 \u00D7 590"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), first);
    EXPECT_EQ(AreaFrameMath::toRootPixels(reports.back(), 2), QRectF(436, 196, 1048, 590));
    ASSERT_TRUE(shownOnScreen(frame.picture()));

    XLook x;
    ASSERT_TRUE(waitUntil([&] { return x.viewable(frame.gripWindow()); }));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    auto gripInRoot = [&] {
        auto* reply = xcb_get_geometry_reply(c, xcb_get_geometry(c, frame.gripWindow()), nullptr);
        const QRect geometry = reply ? QRect(reply->x, reply->y, reply->width, reply->height) : QRect();
        std::free(reply);
        return geometry;
    };
    EXPECT_EQ(gripInRoot(), QRect(420, 180, 1080, 622));

    // 80 by 40 root pixels move the frame 40 by 20 points.
    dragThrough({ { 960, 490 }, { 1000, 510 }, { 1040, 530 } });
    const QRectF moved(258, 118, 524, 295);
    ASSERT_TRUE(waitUntil([&] { return frame.rect() == moved; })) << frame.rect().x() << "," << frame.rect().y();
    EXPECT_EQ(reports.back(), moved);
    EXPECT_EQ(gripInRoot(), QRect(500, 220, 1080, 622));

    // The lower right corner grabbed 3 points inside it.
    const QPoint corner((258 + 524 - 3) * 2, (118 + 295 - 3) * 2);
    dragThrough({ corner, corner + QPoint(-100, -50), corner + QPoint(-200, -100) });
    const QRectF resized(258, 118, 424, 245);
    ASSERT_TRUE(waitUntil([&] { return frame.rect() == resized; })) << frame.rect().width();
    EXPECT_EQ(frame.label(), QString::fromUtf8("848 \u00D7 490"));
    xcb_disconnect(c);
    frame.orderOut();
    EXPECT_TRUE(waitUntil([&] { return !x.viewable(frame.gripWindow()); }));
}

} // namespace

TEST(AreaOnScreen, WithACompositor)
{
    if (qEnvironmentVariableIsSet(kBareRun) || qEnvironmentVariableIsSet(kDoubleRun))
        GTEST_SKIP() << "a run of its own";
    areaOnScreen(true);
}

// The frame falls back to its cut-out shape and the picker to a frozen picture. In a
// program of its own, so the surfaces meet the desktop fresh.
TEST(AreaOnScreen, WithoutACompositor)
{
    if (qEnvironmentVariableIsSet(kDoubleRun))
        GTEST_SKIP() << "the run at twice the scale";
    if (qEnvironmentVariableIsSet(kBareRun)) {
        areaOnScreen(false);
        return;
    }
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kBareRun), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=AreaOnScreen.WithoutACompositor") });
    ASSERT_TRUE(run.waitForFinished(180000));
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.exitCode(), 0);
}

TEST(AreaOnScreen, AtTwiceTheScale)
{
    if (qEnvironmentVariableIsSet(kDoubleRun)) {
        frameAtTwiceTheScale();
        return;
    }
    if (qEnvironmentVariableIsSet(kBareRun))
        GTEST_SKIP() << "the run without a compositor";
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kDoubleRun), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::ForwardedChannels);
    run.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--gtest_filter=AreaOnScreen.AtTwiceTheScale") });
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
    return RUN_ALL_TESTS();
}
