// kivo-test-needs: display
//
// Recording a desktop whose Qt scale factor is 2: what is recorded is the X screen's own
// pixels, whatever size Qt gives its logical pixels.

#include "XScene.h"

#include "capture/CaptureSession.h"
#include "capture/CursorTrack.h"
#include "platform/media/MovieProbe.h"

#include <QGuiApplication>
#include <QScreen>

#include <cstdlib>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::freshFolder;

namespace
{

// Before the application object exists, as a desktop's settings would have it.
const bool scaled = ::setenv("QT_SCALE_FACTOR", "2", 1) == 0;

const QColor kRed(220, 30, 30);
const QColor kBlue(40, 60, 220);

class ScaledCapture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        ASSERT_TRUE(scaled);
        ASSERT_NE(QGuiApplication::primaryScreen(), nullptr);
        ASSERT_EQ(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        setCaptureDefaults(false);
    }
};

} // namespace

TEST_F(ScaledCapture, RecordsTheScreensOwnPixels)
{
    auto session = CaptureSession::make();
    const auto display = session->resolveScreen(CaptureSubject::display());
    ASSERT_TRUE(display.has_value());
    EXPECT_EQ(display->scale, 1);
    EXPECT_EQ(QSize(int(display->pixelWidth), int(display->pixelHeight)), QSize(1920, 1080));
    const auto area = session->resolveScreen(CaptureSubject::area(QRectF(100, 100, 300, 200)));
    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(QSize(int(area->pixelWidth), int(area->pixelHeight)), QSize(300, 200));

    XScene scene;
    scene.window(QRect(100, 100, 150, 200), kRed);
    scene.window(QRect(250, 100, 150, 200), kBlue);
    spin(200);
    struct Case {
        const char* name;
        CaptureSubject subject;
        QSize size;
        std::vector<std::pair<QPoint, QColor>> expected;
    } cases[] = {
        { "display", CaptureSubject::display(), QSize(1920, 1080),
            { { { 120, 120 }, kRed }, { { 380, 280 }, kBlue } } },
        { "area", CaptureSubject::area(QRectF(100, 100, 300, 200)), QSize(300, 200),
            { { { 20, 20 }, kRed }, { { 130, 180 }, kRed }, { { 170, 20 }, kBlue }, { { 280, 180 }, kBlue } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = freshFolder(QString::fromLatin1(c.name));
        auto recording = CaptureSession::make();
        auto movie = recording->start(c.subject, folder, {});
        ASSERT_TRUE(movie.has_value());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return recording->appendedFrames() >= 12; }, kEventCeiling));
        ASSERT_EQ(recording->stop().kind(), CaptureSession::Outcome::Kind::cut);
        const auto info = platform::media::probeMovie(*movie);
        ASSERT_TRUE(info.has_value());
        EXPECT_EQ(info->naturalSize, c.size);
        const auto frames = readFrames(*movie);
        ASSERT_GE(frames.size(), 10u);
        const QImage& last = frames.back().image;
        for (const auto& [point, colour] : c.expected)
            EXPECT_TRUE(near(last.pixel(point), colour))
                << point.x() << "," << point.y() << " " << std::hex << last.pixel(point);
        const auto track = CursorTrack::read(*movie);
        ASSERT_TRUE(track.has_value());
        EXPECT_EQ(track->scale, 1);
        EXPECT_EQ(QSizeF(track->displayWidth, track->displayHeight), QSizeF(c.size));
    }
}
