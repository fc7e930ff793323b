// Where the person speaks: the level windows that stand above the track's own floor and
// rise and fall as speech does, and in a movie only its microphone track, never the
// computer's own sound; a steady tone or hum is no speech.

#include "capture/SpeechSpans.h"

#include "platform/media/MovieWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QImage>

#include <cmath>
#include <limits>
#include <vector>

using platform::media::MediaTime;
using platform::media::MovieWriter;
using Spans = std::vector<VoiceDucking::Span>;

namespace
{

// A level `decibels` of full scale, as RMS on the linear scale.
float at(double decibels)
{
    return float(std::pow(10.0, decibels / 20));
}

// One sound track of a test movie: a 220 Hz tone of `amplitude` in each span, rising
// and falling four times a second as syllables do.
struct Sound {
    int channels = 1;
    Spans loud;
    double amplitude = 0.3;
};

// A still movie of `seconds` with the given sound tracks, in that order.
QString writeMovie(const QString& path, double seconds, const std::vector<Sound>& sounds)
{
    constexpr int kRate = 48000;
    constexpr int kFps = 10;
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    for (const Sound& sound : sounds)
        settings.tracks.push_back(MovieWriter::AudioTrack { kRate, sound.channels, 96000 });
    MovieWriter::VideoTrack video;
    video.width = 64;
    video.height = 64;
    video.framesPerSecond = kFps;
    video.averageBitRate = 200'000;
    settings.tracks.push_back(video);
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer.has_value()) << writer.error().message.toStdString();
    if (!writer)
        return path;
    QImage picture(64, 64, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::darkBlue);
    const int frames = int(std::lround(seconds * kFps));
    std::vector<float> block;
    for (int i = 0; i < frames; ++i) {
        (*writer)->appendVideo(picture, MediaTime(i, kFps));
        const int64_t from = int64_t(i) * kRate / kFps;
        const int64_t to = int64_t(i + 1) * kRate / kFps;
        for (size_t track = 0; track < sounds.size(); ++track) {
            const Sound& sound = sounds[track];
            block.assign(size_t((to - from) * sound.channels), 0.0f);
            for (int64_t s = from; s < to; ++s) {
                const double t = double(s) / kRate;
                for (const auto& span : sound.loud)
                    if (t >= span.start && t < span.end)
                        for (int c = 0; c < sound.channels; ++c)
                            block[size_t((s - from) * sound.channels + c)] = float(sound.amplitude
                                * std::pow(std::sin(M_PI * 4 * (t - span.start)), 2) * std::sin(2 * M_PI * 220 * t));
            }
            (*writer)->appendAudio(int(track), block.data(), int(to - from), MediaTime(from, kRate));
        }
    }
    const auto finished = (*writer)->finish();
    EXPECT_TRUE(finished.has_value()) << finished.error().message.toStdString();
    return path;
}

// Spans equal within `slack` seconds at both ends.
::testing::AssertionResult near(const Spans& got, const Spans& want, double slack)
{
    bool same = got.size() == want.size();
    for (size_t i = 0; same && i < got.size(); ++i)
        same = std::abs(got[i].start - want[i].start) <= slack && std::abs(got[i].end - want[i].end) <= slack;
    if (same)
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "got";
    for (const auto& s : got)
        failure << " [" << s.start << ", " << s.end << "]";
    return failure;
}

} // namespace

TEST(SpeechSpans, LevelsThatRiseAboveTheFloorAndChangeMakeSpans)
{
    const float loud = at(-20);
    const float hum = at(-33);
    const auto repeated = [](std::initializer_list<std::pair<int, float>> runs) {
        std::vector<float> levels;
        for (const auto& [n, level] : runs)
            levels.insert(levels.end(), size_t(n), level);
        return levels;
    };
    // Syllables over a hum: 0.1 s loud, 0.1 s of the hum alone, ten times.
    std::vector<float> syllables = repeated({ { 100, hum } });
    for (int i = 0; i < 10; ++i) {
        const auto syllable = repeated({ { 5, at(-15) }, { 5, hum } });
        syllables.insert(syllables.end(), syllable.begin(), syllable.end());
    }
    const auto after = repeated({ { 100, hum } });
    syllables.insert(syllables.end(), after.begin(), after.end());
    const float floor = at(SpeechSpans::kFloorDecibels);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double w = SpeechSpans::kWindowSeconds;
    struct Case {
        const char* what;
        std::vector<float> levels;
        Spans spans;
    };
    const Case cases[] = {
        { "no sound", {}, {} },
        { "silence and a hum below the floor", { 0, at(-60), at(-51), 0 }, {} },
        { "the floor itself is silence", { floor, floor }, {} },
        { "just above the floor", { 0, at(-49) }, { { w, 2 * w } } },
        { "not a number is silence", { nan, loud, nan }, { { w, 2 * w } } },
        // 14 quiet windows are 0.28 s: a pause between words.
        { "a pause between words", { loud, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, loud }, { { 0, 16 * w } } },
        // 15 are 0.3 s: two sentences.
        { "a pause between sentences", { loud, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, loud },
            { { 0, w }, { 16 * w, 17 * w } } },
        { "a steady hum well above silence", repeated({ { 300, hum } }), {} },
        { "a hum that sets in midway", repeated({ { 100, 0 }, { 200, hum } }), {} },
        { "a hum that stops midway", repeated({ { 200, hum }, { 100, 0 } }), {} },
        { "a tone held for a second between silences", repeated({ { 50, 0 }, { 50, loud }, { 50, 0 } }), {} },
        { "syllables over a hum", syllables, { { 100 * w, 195 * w } } },
        { "syllables too faint over the hum",
            repeated({ { 100, hum }, { 5, at(-30) }, { 5, hum }, { 5, at(-30) }, { 100, hum } }), {} },
    };
    for (const Case& c : cases)
        EXPECT_TRUE(near(SpeechSpans::fromLevels(c.levels), c.spans, 1e-9)) << c.what;
    EXPECT_TRUE(SpeechSpans::fromLevels({ loud }, 0).empty());
    EXPECT_TRUE(SpeechSpans::fromLevels({ loud }, std::numeric_limits<double>::infinity()).empty());
}

TEST(SpeechSpans, OnlyTheMicrophoneTrackIsTheVoice)
{
    const QString folder = kivo::test::freshFolder();
    const Spans voice { { 0.5, 2.0 }, { 4.0, 5.5 } };
    const Spans music { { 2.5, 3.5 }, { 6.0, 7.0 } };
    struct Case {
        const char* what;
        std::vector<Sound> sounds;
        Spans spans;
    };
    const Case cases[] = {
        { "microphone and system sound", { { 1, voice }, { 2, music } }, voice },
        { "the computer's sound alone", { { 2, music } }, {} },
        { "no sound at all", {}, {} },
        { "a microphone that only hums", { { 1, voice, 0.002 }, { 2, music } }, {} },
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString movie = writeMovie(folder + QStringLiteral("/%1.mov").arg(++n), 8, c.sounds);
        // AAC's frames smear a tone's edges by a few hundredths of a second.
        EXPECT_TRUE(near(SpeechSpans::read(movie), c.spans, 0.05)) << c.what;
    }
    EXPECT_TRUE(SpeechSpans::read(folder + "/none.mov").empty());
    kivo::test::put(folder + "/garbage.mov", "not a movie");
    EXPECT_TRUE(SpeechSpans::read(folder + "/garbage.mov").empty());
}

namespace
{

// A still movie of `seconds` whose microphone (its one mono track) is `graph`'s [mic]:
// an FFmpeg filter graph over [1] a steady 440 Hz tone at -33 dBFS (RMS) and [2] `words`.
QString micMovie(const QString& path, const QString& words, const QString& graph, double seconds = 10)
{
    // The source's sine has an amplitude of 1/8: an RMS of 1/8/sqrt(2).
    const double toneGain = std::pow(10.0, -33.0 / 20) * std::sqrt(2.0) * 8;
    QString filters = graph;
    filters.replace(QStringLiteral("TONE"), QStringLiteral("[1:a]volume=%1").arg(toneGain, 0, 'f', 6));
    filters.replace(QStringLiteral("WORDS"), QStringLiteral("[2:a]aresample=48000,adelay=3000:all=1,apad"));
    EXPECT_EQ(kivo::test::runProgram("ffmpeg",
                  { "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=gray:s=64x64:r=10", "-f", "lavfi", "-i",
                      "sine=f=440:r=48000", "-i", words, "-filter_complex", filters, "-map", "0:v", "-map", "[mic]",
                      "-t", QString::number(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-ac",
                      "1", "-ar", "48000", path }),
        0)
        << filters.toStdString();
    return path;
}

// Whether every stretch of `words` lies where the automatic edit counts the person as
// busy: inside a span of `spans` widened by its 0.3 s either side.
bool covered(const Spans& words, const Spans& spans)
{
    for (const auto& word : words) {
        double reached = word.start;
        for (const auto& span : spans)
            if (span.start - 0.3 <= reached && span.end + 0.3 > reached)
                reached = span.end + 0.3;
        if (reached < word.end)
            return false;
    }
    return true;
}

std::string said(const Spans& spans)
{
    std::string text;
    for (const auto& s : spans)
        text += " [" + std::to_string(s.start) + ", " + std::to_string(s.end) + "]";
    return text.empty() ? " none" : text;
}

} // namespace

TEST(SpeechSpans, ASteadyToneIsNoSpeechAndWordsSaidOverItAre)
{
    const QString folder = kivo::test::freshFolder();
    const QString words = folder + QStringLiteral("/words.wav");
    ASSERT_EQ(kivo::test::runProgram(
                  "espeak-ng", { "-w", words, "Here is the chart of this quarter. Sales went up in every region." }),
        0);

    EXPECT_EQ(said(SpeechSpans::read(micMovie(folder + "/tone.mov", words, "TONE[mic]"))), " none");
    EXPECT_EQ(
        said(SpeechSpans::read(micMovie(folder + "/silence.mov", words, "anullsrc=r=48000:cl=mono[mic]"))), " none");

    // The words said into a quiet room, from 3 s on.
    const Spans alone = SpeechSpans::read(micMovie(folder + "/words.mov", words, "WORDS[mic]"));
    ASSERT_FALSE(alone.empty());
    EXPECT_NEAR(alone.front().start, 3.0, 0.1) << said(alone);
    EXPECT_GT(alone.back().end, 5.0) << said(alone);

    // The same words said over the tone: the tone's stretches before and after them are
    // no speech, and the words are all covered.
    const Spans over = SpeechSpans::read(
        micMovie(folder + "/over.mov", words, "TONE[t];WORDS[w];[t][w]amix=inputs=2:normalize=0[mic]"));
    ASSERT_FALSE(over.empty());
    EXPECT_GE(over.front().start, alone.front().start - 0.05) << said(over);
    EXPECT_LE(over.back().end, alone.back().end + 0.05) << said(over);
    EXPECT_TRUE(covered(alone, over)) << "words" << said(alone) << "; over the tone" << said(over);
}
