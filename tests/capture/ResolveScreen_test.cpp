// kivo-test-needs: display
//
// Turning a window, area or display subject into the settings of one screen stream.

#include "XScene.h"

#include "capture/CaptureSession.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/screen/DisplayID.h"
#include "platform/screen/ShareableContent.h"

#include <QDir>

#include <cmath>
#include <unistd.h>

using namespace capture_test;

namespace
{

class ResolveScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        auto& d = platform::Defaults::standard();
        d.remove(QStringLiteral("captureFrameRate"));
        d.remove(QStringLiteral("captureQuality"));
        d.remove(QStringLiteral("hideDesktopIcons"));
        d.set(QStringLiteral("systemAudio"), true);
    }
};

platform::screen::ShareableWindow windowOf(quint32 id, QRectF frame)
{
    platform::screen::ShareableWindow w;
    w.windowID = id;
    w.frame = frame;
    return w;
}

} // namespace

TEST_F(ResolveScreen, SizesRatesAndFilters)
{
    auto session = CaptureSession::make();
    auto display = session->resolveScreen(CaptureSubject::display());
    ASSERT_TRUE(display.has_value());
    EXPECT_EQ(display->filter.kind, platform::screen::ContentFilter::Kind::display);
    EXPECT_EQ(display->filter.excludedProcessIDs, std::vector<qint64> { ::getpid() });
    EXPECT_EQ(display->subjectFrame, QRectF(0, 0, 1920, 1080));
    EXPECT_EQ(display->pixelWidth, 1920);
    EXPECT_DOUBLE_EQ(display->config.minimumFrameInterval, 1.0 / 60);
    EXPECT_FALSE(display->config.showsCursor);
    EXPECT_EQ(display->config.queueDepth, 8);
    EXPECT_TRUE(display->systemAudioWanted);
    EXPECT_TRUE(display->config.capturesAudio);
    EXPECT_EQ(display->config.channelCount, 2);

    auto& d = platform::Defaults::standard();
    const struct {
        qint64 rate;
        double interval;
    } rates[] = { { 30, 1.0 / 30 }, { 24, 1.0 / 60 }, { 60, 1.0 / 60 } };
    for (const auto& r : rates) {
        d.set(QStringLiteral("captureFrameRate"), r.rate);
        EXPECT_DOUBLE_EQ(session->resolveScreen(CaptureSubject::display())->config.minimumFrameInterval, r.interval);
    }
    d.set(QStringLiteral("captureQuality"), QStringLiteral("720p"));
    d.set(QStringLiteral("systemAudio"), false);
    const auto small = session->resolveScreen(CaptureSubject::display());
    EXPECT_EQ(QSize(int(small->pixelWidth), int(small->pixelHeight)), QSize(1280, 720));
    EXPECT_FALSE(small->config.capturesAudio);
}

TEST_F(ResolveScreen, TooSmallOrGoneSubjectsAreRefused)
{
    auto session = CaptureSession::make();
    const auto tiny = session->resolveScreen(CaptureSubject::area(QRectF(10, 10, 0.5, 0.5)));
    ASSERT_FALSE(tiny.has_value());
    EXPECT_EQ(tiny.error().reason(),
        QStringLiteral("That subject reports a size of 0 × 0 points, which is too small to record."));
    EXPECT_TRUE(session->resolveScreen(CaptureSubject::area(QRectF(10, 10, 2, 2))).has_value());

    EXPECT_EQ(CaptureSession::describe(1234.9), "1234");
    EXPECT_EQ(CaptureSession::describe(-3.7), "-3");
    EXPECT_EQ(CaptureSession::describe(1e6), "unknown");
    EXPECT_EQ(CaptureSession::describe(std::nan("")), "unknown");

    const auto gone = session->resolveScreen(CaptureSubject::window(windowOf(0x7fffff, QRectF(0, 0, 100, 100))));
    ASSERT_FALSE(gone.has_value());
    EXPECT_EQ(gone.error(), KivoFailure::subjectGone());

    // A window that closes after it was picked cannot be recorded either.
    XScene scene;
    const xcb_window_t w = scene.window(QRect(50, 60, 200, 100), QColor(Qt::blue));
    const auto listed = platform::screen::ShareableContent::current();
    ASSERT_TRUE(listed.has_value());
    ASSERT_NE(listed->window(w), nullptr);
    EXPECT_EQ(listed->window(w)->frame, QRectF(50, 60, 200, 100));
    const auto window = session->resolveScreen(CaptureSubject::window(*listed->window(w)));
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(window->filter.windowID, w);
    EXPECT_EQ(window->pixelWidth, 200);
    scene.destroy(w);
    auto started = session->start(CaptureSubject::window(*listed->window(w)), kivo::test::freshFolder(), {});
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(std::get<KivoFailure>(started.error()), KivoFailure::subjectGone());
    EXPECT_TRUE(QDir(kivo::test::freshFolder()).isEmpty());
}

TEST_F(ResolveScreen, AnAreaOnASecondDisplayIsRelativeToIt)
{
    ASSERT_EQ(kivo::test::runProgram("xrandr", { "--setmonitor", "Left", "960/254x1080/286+0+0", "none" }), 0);
    ASSERT_EQ(kivo::test::runProgram("xrandr", { "--setmonitor", "Right", "960/254x1080/286+960+0", "none" }), 0);
    auto session = CaptureSession::make();
    const auto area = session->resolveScreen(CaptureSubject::area(QRectF(1300, 400, 200, 200)));
    const auto straddling = session->resolveScreen(CaptureSubject::area(QRectF(900, 0, 100, 100)));
    const auto display = session->resolveScreen(CaptureSubject::display());
    kivo::test::runProgram("xrandr", { "--delmonitor", "Left" });
    kivo::test::runProgram("xrandr", { "--delmonitor", "Right" });

    ASSERT_TRUE(area.has_value());
    EXPECT_EQ(area->displayID, platform::screen::displayID(QStringLiteral("Right")));
    EXPECT_EQ(area->config.sourceRect, QRect(340, 400, 200, 200));
    EXPECT_EQ(area->filter.displayBounds, QRect(960, 0, 960, 1080));
    EXPECT_EQ(area->subjectFrame, QRectF(1300, 400, 200, 200));
    ASSERT_TRUE(straddling.has_value()); // its centre (950, 50) is on the left one
    EXPECT_EQ(straddling->displayID, platform::screen::displayID(QStringLiteral("Left")));
    ASSERT_TRUE(display.has_value()); // none is primary: the first one at the origin
    EXPECT_EQ(display->displayID, platform::screen::displayID(QStringLiteral("Left")));
}
