// The share frame loop over real screen movies, with a drawing that passes the screen frame
// through and a sink that notes what it is given.

#include "platform/media/MediaTestSupport.h"
#include "platform/media/MovieWriter.h"
#include "share/ShareFrameLoop.h"
#include "support/TestSupport.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <thread>

namespace
{

using platform::media::MediaTime;
using platform::media::MovieWriter;
using ShareRender::Failure;

const QSize kSize(48, 32);

// A movie with one numbered frame (number + first) at each of `times` seconds.
QString movie(const QString& name, const std::vector<MediaTime>& times, int first = 0)
{
    const QString path = kivo::test::freshFolder(name) + "/" + name + ".mov";
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.sessionStart = MediaTime::zero();
    settings.tracks.push_back(MovieWriter::VideoTrack { kSize.width(), kSize.height(), 30 });
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer);
    if (!writer)
        return path;
    for (size_t i = 0; i < times.size(); ++i)
        (*writer)->appendVideo(media_test::numberedFrame(int(i) + first, kSize), times[i]);
    EXPECT_TRUE((*writer)->finish());
    return path;
}

std::vector<MediaTime> steady(int frames, int fps)
{
    std::vector<MediaTime> times;
    for (int i = 0; i < frames; ++i)
        times.push_back(MediaTime(i, fps));
    return times;
}

struct Written {
    int screen = -1; // the number of the screen frame drawn
    int camera = -1; // the camera frame's number, -1 for none
    double raw = 0; // the raw time it was drawn at
    double at = 0; // the output time it was appended at
    QSize size; // of the screen frame
};

class NotingSink : public FrameSink
{
public:
    std::vector<double> times;
    std::vector<int> numbers; // of the frames appended
    bool finished = false;
    std::function<void()> onFinish;
    int refuseAt = -1; // the frame refused, as a writer with a full disk would

    void append(const QImage& image, double at, const ShareRender::StopFlag&) override
    {
        if (int(times.size()) == refuseAt)
            throw Failure::writer("a frame was refused");
        times.push_back(at);
        numbers.push_back(image.isNull() ? -1 : media_test::frameNumber(image));
    }
    bool finish(const ShareRender::StopFlag&) override
    {
        finished = true;
        if (onFinish)
            onFinish();
        return false;
    }
    void cancel() override { }
    double soundSeconds() const override { return 0; }
};

struct LoopRun {
    ShareRender::Job job;
    ShareRender::Source source;
    std::vector<Written> drawn;
    std::vector<ShareRender::Progress> reports;
    NotingSink sink;
    ShareRender::StopFlag stop;

    LoopRun(const QString& screen, double rawDuration, double fps, EditPlan plan = {})
    {
        job.movieURL = screen;
        job.rawDuration = rawDuration;
        job.fps = fps;
        job.plan = std::move(plan);
        job.canvas = QSizeF(kSize);
        job.draw = [this](const std::optional<QImage>& screenImage, double raw, const std::optional<QImage>& camera) {
            drawn.push_back(Written { screenImage ? media_test::frameNumber(*screenImage) : -1,
                camera ? media_test::frameNumber(*camera) : -1, raw, 0, screenImage ? screenImage->size() : QSize() });
            return screenImage.value_or(QImage());
        };
        source.screen.url = screen;
    }

    ShareRender::Result go(int expected = 0)
    {
        const ShareRender::Result result = ShareRender::loop(
            job, source, sink, expected, stop, [this](const ShareRender::Progress& p) { reports.push_back(p); });
        for (size_t i = 0; i < drawn.size() && i < sink.times.size(); ++i)
            drawn[i].at = sink.times[i];
        return result;
    }
};

KivoClip clip(double start, double end)
{
    return KivoClip { QUuid::createUuid(), start, end };
}

TEST(ShareFrameLoop, FillsEmptySlotsWithTheHeldFrameAtTheirOwnTime)
{
    // A 30 fps recording shared at 60 fps: every other slot repeats the frame before it.
    LoopRun run(movie("thirty", steady(60, 30)), 2.0, 60);
    const int expected = ShareRender::expectedFrames(run.job.plan, 2.0, 30, 60);
    EXPECT_EQ(expected, 120);
    const ShareRender::Result result = run.go(expected);
    EXPECT_EQ(result, (ShareRender::Result { 120, 2.0, false }));
    ASSERT_EQ(run.drawn.size(), size_t(120));
    for (int s = 0; s < 120; ++s) {
        EXPECT_EQ(run.drawn[size_t(s)].screen, s / 2) << s;
        EXPECT_NEAR(run.drawn[size_t(s)].raw, s / 60.0, 1e-9) << s; // a fill is drawn at its slot's raw time
        EXPECT_NEAR(run.drawn[size_t(s)].at, s / 60.0, 1e-9) << s;
    }
    EXPECT_TRUE(run.sink.finished);
    ASSERT_FALSE(run.reports.empty());
    EXPECT_EQ(run.reports.back(), (ShareRender::Progress { 1.0, 120, 120, 0, true }));
    EXPECT_FALSE(run.reports.front().finishing);
    for (size_t i = 1; i < run.reports.size(); ++i)
        EXPECT_GE(run.reports[i].fraction, run.reports[i - 1].fraction);
}

TEST(ShareFrameLoop, AFrameKeepsItsExactTimeInItsSlot)
{
    // Frames at 0 and 1.234 s, the recording 1.3 s long, shared at 60 fps.
    LoopRun run(movie("exact", { MediaTime(0, 1), MediaTime(1234, 1000) }), 1.3, 60);
    const ShareRender::Result result = run.go();
    EXPECT_EQ(result.frames, 78); // up to round(60 x 1.3)
    EXPECT_NEAR(result.outputDuration, 77 / 60.0 + 1 / 60.0, 1e-9);
    ASSERT_EQ(run.drawn.size(), size_t(78));
    EXPECT_EQ(run.drawn[73].screen, 0); // the first frame fills up to slot 73
    EXPECT_EQ(run.drawn[74].screen, 1);
    EXPECT_DOUBLE_EQ(run.drawn[74].at, 1.234); // slot 74, written at its own time
    EXPECT_DOUBLE_EQ(run.drawn[74].raw, 1.234);
    EXPECT_EQ(run.drawn[77].screen, 1); // the tail holds the last frame
    EXPECT_NEAR(run.drawn[77].at, 77 / 60.0, 1e-9);
    EXPECT_EQ(ShareRender::pace(1.234, 0, 60), std::make_pair(true, 75));
}

TEST(ShareFrameLoop, ReorderedClipsReadInTwoPassesOntoOneGrid)
{
    EditPlan plan;
    plan.clips = std::vector<KivoClip> { clip(2, 3), clip(0, 1) };
    LoopRun run(movie("reordered", steady(90, 30)), 3.0, 30, plan);
    const ClipTimeline timeline(plan, 3.0);
    ASSERT_EQ(timeline.passes().size(), size_t(2));
    EXPECT_DOUBLE_EQ(ShareRender::readTotal(timeline.passes()), 3.0 + 1.0);

    const ShareRender::Result result = run.go(ShareRender::expectedFrames(plan, 3.0, 30, 30));
    EXPECT_EQ(result.frames, 60);
    ASSERT_EQ(run.drawn.size(), size_t(60));
    for (int s = 0; s < 60; ++s) {
        EXPECT_EQ(run.drawn[size_t(s)].screen, s < 30 ? 60 + s : s - 30) << s;
        EXPECT_NEAR(run.drawn[size_t(s)].at, s / 30.0, 1e-9) << s;
    }
    EXPECT_EQ(run.reports.back().fraction, 1.0);
}

TEST(ShareFrameLoop, PicksTheNewestCameraFrameDue)
{
    LoopRun run(movie("screen", steady(30, 30)), 1.0, 30);
    const QString camera = movie("camera", steady(10, 10), 50);
    run.job.camera = ShareRender::Camera { camera, 0.05 };
    run.source.camera = ShareRender::Source::Movie { camera, {} };
    run.go();
    ASSERT_EQ(run.drawn.size(), size_t(30));
    for (int s = 0; s < 30; ++s) {
        const int due = std::min(9, int(std::floor((s / 30.0 + 0.05) * 10 + 1e-9))); // the camera has 10 frames
        EXPECT_EQ(run.drawn[size_t(s)].camera, 50 + due) << s;
    }
}

TEST(ShareFrameLoop, DrawsARecordingTurnedAsItsMovieSays)
{
    // A finished kivo whose movie carries a quarter turn reaches the drawing upright.
    const QString plain = movie("plain", steady(6, 30));
    const QString turned = QFileInfo(plain).absolutePath() + "/turned.mov";
    ASSERT_EQ(kivo::test::runProgram(
                  "ffmpeg", { "-v", "error", "-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=90", turned }),
        0);
    LoopRun run(turned, 0.2, 30);
    run.go();
    ASSERT_FALSE(run.drawn.empty());
    for (const Written& w : run.drawn)
        EXPECT_EQ(w.size, kSize.transposed());
}

TEST(ShareFrameLoop, FailsWithItsOwnSentences)
{
    // Every frame lies outside the edit: the recording is shorter than the kivo claims.
    EditPlan late;
    late.clips = std::vector<KivoClip> { clip(5, 6) };
    LoopRun outside(movie("outside", steady(30, 30)), 10.0, 30, late);
    EXPECT_THROW(
        {
            try {
                outside.go();
            } catch (const Failure& failure) {
                EXPECT_EQ(failure, Failure::unreadable("no frame of it could be drawn"));
                throw;
            }
        },
        Failure);
    EXPECT_TRUE(outside.drawn.empty());
    EXPECT_FALSE(outside.sink.finished);

    const QString missing = kivo::test::freshFolder("missing") + "/gone.mov";
    LoopRun unreadable(missing, 1.0, 30);
    try {
        unreadable.go();
        FAIL() << "a missing movie was read";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.kind(), Failure::Kind::unreadable);
        EXPECT_TRUE(failure.text().contains("gone.mov")) << failure.text().toStdString();
    }
}

TEST(ShareFrameLoop, StopsBetweenFramesAndAfterFinishing)
{
    const QString screen = movie("stop", steady(30, 30));
    LoopRun between(screen, 1.0, 30);
    const auto draw = between.job.draw;
    between.job.draw = [&](const std::optional<QImage>& s, double raw, const std::optional<QImage>& c) {
        if (between.drawn.size() == 4)
            between.stop.stop();
        return draw(s, raw, c);
    };
    EXPECT_THROW(between.go(), Failure);
    EXPECT_EQ(between.drawn.size(), size_t(5));
    EXPECT_FALSE(between.sink.finished);

    LoopRun finishing(screen, 1.0, 30);
    finishing.sink.onFinish = [&] { finishing.stop.stop(); };
    try {
        finishing.go();
        FAIL() << "a stop while finishing was lost";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::stopped());
    }
}

// Frames drawn on several threads, the later ones often first, reach the sink in order
// and to the last; a sink that refuses a frame part way ends the export with its failure.
TEST(ShareFrameLoop, FramesDrawnOnSeveralThreadsReachTheSinkInOrder)
{
    const QString screen = movie("threads", steady(90, 30));
    const auto uneven = [](LoopRun& run) {
        run.job.draw = {};
        run.job.makeDraw = [] {
            return [](const std::optional<QImage>& s, double raw, const std::optional<QImage>&) {
                if (std::lround(raw * 30) % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return s.value_or(QImage());
            };
        };
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        LoopRun run(screen, 3.0, 30);
        uneven(run);
        const ShareRender::Result result = run.go();
        EXPECT_EQ(result, (ShareRender::Result { 90, 3.0, false }));
        std::vector<int> expected(static_cast<size_t>(90), 0);
        for (int i = 0; i < 90; ++i)
            expected[size_t(i)] = i;
        EXPECT_EQ(run.sink.numbers, expected);
        ASSERT_EQ(run.sink.times.size(), size_t(90));
        for (int i = 0; i < 90; ++i)
            EXPECT_NEAR(run.sink.times[size_t(i)], i / 30.0, 1e-9);
        EXPECT_TRUE(run.sink.finished);
        ASSERT_FALSE(run.reports.empty());
        EXPECT_EQ(run.reports.back(), (ShareRender::Progress { 1.0, 90, 90, 0, true }));
    }

    for (const int refused : { 0, 37, 89 }) {
        SCOPED_TRACE(refused);
        LoopRun run(screen, 3.0, 30);
        uneven(run);
        run.sink.refuseAt = refused;
        try {
            run.go();
            FAIL() << "a refused frame was lost";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure, Failure::writer("a frame was refused"));
        }
        EXPECT_EQ(run.sink.times.size(), size_t(refused));
        EXPECT_FALSE(run.sink.finished);
    }
}

TEST(ShareFrameLoop, ExpectedFramesAndReadTotals)
{
    EXPECT_EQ(ShareRender::expectedFrames({}, 0, 30, 60), 0);
    EXPECT_EQ(ShareRender::expectedFrames({}, 2, std::nan(""), 60), 0);
    EXPECT_EQ(ShareRender::expectedFrames({}, 2, 30, 0), 0);
    EXPECT_EQ(ShareRender::expectedFrames({}, 2, 60, 12), 24);
    EditPlan between;
    between.clips = std::vector<KivoClip> { clip(0.01, 0.02) }; // holds no nominal 30 fps frame
    EXPECT_EQ(ShareRender::expectedFrames(between, 2, 30, 60), 0);

    const ClipTimeline::Pass first { 2.0, 5.0, { 0 } };
    const ClipTimeline::Pass second { 1.0, 3.0, { 1 } };
    EXPECT_DOUBLE_EQ(ShareRender::readTotal({}), 0);
    EXPECT_DOUBLE_EQ(ShareRender::readTotal({ first }), 5.0);
    EXPECT_DOUBLE_EQ(ShareRender::readTotal({ first, second }), 7.1);

    EXPECT_EQ(ShareRender::pace(0.5, 30, 60), std::make_pair(true, 31));
    EXPECT_EQ(ShareRender::pace(0.5, 31, 60), std::make_pair(false, 31));
    EXPECT_EQ(ShareRender::pace(std::nan(""), 0, 60), std::make_pair(false, 0));
    // A time a hair under a slot's start, from rounding, still falls into that slot.
    EXPECT_EQ(ShareRender::pace(0.49999999999, 0, 60), std::make_pair(true, 31));
}

} // namespace
