// kivo-test-needs: display pulse
//
// The camera bubble: its picture, its place, and its life with a recording.

#include "capture/CaptureSession.h"
#include "live/values/LiveFrameBox.h"
#include "platform/defaults/Defaults.h"
#include "platform/devices/VideoDevices.h"
#include "ui/recording/CameraBubbleController.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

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
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(panel->geometry(), QRect(visible.left() + 24, visible.bottom() + 1 - 24 - 140, 140, 140));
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
