// Where the person speaks: the level windows above the silence floor, and in a movie
// only its microphone track, never the computer's own sound.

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

// One sound track of a test movie: a 220 Hz tone of `amplitude` in each span.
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
                            block[size_t((s - from) * sound.channels + c)]
                                = float(sound.amplitude * std::sin(2 * M_PI * 220 * t));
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

TEST(SpeechSpans, LevelsAboveTheSilenceFloorMakeSpans)
{
    const float loud = at(-20);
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
