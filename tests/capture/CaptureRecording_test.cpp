// kivo-test-needs: display pulse
//
// Real recordings of the harness's X display: the movie, its pointer and keystroke
// tracks and its identity, read back from disk.

#include "XScene.h"

#include "capture/CaptureSession.h"
#include "capture/CursorTrack.h"
#include "capture/KeystrokeTrack.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/tasks/Uptime.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QRasterWindow>

#include <cstdio>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::freshFolder;

namespace
{

const QColor kRed(220, 30, 30);
const QColor kGreen(30, 200, 60);
const QColor kBlue(40, 60, 220);
const QColor kYellow(240, 220, 40);

platform::screen::ShareableWindow shareable(xcb_window_t id, QRectF frame)
{
    platform::screen::ShareableWindow window;
    window.windowID = id;
    window.frame = frame;
    return window;
}

class CaptureRecording : public ::testing::Test
{
protected:
    void SetUp() override { KIVO_REQUIRE_DISPLAY(); }
};

} // namespace

TEST_F(CaptureRecording, DisplayWithPointerKeysAndIdentity)
{
    setCaptureDefaults(true, true);
    XScene scene;
    const xcb_window_t red = scene.window(QRect(100, 100, 400, 300), kRed);
    scene.window(QRect(150, 100, 100, 100), kGreen, red);
    xdotool({ "mousemove", "50", "50" });
    const QString folder = freshFolder(QStringLiteral("kivos"));

    auto session = CaptureSession::make();
    std::optional<KivoFailure> early;
    auto movie = session->start(CaptureSubject::display(), folder, [&](const KivoFailure& f) { early = f; });
    ASSERT_TRUE(movie.has_value());
    const double started = platform::tasks::uptimeSeconds();
    spin(700);
    xdotool({ "mousemove", "300", "250" });
    spin(300);
    // The click lands somewhere while xdotool runs: a busy machine can take a while to
    // start it, so the click's time is bounded by both ends of that run.
    const double clickFrom = platform::tasks::uptimeSeconds() - started;
    xdotool({ "click", "1" });
    const double clickTo = platform::tasks::uptimeSeconds() - started;
    spin(300);
    // Plain typing and Shift with a letter must leave nothing; the shortcut stays.
    xdotool({ "type", "--delay", "20", "secret" });
    xdotool({ "key", "shift+a" });
    xdotool({ "key", "ctrl+s" });
    spin(300);
    xdotool({ "mousemove", "900", "700" });
    spin(3000 - int((platform::tasks::uptimeSeconds() - started) * 1000));
    const double stoppedAt = platform::tasks::uptimeSeconds() - started;
    const auto statistics = session->streamStatistics();
    const int64_t handedToWriter = session->appendedFrames();
    const auto outcome = session->stop();
    ASSERT_EQ(outcome.kind(), CaptureSession::Outcome::Kind::cut);
    EXPECT_FALSE(early.has_value());
    const RawKivo& kivo = *outcome.kivo();
    EXPECT_EQ(kivo.movieURL, *movie);
    // From the first frame to the stop, whenever the machine got there.
    EXPECT_GE(stoppedAt, 3.0);
    EXPECT_NEAR(kivo.duration, stoppedAt - double(kivo.track.videoStartOffsetMS) / 1000, 0.35);

    // The movie: about 3 s at 30 fps of the whole display, showing the test windows.
    const auto info = platform::media::probeMovie(*movie);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->naturalSize, QSize(1920, 1080));
    EXPECT_EQ(info->audioTrackCount(), 1); // the microphone
    const auto frames = readFrames(*movie);
    // At most 30 a second; every frame handed to the writer is in the movie but those the
    // writer counts as left out (late for their fragment on a busy machine); and all 30 a
    // second when the stream never had to skip a tick.
    EXPECT_LE(double(frames.size()), kivo.duration * 30 + 2);
    const auto written = session->writerStatistics();
    ASSERT_TRUE(written.has_value());
    const int64_t leftOut
        = written->videoFramesLeftOutLate + written->videoFramesDroppedNotAdvancing + written->videoFramesDroppedBusy;
    EXPECT_GE(int64_t(frames.size()), handedToWriter - leftOut);
    ASSERT_TRUE(statistics.has_value());
    if (statistics->skippedBusy == 0 && leftOut == 0)
        EXPECT_GE(double(frames.size()), kivo.duration * 30 - 10);
    ASSERT_FALSE(frames.empty());
    const QImage& middle = frames[frames.size() / 2].image;
    EXPECT_TRUE(near(middle.pixel(400, 300), kRed)) << std::hex << middle.pixel(400, 300);
    EXPECT_TRUE(near(middle.pixel(300, 250), kGreen)) << std::hex << middle.pixel(300, 250);
    EXPECT_FALSE(near(middle.pixel(700, 300), kRed));

    // The pointer: where xdotool put it, clicked once at the right time.
    const auto track = CursorTrack::read(*movie);
    ASSERT_TRUE(track.has_value());
    EXPECT_EQ(*track, kivo.track);
    EXPECT_EQ(track->displayWidth, 1920);
    EXPECT_EQ(track->displayHeight, 1080);
    EXPECT_GE(track->samples.size(), 150u); // 60 a second
    ASSERT_FALSE(track->samples.empty());
    EXPECT_EQ(track->samples.front().x, 50);
    EXPECT_EQ(track->samples.back().x, 900);
    EXPECT_EQ(track->samples.back().y, 700);
    ASSERT_EQ(track->clicks.size(), 1u);
    EXPECT_EQ(track->clicks[0].x, 300);
    EXPECT_EQ(track->clicks[0].y, 250);
    EXPECT_GE(track->clicks[0].t / 1000.0, clickFrom - 0.05);
    EXPECT_LE(track->clicks[0].t / 1000.0, clickTo + 0.25);
    // The first frame's offset is checked against the real stop time with the duration
    // above; a busy machine may make the first frame wait, so no fixed ceiling here.
    EXPECT_GE(track->videoStartOffsetMS, 0);
    EXPECT_LT(double(track->videoStartOffsetMS) / 1000, stoppedAt);
    const bool keyFlagged = std::any_of(track->samples.begin(), track->samples.end(), [](auto s) { return s.k == 1; });
    EXPECT_TRUE(keyFlagged);

    // The keys: the shortcut and nothing of the typing.
    const auto keys = KeystrokeTrack::read(*movie);
    ASSERT_TRUE(keys.has_value());
    ASSERT_EQ(keys->events.size(), 1u);
    EXPECT_EQ(keys->events[0].caption, QStringLiteral("\u2303S"));
    EXPECT_GT(keys->events[0].t, track->clicks[0].t);

    const QString base = QFileInfo(*movie).completeBaseName();
    EXPECT_EQ(
        filesIn(folder), QStringList({ base + ".cursor.json", base + ".id.json", base + ".keys.json", base + ".mov" }));
}

TEST_F(CaptureRecording, AStopAskedForBeforeItComesKeepsNothingAfterIt)
{
    // The stop key is read at once on a thread of its own, while a busy main thread gets
    // to the stop seconds later: the recording ends where the key was pressed.
    setSoundedCaptureDefaults();
    KIVO_REQUIRE_SOUND_SERVER();
    XScene scene;
    const xcb_window_t window = scene.window(QRect(100, 100, 400, 300), kRed);
    xdotool({ "mousemove", "300", "250" });
    const QString folder = freshFolder(QStringLiteral("asked"));

    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::display(), folder, {});
    ASSERT_TRUE(movie.has_value());
    const double started = platform::tasks::uptimeSeconds();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return session->appendedFrames() > 0; }, kEventCeiling));
    spin(1000);
    const double askedAt = platform::tasks::uptimeSeconds();
    std::thread([&] { session->stopAskedAt(askedAt); }).join();

    // What happens between the key and the stop is not the person's recording.
    scene.paint(window, kGreen);
    xdotool({ "mousemove", "900", "700" });
    xdotool({ "click", "1" });
    const int64_t appendedAtAsk = session->appendedFrames();
    spin(1500);
    const auto outcome = session->stop();
    ASSERT_EQ(outcome.kind(), CaptureSession::Outcome::Kind::cut);
    const RawKivo& kivo = *outcome.kivo();
    EXPECT_NEAR(kivo.duration, askedAt - started - double(kivo.track.videoStartOffsetMS) / 1000, 0.35);
    EXPECT_LE(session->appendedFrames(), appendedAtAsk + 1);

    const auto frames = readFrames(*movie);
    ASSERT_FALSE(frames.empty());
    for (const auto& frame : frames)
        ASSERT_FALSE(near(frame.image.pixel(300, 250), kGreen)) << frame.time.seconds();
    EXPECT_TRUE(near(frames.back().image.pixel(300, 250), kRed));

    const auto track = CursorTrack::read(*movie);
    ASSERT_TRUE(track.has_value());
    ASSERT_FALSE(track->samples.empty());
    EXPECT_EQ(track->samples.back().x, 300);
    EXPECT_TRUE(track->clicks.empty());

    const auto probe = platform::media::probeMovie(*movie);
    ASSERT_TRUE(probe.has_value());
    double pictureEnd = 0;
    for (const auto& t : probe->tracks)
        if (t.kind == platform::media::MovieInfo::Track::Kind::video)
            pictureEnd = t.durationSeconds;
    auto reader = platform::media::MovieReader::open(*movie);
    ASSERT_TRUE(reader.has_value());
    ASSERT_EQ((*reader)->audioTrackCount(), 2);
    for (int i = 0; i < 2; ++i) {
        auto sound = (*reader)->readAudio(i, { 48000, 0 });
        ASSERT_TRUE(sound.has_value());
        const double end = sound->start.seconds() + double(sound->frameCount()) / 48000;
        // AAC's padding and priming can run on by two blocks of 1024 samples.
        EXPECT_LE(end, pictureEnd + 2048.0 / 48000 + 0.001) << i;
    }
}

TEST_F(CaptureRecording, AWindowWholeThoughCoveredAndAnAreaAtItsSize)
{
    setCaptureDefaults(false);
    XScene scene;
    const xcb_window_t target = scene.window(QRect(200, 200, 320, 240), kBlue);
    scene.window(QRect(0, 0, 320, 120), kYellow, target); // the top half is yellow
    const xcb_window_t cover = scene.window(QRect(360, 260, 300, 300), kRed);
    scene.raise(cover);
    spin(200);

    struct Case {
        const char* name;
        CaptureSubject subject;
        QSize size;
        std::vector<std::pair<QPoint, QColor>> expected;
    } cases[] = {
        { "window", CaptureSubject::window(shareable(target, QRectF(200, 200, 320, 240))), QSize(320, 240),
            { { { 20, 20 }, kYellow }, { { 20, 200 }, kBlue }, { { 300, 200 }, kBlue }, { { 300, 100 }, kYellow } } },
        { "area", CaptureSubject::area(QRectF(400, 300, 200, 100)), QSize(200, 100),
            { { { 20, 20 }, kRed }, { { 180, 80 }, kRed } } },
        { "area over both", CaptureSubject::area(QRectF(300, 180, 120, 60)), QSize(120, 60),
            { { { 5, 5 }, QColor(0, 0, 0) }, { { 100, 40 }, kYellow }, { { 100, 58 }, kYellow } } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = freshFolder(QString::fromLatin1(c.name).replace(' ', '-'));
        auto session = CaptureSession::make();
        auto movie = session->start(c.subject, folder, {});
        ASSERT_TRUE(movie.has_value());
        spin(700);
        const auto outcome = session->stop();
        ASSERT_EQ(outcome.kind(), CaptureSession::Outcome::Kind::cut);
        const auto frames = readFrames(*movie);
        ASSERT_GE(frames.size(), 10u);
        const QImage& last = frames.back().image;
        EXPECT_EQ(last.size(), c.size);
        for (const auto& [point, colour] : c.expected)
            EXPECT_TRUE(near(last.pixel(point), colour))
                << point.x() << "," << point.y() << " " << std::hex << last.pixel(point);
    }
}

TEST_F(CaptureRecording, AnAreaAcrossTwoDisplaysIsGrabbedWholeFromTheScreen)
{
    // Two displays side by side on the one X screen, gone again however the test ends.
    struct Monitors {
        Monitors()
        {
            EXPECT_EQ(kivo::test::runProgram("xrandr", { "--setmonitor", "Left", "960/254x1080/286+0+0", "none" }), 0);
            EXPECT_EQ(
                kivo::test::runProgram("xrandr", { "--setmonitor", "Right", "960/254x1080/286+960+0", "none" }), 0);
        }
        ~Monitors()
        {
            kivo::test::runProgram("xrandr", { "--delmonitor", "Left" });
            kivo::test::runProgram("xrandr", { "--delmonitor", "Right" });
        }
    } monitors;
    setCaptureDefaults(false);
    XScene scene;
    scene.window(QRect(760, 300, 200, 200), kRed); // the left display's right edge
    scene.window(QRect(960, 300, 200, 200), kBlue); // the right display's left edge
    scene.window(QRect(1700, 850, 220, 230), kYellow); // the screen's bottom right corner
    spin(200);

    const QColor black(0, 0, 0);
    struct Case {
        const char* name;
        QRectF area;
        std::vector<std::pair<QPoint, QColor>> expected;
    } cases[] = {
        // Its centre lies on the right display; its left part on the left one.
        { "across", QRectF(800, 320, 400, 160),
            { { { 20, 20 }, kRed }, { { 150, 80 }, kRed }, { { 250, 80 }, kBlue }, { { 340, 140 }, kBlue } } },
        // Reaching past the screen: what lies off it is black, nothing is stretched.
        { "past the edge", QRectF(1800, 900, 200, 200),
            { { { 50, 50 }, kYellow }, { { 110, 170 }, kYellow }, { { 150, 50 }, black }, { { 50, 190 }, black } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString folder = freshFolder(QString::fromLatin1(c.name).replace(' ', '-'));
        auto session = CaptureSession::make();
        auto movie = session->start(CaptureSubject::area(c.area), folder, {});
        ASSERT_TRUE(movie.has_value());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return session->appendedFrames() >= 12; }, kEventCeiling));
        const auto outcome = session->stop();
        ASSERT_EQ(outcome.kind(), CaptureSession::Outcome::Kind::cut);
        const auto frames = readFrames(*movie);
        ASSERT_GE(frames.size(), 10u);
        const QImage& last = frames.back().image;
        EXPECT_EQ(last.size(), c.area.size().toSize());
        for (const auto& [point, colour] : c.expected)
            EXPECT_TRUE(near(last.pixel(point), colour))
                << point.x() << "," << point.y() << " " << std::hex << last.pixel(point);
        // The pointer track is laid over the same rectangle of the screen.
        const auto track = CursorTrack::read(*movie);
        ASSERT_TRUE(track.has_value());
        EXPECT_EQ(QRectF(track->displayX, track->displayY, track->displayWidth, track->displayHeight), c.area);
        EXPECT_EQ(track->scale, 1);
    }
}

// A recording with sound over several fragment cuts, while a window changes under it:
// nothing of the media library reaches standard error, and it never had a packet's time
// to mend (the frames' real-time jitter used to give negative lengths at the cuts).
TEST_F(CaptureRecording, TheMediaLibrarySaysNothingOnStandardError)
{
    setCaptureDefaults(true, true);
    XScene scene;
    scene.window(QRect(0, 0, 320, 240), kBlue);
    const QString folder = freshFolder(QStringLiteral("kivos"));
    platform::log::Capture log;
    kivo::test::StandardErrorCapture errors;
    ASSERT_TRUE(errors.capturing());

    auto session = CaptureSession::make();
    auto movie = session->start(CaptureSubject::area(QRectF(0, 0, 320, 240)), folder, {});
    const auto begin = platform::tasks::uptimeSeconds();
    while (movie && platform::tasks::uptimeSeconds() - begin < 6.5) {
        xdotool({ "mousemove", QString::number(20 + int(platform::tasks::uptimeSeconds() * 40) % 260), "100" });
        spin(50);
    }
    const auto outcome = session->stop();

    const QByteArray said = errors.said();
    ASSERT_TRUE(movie.has_value());
    ASSERT_EQ(outcome.kind(), CaptureSession::Outcome::Kind::cut);
    EXPECT_GT(outcome.kivo()->duration, 5.0);
    for (const QByteArray& line : said.split('\n'))
        EXPECT_TRUE(line.isEmpty() || line.startsWith("Kivo")) << line.toStdString();
    for (const char* complaint : { "out of range", "has no value", "invalid duration" })
        EXPECT_TRUE(log.lines().filter(complaint).isEmpty()) << log.lines().join('\n').toStdString();
}
