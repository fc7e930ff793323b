// A frame that would draw exactly as the one before it is handed on again instead of
// being drawn: a 30 fps recording exported at 60 fps draws each recorded picture once
// while nothing moves, and the export comes out as drawing every frame makes it.

#include "edit/KivoLook.h"
#include "platform/media/MediaTestSupport.h"
#include "share/FrameSink.h"
#include "share/ShareEngine.h"
#include "share/ShareFrameLoop.h"
#include "share/ShareRenderRun.h"
#include "stage/KivoCompositor.h"
#include "support/FixtureKivo.h"
#include "support/TestSupport.h"

#include <atomic>
#include <cmath>

namespace
{

// Keeps every frame it is given, as drawn.
class KeepingSink : public FrameSink
{
public:
    std::vector<QImage> frames;
    std::vector<double> times;

    void append(const QImage& image, double at, const ShareRender::StopFlag&) override
    {
        frames.push_back(image.copy());
        times.push_back(at);
    }
    bool finish(const ShareRender::StopFlag&) override { return false; }
    void cancel() override { }
    double soundSeconds() const override { return 0; }
};

// A pointer that rests at one place, or one that moves on every sample.
CursorTrack pointer(QSize size, bool moving)
{
    CursorTrack track;
    track.displayWidth = size.width();
    track.displayHeight = size.height();
    for (qint64 ms = 0; ms < 4000; ms += 16) {
        const double t = double(ms) / 1000;
        const double x = moving ? 0.5 + 0.3 * std::cos(t * 3) : 0.4;
        const double y = moving ? 0.5 + 0.3 * std::sin(t * 2) : 0.6;
        track.samples.push_back({ ms, std::round(size.width() * x), std::round(size.height() * y), 0 });
    }
    return track;
}

const kivo::test::FixtureKivo& fixture()
{
    static const kivo::test::FixtureKivo f = [] {
        kivo::test::FixtureKivo k;
        k.seconds = 2;
        k.microphone = false;
        return k;
    }();
    return f;
}

struct Export {
    ShareRender::Job job;
    std::shared_ptr<std::atomic<int>> draws = std::make_shared<std::atomic<int>>(0);
};

// The export of `raw` at 60 fps as the share engine builds it, drawn on several
// threads, each drawing counted; with or without handing alike frames on again.
Export exportOf(const RawKivo& raw, const CursorTrack& track, const EditPlan& plan, bool repeats, QSizeF canvas)
{
    auto compositor = std::make_shared<KivoCompositor>(KivoLook::standard, plan, track, KeystrokeTrack {},
        CaptionTrack {}, QSizeF(fixture().size), canvas, raw.duration, std::nullopt);
    compositor->renderer.showsCameraBubble = false;
    compositor->settle();
    Export e;
    e.job.movieURL = raw.movieURL;
    e.job.rawDuration = raw.duration;
    e.job.plan = compositor->plan;
    e.job.canvas = canvas;
    e.job.fps = 60;
    e.job.makeDecodedDraw = [make = ShareEngine::drawsWith(compositor), draws = e.draws]() -> ShareRender::DecodedDraw {
        return
            [draw = make(), draws](const std::optional<QImage>& screen, const platform::media::DecodedPicture& decoded,
                platform::media::PictureUnpacker& unpacker, double t, const std::optional<QImage>& camera) mutable {
                ++*draws;
                return draw(screen, decoded, unpacker, t, camera);
            };
    };
    if (repeats)
        e.job.sameDrawing = ShareEngine::drawsAlike(compositor);
    return e;
}

// A zoom that eases in over the whole stretch exported (its ramp starts 0.45 s before
// it), so every frame has a scale of its own.
EditPlan zoomingThroughout()
{
    EditPlan plan;
    plan.zooms = { ZoomBlock { QUuid::createUuid(), 1.4, 1.9, 0.5, 0.5, 2.0, ZoomBlock::Origin::mark(), {} } };
    plan.clips = std::vector<KivoClip> { KivoClip { QUuid::createUuid(), 1.0, 1.38 } };
    return plan;
}

TEST(ShareRepeatedFrames, AFrameHandedOnAgainIsTheFrameDrawingItMakes)
{
    const QString folder = kivo::test::freshFolder("repeats");
    auto raw = fixture().make(folder);
    ASSERT_TRUE(raw) << raw.error().toStdString();
    const QSize size = fixture().size;

    struct Case {
        const char* name;
        bool movingPointer;
        EditPlan plan;
        bool drawsEveryFrame; // nothing stays still from one output frame to the next
    };
    EditPlan twoClips; // out of order, so the pictures come from two passes over the movie
    twoClips.clips = std::vector<KivoClip> { KivoClip { QUuid::createUuid(), 1.2, 1.9 },
        KivoClip { QUuid::createUuid(), 0.2, 0.9 } };
    const std::vector<Case> cases {
        { "pointer at rest", false, {}, false },
        { "pointer at rest, clips out of order", false, twoClips, false },
        { "pointer moving", true, {}, true },
        { "zoom moving", false, zoomingThroughout(), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<KeepingSink> sinks(2);
        std::vector<int> draws;
        for (const bool repeats : { false, true }) {
            Export e = exportOf(*raw, pointer(size, c.movingPointer), c.plan, repeats, QSizeF(320, 180));
            ShareRender::Source source;
            source.screen.url = raw->movieURL;
            ShareRender::StopFlag stop;
            ShareRender::loop(e.job, source, sinks[repeats ? 1 : 0], 0, stop, {});
            draws.push_back(*e.draws);
        }
        const KeepingSink& each = sinks[0];
        const KeepingSink& alike = sinks[1];
        ASSERT_GT(each.frames.size(), size_t(20));
        ASSERT_EQ(alike.frames.size(), each.frames.size());
        EXPECT_EQ(draws[0], int(each.frames.size()));
        for (size_t i = 0; i < each.frames.size(); ++i) {
            EXPECT_EQ(alike.times[i], each.times[i]) << i;
            EXPECT_TRUE(alike.frames[i] == each.frames[i]) << "frame " << i;
        }
        if (c.drawsEveryFrame) {
            EXPECT_EQ(draws[1], draws[0]);
        } else {
            // Each recorded picture is drawn once for its two output frames, but for the
            // few of the look's fade in at the start.
            EXPECT_LT(draws[1], draws[0] * 6 / 10);
        }
    }
}

// The same through the MP4 writer, read back: the movie has every frame at its time,
// each showing what drawing it shows (libx264 on threads of its own does not write the
// same bits twice, so frames are compared within its noise).
TEST(ShareRepeatedFrames, TheMovieReadBackHoldsEveryFrame)
{
    const QString folder = kivo::test::freshFolder("repeats-movie");
    auto raw = fixture().make(folder);
    ASSERT_TRUE(raw) << raw.error().toStdString();
    std::vector<std::vector<platform::media::MovieReader::VideoFrame>> movies;
    std::vector<int> draws;
    for (const bool repeats : { false, true }) {
        Export e = exportOf(*raw, pointer(fixture().size, false), {}, repeats, QSizeF(640, 360));
        e.job.output = ShareRender::Output::video(2'000'000);
        e.job.partialURL
            = folder + (repeats ? "/.kivo-partial-0000bbbb-Fixture.mp4" : "/.kivo-partial-0000aaaa-Fixture.mp4");
        ShareRender::StopFlag stop;
        const ShareRender::Result result = ShareRender::render(e.job, stop, {});
        EXPECT_GT(result.frames, 100);
        EXPECT_EQ(media_test::decodeErrors(e.job.partialURL), QString());
        movies.push_back(media_test::readAllFrames(e.job.partialURL));
        draws.push_back(*e.draws);
    }
    ASSERT_GT(movies[0].size(), size_t(100));
    EXPECT_EQ(draws[0], int(movies[0].size()));
    EXPECT_LT(draws[1], draws[0] * 6 / 10);
    ASSERT_EQ(movies[1].size(), movies[0].size());
    for (size_t i = 0; i < movies[0].size(); ++i) {
        EXPECT_EQ(movies[1][i].seconds, movies[0][i].seconds) << i;
        EXPECT_LT(media_test::meanDifference(movies[1][i].image, movies[0][i].image), 1.0) << "frame " << i;
    }
}

} // namespace
