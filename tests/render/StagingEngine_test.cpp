#include "render/StagingCompositor.h"
#include "render/StagingEngine.h"

#include "platform/media/AudioPackets.h"
#include "render/ReframeEngine.h"

#include "edit/TimeRemap.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"
#include "support/FixtureKivo.h"
#include "support/ReferencePicture.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPainter>
#include <QProcess>

#include <cmath>
#include <mutex>

using namespace platform::media;
using kivo::test::FixtureKivo;

namespace
{

// Draws the recorded picture as it is, so the frame number it shows tells which
// recorded frame landed where.
StagingEngine::MakeCompositor plainCompositor(QSize* canvasSeen = nullptr)
{
    return [canvasSeen](QSize canvas, const EditPlan& plan, const KeystrokeTrack&, const CaptionTrack&) {
        if (canvasSeen)
            *canvasSeen = canvas;
        StagingEngine::StagingCompositor compositor;
        compositor.canvas = canvas;
        compositor.plan = plan;
        compositor.makeDraw = [canvas] {
            return [canvas](const QImage& source, const OfflineRender::FrameContext&) {
                return source.size() == canvas ? source : source.scaled(canvas);
            };
        };
        return compositor;
    };
}

QByteArray digest(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

struct Staged {
    std::vector<MovieReader::VideoFrame> frames;
    MovieReader::AudioTrackSamples sound;
};

Staged readBack(const QString& path)
{
    Staged out;
    auto reader = MovieReader::open(path);
    EXPECT_TRUE(reader) << (reader ? "" : reader.error().message.toStdString());
    if (!reader)
        return out;
    for (;;) {
        auto frame = (*reader)->nextVideoFrame();
        if (!frame || !*frame)
            break;
        out.frames.push_back(std::move(**frame));
    }
    if ((*reader)->audioTrackCount() > 0)
        out.sound = *(*reader)->readAudio(0, {});
    return out;
}

double level(const MovieReader::AudioTrackSamples& sound, double from, double to)
{
    const int64_t a
        = std::clamp<int64_t>(int64_t((from - sound.start.seconds()) * sound.sampleRate), 0, sound.frameCount());
    const int64_t b
        = std::clamp<int64_t>(int64_t((to - sound.start.seconds()) * sound.sampleRate), 0, sound.frameCount());
    double sum = 0;
    for (int64_t i = a; i < b; ++i)
        sum += double(sound.samples[size_t(i * sound.channels)]) * sound.samples[size_t(i * sound.channels)];
    return b > a ? std::sqrt(sum / double(b - a)) : 0;
}

// The sound of a movie as a player that ignores packet times hears it: every packet
// decoded and played back to back, mono.
std::vector<float> soundBackToBack(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg",
        { "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1", "-ar", "48000", "-f", "f32le", "-" });
    EXPECT_TRUE(ffmpeg.waitForFinished(60000));
    const QByteArray bytes = ffmpeg.readAllStandardOutput();
    EXPECT_EQ(ffmpeg.readAllStandardError(), QByteArray());
    std::vector<float> samples(size_t(bytes.size()) / sizeof(float));
    std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
    return samples;
}

// Where the sound first rises above a whisper at or after `from` seconds.
double onset(const std::vector<float>& samples, double from)
{
    for (size_t i = size_t(std::max(0.0, from) * 48000); i < samples.size(); ++i)
        if (std::fabs(samples[i]) > 0.1f)
            return double(i) / 48000;
    return -1;
}

} // namespace

// After a sped-up stretch, whose sound is left out, the stored sound goes on without a
// hole: silence fills the stretch, so a player that plays the packets back to back
// hears the speech where the picture shows it, in the staged and the reframed movie.
TEST(StagingEngine, SoundAfterASpedUpStretchStaysInStepInEveryPlayer)
{
    const QString folder = kivo::test::freshFolder();
    auto kivo = FixtureKivo().make(folder);
    ASSERT_TRUE(kivo) << kivo.error().toStdString();
    EditPlan plan;
    plan.skips = { SkipDecision { { 2.5, 4.5 }, false, 4 } };
    const TimeRemap remap(plan.steps(kivo->duration));
    ASSERT_NEAR(remap.output(5.0), 3.5, 1e-9);

    auto staged = StagingEngine::stage(*kivo, plan, {}, plainCompositor());
    ASSERT_TRUE(staged) << StagingEngine::describe(staged.error()).toStdString();
    auto reframed = ReframeEngine::reframe(
        *kivo, StageSpec(), std::nullopt, plan, { 320, 180 }, QDir(folder).filePath("Fixture.reframe.mp4"), {});
    ASSERT_TRUE(reframed) << ReframeEngine::describe(reframed.error()).toStdString();

    for (const auto& [path, duration] : { std::pair { staged->stagedURL, staged->outputDuration },
             std::pair { reframed->outputURL, reframed->outputDuration } }) {
        SCOPED_TRACE(path.toStdString());
        auto reader = AudioPacketReader::open(path, 0);
        ASSERT_TRUE(reader) << reader.error().message.toStdString();
        std::optional<MediaTime> previous;
        int64_t count = 0;
        double longest = 0;
        MediaTime end;
        while (auto next = (*reader)->next()) {
            if (!*next)
                break;
            const MediaTime at = (*next)->presentationTime;
            if (previous)
                longest = std::max(longest, (at - *previous).seconds());
            previous = at;
            end = at + MediaTime(1024, 48000);
            ++count;
        }
        ASSERT_GT(count, 100);
        EXPECT_LE(longest, 1.5 * 1024 / 48000) << "a hole in the stored sound";
        EXPECT_NEAR(end.seconds(), duration, 0.05);

        // The first speech starts at 0.5 s and the second at raw 5 s, 3.5 s in the output.
        const std::vector<float> heard = soundBackToBack(path);
        const double first = onset(heard, 0);
        const double second = onset(heard, 2.6);
        EXPECT_NEAR(first, 0.5, 0.03);
        EXPECT_NEAR(second - first, 3.0, 0.025);
        EXPECT_NEAR(double(heard.size()) / 48000, duration, 0.06);
    }
}

// One cut and one sped-up stretch: pictures and sound land where the edit says,
// and the raw recording is left exactly as it was.
TEST(StagingEngine, StagesTheEditedKivoBesideTheRecording)
{
    auto kivo = FixtureKivo().make(kivo::test::freshFolder());
    ASSERT_TRUE(kivo) << kivo.error().toStdString();
    const QByteArray rawBefore = digest(kivo->movieURL);

    EditPlan plan;
    plan.cuts = { CutRange { QUuid::createUuid(), 1, 2, std::nullopt } };
    plan.skips = { SkipDecision { { 3, 4 }, false, 2 } };
    std::vector<double> reported;
    std::mutex reportedMutex;
    auto result = StagingEngine::stage(
        *kivo, plan,
        [&](double p) {
            std::lock_guard lock(reportedMutex);
            reported.push_back(p);
        },
        plainCompositor());
    ASSERT_TRUE(result) << StagingEngine::describe(result.error()).toStdString();

    EXPECT_EQ(result->stagedURL, QDir(QFileInfo(kivo->movieURL).path()).filePath("Fixture.staged.mov"));
    EXPECT_EQ(result->plan.cuts.size(), 1u);
    // 6.967 s of recording less the 1 s cut and half of the 1 s sped up.
    const TimeRemap remap(plan.steps(kivo->duration));
    EXPECT_NEAR(result->outputDuration, remap.output(kivo->duration) + 1.0 / 60, 0.04);
    EXPECT_EQ(digest(kivo->movieURL), rawBefore);
    EXPECT_EQ(QDir(QFileInfo(kivo->movieURL).path()).entryList({ "*partial*" }, QDir::Files), QStringList {});
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));

    const Staged staged = readBack(result->stagedURL);
    ASSERT_FALSE(staged.frames.empty());
    for (size_t i = 1; i < staged.frames.size(); ++i)
        ASSERT_GT(staged.frames[i].time, staged.frames[i - 1].time);
    // Which recorded frame shows at an output time: the one at its raw time.
    for (double out : { 0.5, 1.5, 2.25, 3.0, 4.0 }) {
        const auto shown = std::find_if(
            staged.frames.rbegin(), staged.frames.rend(), [&](const auto& f) { return f.seconds <= out + 1e-6; });
        ASSERT_NE(shown, staged.frames.rend());
        const int expected = int(std::lround(remap.input(shown->seconds) * 30));
        EXPECT_NEAR(FixtureKivo::frameNumber(shown->image), expected, 1) << "output " << out;
    }
    // The speech at raw 5...6.5 s plays from 3.5 s; raw 2...3 s (silent) from 1 s. The
    // sound of the sped-up stretch is left out.
    ASSERT_GT(staged.sound.frameCount(), 0);
    EXPECT_GT(level(staged.sound, 3.6, 4.9), 0.15);
    EXPECT_LT(level(staged.sound, 1.1, 1.9), 0.01);
    EXPECT_GT(level(staged.sound, 0.55, 0.95), 0.15);
}

TEST(StagingEngine, WithoutAPlanTheAutomaticEditIsStaged)
{
    auto kivo = FixtureKivo().make(kivo::test::freshFolder());
    ASSERT_TRUE(kivo);
    auto result = StagingEngine::stage(*kivo, std::nullopt, {}, plainCompositor());
    ASSERT_TRUE(result) << StagingEngine::describe(result.error()).toStdString();
    // The pointer rests from 2.2 s to 4.8 s while nothing is said: dead air, and the
    // recording has sound, so it is only suggested (kept at normal speed).
    EXPECT_FALSE(result->plan.skips.empty());
    EXPECT_FALSE(result->plan.zooms.empty()) << "zooms where the fixture clicks";
    EXPECT_TRUE(QFileInfo::exists(result->stagedURL));
}

TEST(StagingEngine, FailuresLeaveNothingBehind)
{
    const QString folder = kivo::test::freshFolder();
    auto kivo = FixtureKivo().make(folder);
    ASSERT_TRUE(kivo);

    struct Case {
        const char* name;
        std::function<std::expected<StagingEngine::Result, StagingEngine::StageFailure>()> run;
        const char* sentence;
    };
    EditPlan everything;
    everything.trimIn = 6.9;
    const Case cases[] = {
        { "an edit that keeps less than 0.2 s",
            [&] { return StagingEngine::stage(*kivo, everything, {}, plainCompositor()); },
            "This edit removes the whole kivo. Move the trim handles or delete a cut, then export again." },
        { "a canvas under 2 pixels",
            [&] {
                return StagingEngine::stage(
                    *kivo, EditPlan(), {}, [](QSize, const EditPlan& plan, const KeystrokeTrack&, const CaptionTrack&) {
                        return StagingEngine::StagingCompositor { QSize(1, 360), plan, false, {} };
                    });
            },
            "The staged kivo could not be written: The requested output frame is empty." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = c.run();
        ASSERT_FALSE(result);
        EXPECT_EQ(StagingEngine::describe(result.error()), c.sentence);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files),
            (QStringList { "Fixture.cursor.json", "Fixture.keys.json", "Fixture.mov" }));
    }

    // A movie with sound and no picture.
    const QString soundOnly = QDir(folder).filePath("Sound.mov");
    ASSERT_EQ(
        kivo::test::runProgram("ffmpeg", { "-v", "error", "-f", "lavfi", "-i", "sine=d=1", "-c:a", "aac", soundOnly }),
        0);
    RawKivo noPicture = *kivo;
    noPicture.movieURL = soundOnly;
    auto result = StagingEngine::stage(noPicture, std::nullopt, {}, plainCompositor());
    ASSERT_FALSE(result);
    EXPECT_EQ(
        StagingEngine::describe(result.error()), "The raw kivo could not be read: No video track in the raw file.");

    RawKivo missing = *kivo;
    missing.movieURL = QDir(folder).filePath("Gone.mov");
    result = StagingEngine::stage(missing, std::nullopt, {}, plainCompositor());
    ASSERT_FALSE(result);
    EXPECT_TRUE(std::holds_alternative<MediaError>(result.error()));
}

TEST(StagingEngine, AnEarlierStagedMovieIsReplacedWhole)
{
    auto kivo = FixtureKivo().make(kivo::test::freshFolder());
    ASSERT_TRUE(kivo);
    const QString staged = platform::files::sidecarPath(kivo->movieURL, "staged.mov");
    kivo::test::put(staged, "an old staged movie");
    QSize canvas;
    auto result = StagingEngine::stage(*kivo, EditPlan(), {}, plainCompositor(&canvas));
    ASSERT_TRUE(result) << StagingEngine::describe(result.error()).toStdString();
    EXPECT_EQ(canvas, QSize(640, 360));
    EXPECT_EQ(readBack(staged).frames.size(), 210u);
    EXPECT_EQ(QDir(QFileInfo(staged).path()).entryList({ "*partial*" }, QDir::Files), QStringList {});
}

namespace
{

// Peak signal-to-noise ratio of two pictures of one size, in decibels.
double psnr(const QImage& a, const QImage& b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const QRgb* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            for (int shift : { 0, 8, 16 }) {
                const double d = double((p[col] >> shift) & 0xFF) - double((q[col] >> shift) & 0xFF);
                sum += d * d;
            }
        }
    }
    const double mse = sum / (3.0 * x.width() * x.height());
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}

} // namespace

// Dressed for real: each staged frame is what the staging compositor draws from the
// recorded frame of its raw time.
TEST(StagingEngine, DressedFramesAreTheCompositorsAtTheirRawTimes)
{
    auto kivo = FixtureKivo().make(kivo::test::freshFolder());
    ASSERT_TRUE(kivo);
    StageSpec spec;
    spec.backdrop = StageSpec::Backdrop::named(StageSpec::Backdrop::Kind::gradient);
    spec.paddingPX = 56;
    spec.cornersPX = 10;
    spec.shadowPercent = 35;
    EditPlan plan;
    plan.cuts = { CutRange { QUuid::createUuid(), 2.5, 3.0, std::nullopt } };
    plan.zooms = { ZoomBlock { QUuid::createUuid(), 0.5, 2.4, 0.7, 0.5, 1.8, ZoomBlock::Origin::mark(), {} } };

    auto result = StagingEngine::stage(*kivo, spec, std::nullopt, plan, {});
    ASSERT_TRUE(result) << StagingEngine::describe(result.error()).toStdString();
    const Staged staged = readBack(result->stagedURL);
    auto raw = MovieReader::open(kivo->movieURL);
    ASSERT_TRUE(raw);
    std::vector<MovieReader::VideoFrame> recorded;
    for (;;) {
        auto f = (*raw)->nextVideoFrame();
        if (!f || !*f)
            break;
        recorded.push_back(std::move(**f));
    }

    const TimeRemap remap(plan.steps(kivo->duration));
    KivoCompositor compositor = StagingEngine::stagingCompositor(
        spec, *kivo, std::nullopt, QSizeF(640, 360), plan, *KeystrokeTrack::read(kivo->movieURL), CaptionTrack {});
    for (double out : { 0.4, 1.5, 2.7, 4.0 }) {
        SCOPED_TRACE(out);
        const auto shown = std::find_if(
            staged.frames.rbegin(), staged.frames.rend(), [&](const auto& f) { return f.seconds <= out + 1e-6; });
        ASSERT_NE(shown, staged.frames.rend());
        const double rawTime = remap.input(shown->seconds);
        const auto source = std::min_element(recorded.begin(), recorded.end(), [&](const auto& a, const auto& b) {
            return std::abs(a.seconds - rawTime) < std::abs(b.seconds - rawTime);
        });
        const QImage expected = compositor.frame(source->seconds, source->image);
        EXPECT_GT(psnr(shown->image, expected), 32) << "raw " << rawTime;
        if (out == 1.5) {
            EXPECT_TRUE(kivo::test::matchesReference(QStringLiteral("staged-fixture-zoomed"), expected));
        }
        if (out == 4.0) {
            EXPECT_TRUE(kivo::test::matchesReference(QStringLiteral("staged-fixture-dressed"), expected));
        }
    }
}
