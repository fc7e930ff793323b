// The export's sound: where the kivo's sound and the voiceovers land, how they are mixed,
// and sound files read through the movie layer.

#include "platform/media/MediaTestSupport.h"
#include "platform/media/MovieWriter.h"
#include "share/ShareAudioMixer.h"
#include "share/ShareAudioPlan.h"
#include "support/TestSupport.h"

#include <cmath>
#include <limits>

namespace
{

using platform::media::MediaTime;
using platform::media::MovieWriter;
using Piece = ShareAudioPlan::Piece;
using Voice = ShareAudioPlan::Voice;
using VoiceInput = ShareAudioPlan::VoiceInput;

constexpr double kRate = 48000;
constexpr int64_t k = 48000; // frames in a second

KivoClip clip(double start, double end)
{
    return KivoClip { QUuid::createUuid(), start, end };
}

TEST(ShareAudioPlan, UnusableInputGivesAnEmptyPlan)
{
    const double bad[] = { 0, -1, std::nan(""), std::numeric_limits<double>::infinity() };
    for (double duration : bad) {
        const ShareAudioPlan plan(EditPlan {}, duration, { VoiceInput { 0, 1, 0.3 } }, true, kRate);
        EXPECT_TRUE(plan.pieces.empty() && plan.voices.empty() && plan.totalFrames == 0) << duration;
        EXPECT_EQ(plan.sampleRate, kRate);
    }
    const ShareAudioPlan noRate(EditPlan {}, 10, {}, true, 0);
    EXPECT_EQ(noRate.totalFrames, 0);
    EXPECT_EQ(noRate.sampleRate, 0);

    EditPlan nothingKept;
    nothingKept.clips = std::vector<KivoClip> {};
    const ShareAudioPlan empty(nothingKept, 10, { VoiceInput { 0, 1, 0.3 } }, true, kRate);
    EXPECT_TRUE(empty.pieces.empty() && empty.voices.empty() && empty.totalFrames == 0);
}

TEST(ShareAudioPlan, KivoSoundPlaysOnlyAtNormalSpeed)
{
    struct Case {
        const char* name;
        EditPlan plan;
        std::vector<Piece> pieces;
        int64_t total;
    };
    EditPlan trimmed;
    trimmed.trimIn = 1;
    trimmed.trimOut = 9;
    EditPlan middleSkip;
    middleSkip.skips = { SkipDecision { IdleSpan { 2, 6 }, false, 4 } };
    EditPlan skipOverClipStart;
    skipOverClipStart.clips = std::vector<KivoClip> { clip(3, 8) };
    skipOverClipStart.skips = { SkipDecision { IdleSpan { 2, 4 }, false, 4 } };
    EditPlan overlapping;
    overlapping.skips = { SkipDecision { IdleSpan { 2, 5 }, false, 4 }, SkipDecision { IdleSpan { 4, 6 }, false, 4 } };
    EditPlan reordered;
    reordered.clips = std::vector<KivoClip> { clip(5, 8), clip(0, 2) };
    EditPlan touching; // the first clip's rounded length reaches one frame into the second
    touching.clips = std::vector<KivoClip> { clip(0.00001, 1.00002), clip(2, 3) };

    const Case cases[] = {
        { "trim", trimmed, { { k, 0, 8 * k } }, 8 * k },
        { "skip in the middle", middleSkip, { { 0, 0, 2 * k }, { 6 * k, 3 * k, 4 * k } }, 7 * k },
        { "skip over a clip's start", skipOverClipStart, { { 4 * k, 12000, 4 * k } }, 4 * k + 12000 },
        { "overlapping skips", overlapping, { { 0, 0, 2 * k }, { 6 * k, 3 * k, 4 * k } }, 7 * k },
        { "reordered clips", reordered, { { 5 * k, 0, 3 * k }, { 0, 3 * k, 2 * k } }, 5 * k },
        { "clips touching by a frame", touching, { { 0, 0, k + 1 }, { 2 * k + 1, k + 1, k - 1 } }, 2 * k },
    };
    for (const Case& c : cases) {
        const ShareAudioPlan plan(c.plan, 10, {}, true, kRate);
        EXPECT_EQ(plan.pieces, c.pieces) << c.name;
        EXPECT_EQ(plan.totalFrames, c.total) << c.name;
        const ShareAudioPlan silent(c.plan, 10, {}, false, kRate);
        EXPECT_TRUE(silent.pieces.empty()) << c.name;
    }
}

TEST(ShareAudioPlan, VoicesLandAtTheirRawStart)
{
    EditPlan plan;
    plan.trimIn = 2;
    plan.trimOut = 8;
    const std::vector<VoiceInput> inputs = {
        { 1, 1, 0.5 }, // starts in the trimmed head
        { -1, 1, 0.5 }, // negative start: left out
        { 4, 0, 0.5 }, // no length: left out
        { 7, 5, std::nan("") }, // runs past the end
        { 3, 1, 1.5 },
        { 3, 1, -0.2 },
    };
    const ShareAudioPlan audio(plan, 10, inputs, true, kRate);
    const std::vector<Voice> voices = {
        { 0, 0, k, 0.5f },
        { 3, 5 * k, k, 0.3f },
        { 4, k, k, 1.0f },
        { 5, k, k, 0.0f },
    };
    EXPECT_EQ(audio.voices, voices);
}

TEST(ShareAudioPlan, ARampWidensEachVoice)
{
    ShareAudioPlan plan;
    plan.totalFrames = 1000000;
    plan.voices = { Voice { 0, 100000, 1000, 0.3f } };
    EXPECT_EQ(plan.rampFrames(), 7200);
    EXPECT_FALSE(plan.touchesAVoice(0, 92800));
    EXPECT_TRUE(plan.touchesAVoice(0, 92801));
    EXPECT_TRUE(plan.touchesAVoice(108199, 200000));
    EXPECT_FALSE(plan.touchesAVoice(108200, 200000));
    plan.voices.clear();
    EXPECT_FALSE(plan.touchesAVoice(0, 1000000));
}

// Stereo sound whose both sides hold `value(frame)`.
std::vector<float> sound(int64_t frames, const std::function<float(int64_t)>& value)
{
    std::vector<float> out(size_t(2 * frames));
    for (int64_t i = 0; i < frames; ++i)
        out[size_t(2 * i)] = out[size_t(2 * i + 1)] = value(i);
    return out;
}

// Every frame of a plan, mixed in chunks of `chunk`.
std::vector<float> mixAll(ShareAudioMixer& mixer, int64_t chunk)
{
    std::vector<float> all;
    while (auto next = mixer.next(chunk)) {
        EXPECT_EQ(next->start, int64_t(all.size() / 2));
        all.insert(all.end(), next->samples.begin(), next->samples.end());
    }
    return all;
}

TEST(ShareAudioMixer, LowersTheKivoSoundUnderVoicesWithRamps)
{
    ShareAudioPlan plan;
    plan.totalFrames = 40000;
    plan.pieces = { Piece { 0, 0, 40000 } };
    plan.voices = { Voice { 0, 10000, 1000, 0.2f }, Voice { 1, 10500, 1000, 0.5f }, Voice { 2, 30000, 500, 0.6f } };
    ArrayPCMSource kivo(sound(40000, [](int64_t) { return 0.5f; }));
    ArrayPCMSource first(sound(1000, [](int64_t) { return 0.1f; }));
    ArrayPCMSource second(sound(1000, [](int64_t) { return 0.2f; }));
    // Voice 2 has no source: it is silent, yet the kivo's sound is lowered under it.
    ShareAudioMixer mixer(plan, &kivo, { { 0, &first }, { 1, &second } });
    const std::vector<float> out = mixAll(mixer, 4800);
    ASSERT_EQ(out.size(), size_t(80000));

    const float r = 7200;
    const struct {
        int64_t frame;
        float value;
    } expected[] = {
        { 2799, 0.5f }, // before every ramp
        { 2800, 0.5f }, // a ramp's first frame is still at full level
        { 9999, 0.5f * (0.2f + (1 / r) * 0.8f) },
        { 10000, 0.5f * 0.2f + 0.1f },
        { 10600, 0.5f * 0.2f + 0.1f + 0.2f }, // both voices: the lower level wins, the voices add
        { 11200, 0.5f * (0.2f + (200 / r) * 0.8f) + 0.2f },
        { 30000, 0.5f * 0.6f },
        { 30500 + 7199, 0.5f * (0.6f + (7199 / r) * 0.4f) },
        { 39999, 0.5f },
    };
    for (const auto& e : expected) {
        EXPECT_NEAR(out[size_t(2 * e.frame)], e.value, 1e-6) << e.frame;
        EXPECT_EQ(out[size_t(2 * e.frame)], out[size_t(2 * e.frame + 1)]) << e.frame;
    }
}

TEST(ShareAudioMixer, ChunksWalkThePlanOnce)
{
    ShareAudioPlan plan;
    plan.totalFrames = 10;
    plan.pieces = { Piece { 100, 4, 6 } }; // begins mid-chunk, reads from raw frame 100
    ArrayPCMSource kivo(sound(200, [](int64_t i) { return float(i) / 1000; }));
    ShareAudioMixer mixer(plan, &kivo, {});

    auto one = mixer.next(0);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->samples.size(), size_t(2));
    auto two = mixer.next(-5);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->start, 1);
    auto rest = mixer.next(4);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->samples, (std::vector<float> { 0, 0, 0, 0, 0.100f, 0.100f, 0.101f, 0.101f }));
    auto last = mixer.next(4800);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->start, 6);
    EXPECT_EQ(last->samples.size(), size_t(8)); // ends exactly at the plan's end
    EXPECT_FLOAT_EQ(last->samples[0], 0.102f); // the piece goes on from the right raw frame
    EXPECT_EQ(mixer.framesMixed(), 10);
    EXPECT_FALSE(mixer.next(4800));

    ShareAudioMixer nothing(ShareAudioPlan {}, &kivo, {});
    EXPECT_FALSE(nothing.next(4800));
}

TEST(ShareAudioMixer, ClipsAndSilencesWhatIsOutOfRange)
{
    ShareAudioPlan plan;
    plan.totalFrames = 4;
    plan.pieces = { Piece { 0, 0, 4 } };
    plan.voices = { Voice { 0, 0, 4, 1.0f } };
    ArrayPCMSource kivo({ 0.9f, -0.9f, 2.0f, -2.0f, std::nanf(""), 0.5f, 0.1f, 0.1f });
    ArrayPCMSource voice(sound(4, [](int64_t) { return 0.9f; }));
    ShareAudioMixer mixer(plan, &kivo, { { 0, &voice } });
    auto chunk = mixer.next(4800);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->samples, (std::vector<float> { 1.0f, 0.0f, 1.0f, -1.0f, 0.0f, 1.0f, 1.0f, 1.0f }));

    // Without a kivo source, only the voices sound.
    ShareAudioMixer voicesOnly(plan, nullptr, { { 0, &voice } });
    EXPECT_EQ(voicesOnly.next(2)->samples, (std::vector<float> { 0.9f, 0.9f, 0.9f, 0.9f }));

    EXPECT_EQ(ArrayPCMSource({ 1, 2, 3, 4 }).read(-1, 2), (std::vector<float> { 0, 0, 0, 0 }));
    EXPECT_EQ(ArrayPCMSource({ 1, 2, 3, 4 }).read(1, 2), (std::vector<float> { 3, 4, 0, 0 }));
    EXPECT_TRUE(ArrayPCMSource({ 1, 2 }).read(0, 0).empty());
}

TEST(ShareAudioMixer, SampleBuffersHoldWholeFrames)
{
    EXPECT_FALSE(ShareAudioMixer::sampleBuffer({ 0.5f }, 0, kRate));
    auto buffer = ShareAudioMixer::sampleBuffer(std::vector<float>(9, 0.25f), 96000, kRate);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->frames, 4);
    EXPECT_EQ(buffer->samples.size(), size_t(8));
    EXPECT_EQ(buffer->presentationTime, MediaTime(2, 1));
}

// A movie with `seconds` of stereo AAC whose level steps up every second (0.1, 0.2, ...),
// and a small picture; or with no sound at all.
QString soundMovie(const QString& name, int seconds, bool withSound = true)
{
    const QString path = kivo::test::freshFolder(name) + "/" + name + ".mov";
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.sessionStart = MediaTime::zero();
    settings.tracks.push_back(MovieWriter::VideoTrack { 32, 32, 10 });
    if (withSound)
        settings.tracks.push_back(MovieWriter::AudioTrack { 48000, 2, 128000 });
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer) << (writer ? "" : writer.error().message.toStdString());
    if (!writer)
        return path;
    for (int f = 0; f < seconds * 10; ++f)
        (*writer)->appendVideo(media_test::numberedFrame(f, QSize(32, 32)), MediaTime(f, 10));
    if (withSound) {
        for (int64_t at = 0; at < seconds * k; at += 4800) {
            const double level = 0.1 * double(at / k + 1);
            const auto block = media_test::tone(at, 4800, 2, 440, level);
            (*writer)->appendAudio(0, block.data(), 4800, MediaTime(at, 48000));
        }
    }
    EXPECT_TRUE((*writer)->finish());
    return path;
}

double rmsOf(const std::vector<float>& samples)
{
    return media_test::rms(samples, 2, 48000, 0, 0, double(samples.size() / 2) / 48000);
}

TEST(AssetPCMSource, ReadsARealMovieForwardAndSeeksWhenItMust)
{
    const QString movie = soundMovie("levels", 12);
    auto source = AssetPCMSource::open(movie, QStringLiteral("The kivo's sound"));
    ASSERT_TRUE(source);
    const double amplitude = std::sqrt(0.5); // a sine's RMS per unit of level
    const auto levelAt = [&](int64_t frame) { return rmsOf(source->read(frame, 4800)) / amplitude; };

    EXPECT_NEAR(levelAt(k / 4), 0.1, 0.01);
    EXPECT_NEAR(levelAt(2 * k + k / 4), 0.3, 0.01);
    EXPECT_EQ(source->reopenCount(), 0); // forward, within reach: decoded through
    EXPECT_NEAR(levelAt(k / 2), 0.1, 0.01); // behind the window: reopened there
    EXPECT_EQ(source->reopenCount(), 1);
    EXPECT_EQ(source->bufferStartFrame(), k / 2);
    // Exactly the far-seek distance past the decoded data still decodes forward...
    const int64_t decodedEnd = source->bufferedEndFrame();
    EXPECT_NEAR(levelAt(decodedEnd + AssetPCMSource::kSeekAheadFrames), 0.8, 0.01);
    EXPECT_EQ(source->reopenCount(), 1);
    // ...one frame more reopens.
    const int64_t farther = source->bufferedEndFrame() + AssetPCMSource::kSeekAheadFrames + 1;
    EXPECT_EQ(source->read(farther, 100), std::vector<float>(200, 0.0f));
    EXPECT_EQ(source->reopenCount(), 2);

    // Past the end: silence, no failure.
    const std::vector<float> after = source->read(20 * k, 100);
    EXPECT_EQ(after, std::vector<float>(200, 0.0f));
}

TEST(AssetPCMSource, DecodedBlocksFillGapsAndDropOverlaps)
{
    const QString movie = soundMovie("blocks", 1);
    auto source = AssetPCMSource::open(movie, QStringLiteral("The kivo's sound"));
    ASSERT_TRUE(source);
    std::vector<float> ones(40, 1.0f);
    ones[4] = std::nanf("");
    ones[7] = std::numeric_limits<float>::infinity();
    (void)source->read(0, 1);
    const int64_t end = source->bufferedEndFrame(); // the whole file is decoded with the first block
    source->appendBlock(ones.data(), 20, end + 10); // 10 frames late
    std::vector<float> got = source->read(end, 30);
    EXPECT_EQ(std::vector<float>(got.begin(), got.begin() + 20), std::vector<float>(20, 0.0f));
    EXPECT_EQ(got[20], 1.0f);
    EXPECT_EQ(got[24], 0.0f); // NaN became silence
    EXPECT_EQ(got[27], 0.0f); // so did infinity
    const std::vector<float> halves(40, 0.5f);
    source->appendBlock(halves.data(), 20, end + 20); // overlaps the last 10 frames held
    got = source->read(end + 10, 30);
    std::vector<float> expected(60, 1.0f);
    expected[4] = expected[7] = 0.0f; // the first block as it was kept
    std::fill(expected.begin() + 40, expected.end(), 0.5f); // only the new block's tail
    EXPECT_EQ(got, expected);
}

TEST(AssetPCMSource, FilesWithoutSoundAndUnreadableFiles)
{
    EXPECT_EQ(AssetPCMSource::open(soundMovie("silent", 1, false), QStringLiteral("The kivo's sound")), nullptr);

    const QString folder = kivo::test::freshFolder("bad");
    try {
        AssetPCMSource::open(folder + "/missing.caf", QStringLiteral("Voiceover 2"));
        FAIL() << "a missing file opened";
    } catch (const ShareAudioError& error) {
        EXPECT_TRUE(error.sentence().startsWith("Voiceover 2 could not be read ("));
        EXPECT_TRUE(error.sentence().endsWith("). Check the file is still in the kivo's folder, then share again."));
    }
    EXPECT_EQ(ShareAudioError::cannotDecode("Voiceover 1").sentence(),
        "Voiceover 1 has sound Kivo cannot decode. Record it again, or share it as the original kivo.");
    EXPECT_EQ(ShareAudioError::notOpened("A", "x").sentence(),
        "A could not be opened (x). Share again; if it keeps happening, the file may be damaged.");
    EXPECT_EQ(ShareAudioError::notStarted("A", "").sentence(),
        "A could not be read: unknown error. Share again in a moment.");
    EXPECT_EQ(ShareAudioError::stoppedPartWay("A", "x").sentence(),
        "A stopped reading part way (x). Nothing was saved. Share again; if it keeps happening, the file may be "
        "damaged.");
}

TEST(AssetPCMSource, ReadsAVoiceoverFile)
{
    // A voiceover as the recorder keeps it: CAF, 16-bit PCM, mono, 48 kHz.
    const QString caf = kivo::test::freshFolder("voice") + "/voice.caf";
    ASSERT_EQ(kivo::test::runProgram("ffmpeg",
                  { "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-af",
                      "volume=0.5", "-ac", "1", "-c:a", "pcm_s16le", caf }),
        0);
    auto source = AssetPCMSource::open(caf, QStringLiteral("Voiceover 1"));
    ASSERT_TRUE(source);
    const std::vector<float> samples = source->read(12000, 24000);
    // Mono fills both sides at its full level.
    EXPECT_NEAR(rmsOf(samples), 0.0625 / std::sqrt(2.0), 0.003); // lavfi's sine is at 1/8, halved
    EXPECT_EQ(samples[0], samples[1]);
}

} // namespace
