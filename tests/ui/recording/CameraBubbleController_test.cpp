// kivo-test-needs: display pulse
//
// The camera bubble: its picture, its place, and its life with a recording.

#include "capture/CaptureSession.h"
#include "live/values/LiveFrameBox.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "ui/recording/CameraBubbleController.h"
#include "ui/windows/DesktopWatch.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <cmath>

using kivo::test::kEventCeiling;
using Surfaces::CameraBubbleController;

TEST(CameraBubbleController, ARoundPictureWithAFaintBorder)
{
    QImage frame(320, 180, QImage::Format_ARGB32_Premultiplied);
    frame.fill(QColor(200, 40, 40));
    const QImage bubble = CameraBubbleController::render(frame);
    ASSERT_EQ(bubble.size(), QSize(140, 140));
    EXPECT_EQ(QColor(bubble.pixel(70, 70)), QColor(200, 40, 40)); // filled, wide frame cropped
    EXPECT_EQ(qAlpha(bubble.pixel(2, 2)), 0); // outside the circle: clear
    const QRgb edge = bubble.pixel(70, 0); // the border lightens the edge
    EXPECT_GT(qRed(edge) + qGreen(edge) + qBlue(edge), 0);
}

TEST(CameraBubbleController, ShownWithTheCameraAndHiddenAtTheStop)
{
    KIVO_REQUIRE_DISPLAY();
    auto fake = std::make_shared<platform::devices::FakeVideoProvider>(platform::devices::VideoFormat { 160, 120, 30 });
    fake->setDevices(
        { { "cam", "cam name", platform::devices::CaptureDevice::Kind::camera, "/dev/fake", "fake", false } });
    platform::devices::VideoDevices::setCurrent(fake);
    auto& d = platform::Defaults::standard();
    d.set(QStringLiteral("cameraEnabled"), true);
    d.set(QStringLiteral("micEnabled"), false);
    d.set(QStringLiteral("systemAudio"), false);
    CameraBubbleController::connectToCapture();

    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 160, 120)), kivo::test::freshFolder(), {});
    ASSERT_TRUE(movie.has_value());
    ASSERT_TRUE(kivo::test::waitUntil([] { return CameraBubbleController::shared().panel() != nullptr; }));
    QWindow* panel = CameraBubbleController::shared().panel();
    // The circle at the inset; the window reaches around it for the shadow.
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const int room = CameraBubbleController::kShadowRoom;
    EXPECT_EQ(panel->geometry(),
        QRect(visible.left() + 24, visible.bottom() + 1 - 24 - 140, 140, 140).adjusted(-room, -room, room, room));
    EXPECT_TRUE(panel->isVisible());
    kivo::test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(session->stop().kind(), CaptureSession::Outcome::Kind::cut);
    EXPECT_TRUE(kivo::test::waitUntil([] { return CameraBubbleController::shared().panel() == nullptr; }));
    platform::devices::VideoDevices::setCurrent(nullptr);
}

namespace
{

struct FakeCamera {
    std::shared_ptr<platform::devices::FakeVideoProvider> provider
        = std::make_shared<platform::devices::FakeVideoProvider>(platform::devices::VideoFormat { 160, 120, 30 });
    FakeCamera()
    {
        provider->setDevices(
            { { "cam", "cam name", platform::devices::CaptureDevice::Kind::camera, "/dev/fake", "fake", false } });
        platform::devices::VideoDevices::setCurrent(provider);
        auto& d = platform::Defaults::standard();
        d.set(QStringLiteral("cameraEnabled"), true);
        d.set(QStringLiteral("micEnabled"), false);
        d.set(QStringLiteral("systemAudio"), false);
    }
    ~FakeCamera() { platform::devices::VideoDevices::setCurrent(nullptr); }
};

} // namespace

// A session that goes without its stop (a start abandoned, a session dropped on the way
// out) still takes its bubble with it.
TEST(CameraBubbleController, ASessionDroppedWithoutItsStopTakesTheBubble)
{
    KIVO_REQUIRE_DISPLAY();
    FakeCamera camera;
    CameraBubbleController::connectToCapture();
    auto session = CaptureSession::make();
    ASSERT_TRUE(session->start(CaptureSubject::area(QRectF(0, 0, 160, 120)), kivo::test::freshFolder(), {}).has_value());
    ASSERT_TRUE(kivo::test::waitUntil([] { return CameraBubbleController::shared().panel() != nullptr; }));
    session.reset();
    EXPECT_TRUE(kivo::test::waitUntil([] { return CameraBubbleController::shared().panel() == nullptr; }))
        << "a frozen bubble stayed on screen";
}

// The bubble belongs to a recording that is starting or rolling: every other phase (the
// stop's staging, a failure, a discard back to idle) takes it away, whatever the capture
// did, and a show that arrives after the end is left out.
TEST(CameraBubbleController, TheBubbleGoesWithEveryEndOfTheRecording)
{
    KIVO_REQUIRE_DISPLAY();
    using Kind = RecordingController::Phase::Kind;
    auto& bubble = CameraBubbleController::shared();
    for (Kind end : { Kind::staging, Kind::failed, Kind::idle }) {
        bubble.deliver(Kind::starting);
        bubble.show(std::make_shared<LiveFrameBox>());
        ASSERT_NE(bubble.panel(), nullptr);
        bubble.deliver(Kind::rolling);
        EXPECT_NE(bubble.panel(), nullptr) << "it stays while the recording rolls";
        bubble.deliver(end);
        EXPECT_EQ(bubble.panel(), nullptr) << "phase " << int(end);
        bubble.show(std::make_shared<LiveFrameBox>());
        EXPECT_EQ(bubble.panel(), nullptr) << "a late show after the end";
    }
}

namespace
{

// Root pixels as the X server shows them (composited, when a compositor runs), read by
// another connection.
QImage rootPixels(const QRect& native)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QImage image;
    auto* reply = xcb_get_image_reply(c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(native.x()), int16_t(native.y()),
            uint16_t(native.width()), uint16_t(native.height()), ~0u),
        nullptr);
    if (reply && xcb_get_image_data_length(reply) == native.width() * native.height() * 4)
        image = QImage(xcb_get_image_data(reply), native.width(), native.height(), QImage::Format_RGB32).copy();
    free(reply);
    xcb_disconnect(c);
    return image;
}

// Where a window's top left lies on the root, in root pixels.
QPoint rootOrigin(QWindow* window)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* reply = xcb_translate_coordinates_reply(
        c, xcb_translate_coordinates(c, xcb_window_t(window->winId()), root, 0, 0), nullptr);
    const QPoint at = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint();
    free(reply);
    xcb_disconnect(c);
    return at;
}

// Another program's window of one colour, under everything shown after it.
struct Backdrop {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    xcb_window_t id = xcb_generate_id(c);
    explicit Backdrop(QRgb colour)
    {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const uint32_t values[] = { colour & 0xffffffu, 1, XCB_EVENT_MASK_BUTTON_PRESS };
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, screen->root, 0, 0, screen->width_in_pixels,
            screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
            XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, id);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // The presses that reached this window so far.
    int presses()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & ~0x80) == XCB_BUTTON_PRESS)
                ++pressCount;
            free(event);
        }
        return pressCount;
    }
    int pressCount = 0;
    ~Backdrop()
    {
        xcb_destroy_window(c, id);
        xcb_disconnect(c);
    }
};

bool alike(QRgb a, QRgb b, int tolerance = 6)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

const char* const kRunVariable = "KIVO_TEST_BUBBLE_RUN";

// The bubble on the screen: a picture of one-pixel stripes stays sharp at the screen's
// scale; without a compositor the window is cut to its circle (what lies beneath shows
// at its corners), with one the corners are clear and a shadow falls below the circle.
void bubbleOnScreen(bool compositor)
{
    KIVO_REQUIRE_DISPLAY();
    std::unique_ptr<QProcess> composite;
    if (compositor) {
        composite = std::make_unique<QProcess>();
        composite->start(QStringLiteral("xcompmgr"), QStringList());
        ASSERT_TRUE(composite->waitForStarted(10000)) << "xcompmgr is needed (scripts/setup)";
    }
    ASSERT_TRUE(
        kivo::test::waitUntil([&] { return Surfaces::DesktopWatch::shared().compositing() == compositor; }, 20000));
    const QRgb ground = qRgb(40, 140, 90);
    Backdrop backdrop(ground);

    QScreen* screen = QGuiApplication::primaryScreen();
    const qreal ratio = screen->devicePixelRatio();
    const int side = int(CameraBubbleController::kSide * ratio);
    QImage stripes(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int x = 0; x < side; ++x)
        for (int y = 0; y < side; ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(250, 250, 250) : qRgb(10, 10, 10));
    auto preview = std::make_shared<LiveFrameBox>();
    preview->put(stripes, 1);

    auto& bubble = CameraBubbleController::shared();
    bubble.deliver(RecordingController::Phase::Kind::rolling);
    bubble.show(preview);
    QWindow* panel = bubble.panel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return panel->isExposed(); }, kEventCeiling));
    const int room = CameraBubbleController::kShadowRoom;
    const QPoint origin = rootOrigin(panel);
    // The window may reach off the screen with its shadow's room: what is on it is read.
    const QRect grabbed = QRect(origin, panel->size() * ratio) & QRect(QPoint(), screen->geometry().size() * ratio);
    const int centre = int((room + CameraBubbleController::kSide / 2) * ratio);
    // A pixel of the window, in the screen's own pixels from its top left corner.
    auto at = [&](const QImage& shot, QPoint p) { return shot.pixel(p + origin - grabbed.topLeft()); };
    // The stripes across the middle of the circle.
    auto sharpSteps = [&](const QImage& shot) {
        int steps = 0;
        for (int x = centre - 20; x < centre + 20; ++x)
            if (std::abs(qGray(at(shot, QPoint(x, centre))) - qGray(at(shot, QPoint(x + 1, centre)))) > 150)
                ++steps;
        return steps;
    };
    QImage shot;
    EXPECT_TRUE(kivo::test::waitUntil(
        [&] {
            shot = rootPixels(grabbed);
            return !shot.isNull() && sharpSteps(shot) == 40;
        },
        kEventCeiling))
        << "the picture is drawn at the screen's scale of " << ratio << ": " << sharpSteps(shot)
        << " sharp steps of 40";
    ASSERT_FALSE(shot.isNull());

    // The top corners of the circle's square lie outside the circle and the shadow.
    for (const QPoint corner :
        { QPoint(room + 4, room + 4), QPoint(room + CameraBubbleController::kSide - 4, room + 4) }) {
        const QPoint p = corner * ratio;
        EXPECT_TRUE(alike(at(shot, p), ground)) << p.x() << "," << p.y() << " shows " << std::hex << at(shot, p);
    }
    const QPoint belowCircle(centre, int((room + CameraBubbleController::kSide + 4) * ratio));
    if (compositor) {
        EXPECT_TRUE(panel->mask().isEmpty());
        const QRgb shaded = at(shot, belowCircle);
        EXPECT_LT(qGreen(shaded), qGreen(ground) - 15) << "a shadow falls below the circle: " << std::hex << shaded;
    } else {
        const QRegion mask = panel->mask();
        EXPECT_FALSE(mask.contains(QPoint(2, 2)));
        EXPECT_TRUE(mask.contains(QPoint(room + 70, room + 70)));
        EXPECT_TRUE(alike(at(shot, belowCircle), ground)) << "no shadow without a compositor";
    }

    // A press 10 points outside the circle, in its square, reaches the window beneath; a
    // press on the circle does not.
    const double outside = (CameraBubbleController::kSide / 2 + 10) / std::sqrt(2.0);
    const QPointF circleCentre(room + CameraBubbleController::kSide / 2, room + CameraBubbleController::kSide / 2);
    auto pressAt = [&](QPointF logical) {
        const QPoint p = origin + (logical * ratio).toPoint();
        QProcess::execute(QStringLiteral("xdotool"),
            { QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y()), QStringLiteral("click"),
                QStringLiteral("1") });
    };
    pressAt(circleCentre - QPointF(outside, outside));
    EXPECT_TRUE(kivo::test::waitUntil([&] { return backdrop.presses() == 1; }, kEventCeiling))
        << "a press beside the circle went to the bubble's window";
    pressAt(circleCentre + QPointF(20, 20));
    // Presses arrive in order: once the next press beside the circle is in, the one on
    // the circle has been delivered wherever it went.
    pressAt(circleCentre - QPointF(outside, outside));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return backdrop.presses() >= 2; }, kEventCeiling));
    EXPECT_EQ(backdrop.presses(), 2) << "a press on the circle went through it";
    bubble.deliver(RecordingController::Phase::Kind::idle);
    EXPECT_EQ(bubble.panel(), nullptr);
    if (composite) {
        composite->terminate();
        composite->waitForFinished(10000);
    }
}

// Runs one case in a program of its own, so that the bubble meets the desktop (and the
// scale) fresh.
void runAlone(const QString& run, const QStringList& environment = {})
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRunVariable), run);
    for (const QString& pair : environment)
        env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        { QStringLiteral("--gtest_filter=CameraBubbleController.CutToItsCircleWithItsShadowAtTheScreensScale") });
    ASSERT_TRUE(child.waitForFinished(180000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << run.toStdString();
}

} // namespace

TEST(CameraBubbleController, CutToItsCircleWithItsShadowAtTheScreensScale)
{
    const QString run = qEnvironmentVariable(kRunVariable);
    if (run == QLatin1String("bare"))
        return bubbleOnScreen(false);
    if (run == QLatin1String("composited"))
        return bubbleOnScreen(true);
    runAlone(QStringLiteral("bare"));
    runAlone(QStringLiteral("bare"), { QStringLiteral("QT_SCALE_FACTOR=2") });
    runAlone(QStringLiteral("composited"));
    runAlone(QStringLiteral("composited"), { QStringLiteral("QT_SCALE_FACTOR=2") });
}
