#include "captions/CaptionAudio.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

using kivo::test::freshFolder;
using kivo::test::runProgram;

namespace
{

// Where the sound first rises above a whisper, in seconds; -1 for never.
double firstSound(const std::vector<float>& samples, size_t from = 0)
{
    for (size_t i = from; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > 0.05f)
            return double(i) / CaptionAudio::kSampleRate;
    }
    return -1;
}

double loudness(const std::vector<float>& samples, double from, double to)
{
    double sum = 0;
    const size_t a = size_t(from * CaptionAudio::kSampleRate), b = size_t(to * CaptionAudio::kSampleRate);
    for (size_t i = a; i < b && i < samples.size(); ++i)
        sum += samples[i] * samples[i];
    return std::sqrt(sum / double(b - a));
}

// Runs ffmpeg quietly over arguments separated by single spaces.
int ffmpeg(const QString& args)
{
    return runProgram("ffmpeg", QStringList { "-v", "error", "-y" } + args.split(' '));
}

} // namespace

TEST(CaptionAudio, LostSoundBuffersLeaveSilenceSoLaterSoundKeepsItsTime)
{
    // A second of silence, then a tone; five AAC packets of the silence (about 107 ms)
    // are lost on the way into the movie.
    const QString folder = freshFolder();
    const QString whole = folder + "/whole.mov", damaged = folder + "/damaged.mov";
    ASSERT_EQ(ffmpeg("-f lavfi -i anullsrc=r=48000:cl=mono:d=1 -f lavfi -i sine=f=440:r=48000:d=0.5 "
                     "-filter_complex [0:a][1:a]concat=n=2:v=0:a=1[a] -map [a] -c:a aac "
                  + whole),
        0);
    ASSERT_EQ(ffmpeg("-i " + whole + " -c copy -bsf:a noise=drop=between(n\\,10\\,14) " + damaged), 0);
    for (const QString& movie : { whole, damaged }) {
        const auto samples = CaptionAudio::monoSamples(movie);
        ASSERT_TRUE(samples) << samples.error().description().toStdString();
        EXPECT_NEAR(firstSound(*samples), 1.0, 0.01) << movie.toStdString();
        EXPECT_NEAR(double(samples->size()) / CaptionAudio::kSampleRate, 1.5, 0.05) << movie.toStdString();
    }
}

TEST(CaptionAudio, EveryTrackMixedIntoOneChannel)
{
    // A microphone speaking in the first second and system audio in the second.
    const QString movie = freshFolder() + "/two.mov";
    ASSERT_EQ(ffmpeg("-f lavfi -i color=c=gray:s=64x64:r=10:d=2 "
                     "-f lavfi -i aevalsrc=0.4*sin(2*PI*440*t)*lt(t\\,1):s=48000:d=2 "
                     "-f lavfi -i aevalsrc=0.4*sin(2*PI*660*t)*gte(t\\,1)|0.4*sin(2*PI*660*t)*gte(t\\,1):s=44100:d=2 "
                     "-map 0:v -map 1:a -map 2:a -c:v libx264 -preset ultrafast -c:a aac "
                  + movie),
        0);
    const auto samples = CaptionAudio::monoSamples(movie);
    ASSERT_TRUE(samples) << samples.error().description().toStdString();
    EXPECT_NEAR(double(samples->size()) / CaptionAudio::kSampleRate, 2.0, 0.05);
    EXPECT_GT(loudness(*samples, 0.1, 0.9), 0.2);
    EXPECT_GT(loudness(*samples, 1.1, 1.9), 0.2);

    platform::tasks::Cancellation cancelled;
    cancelled.cancel();
    const auto stopped = CaptionAudio::monoSamples(movie, &cancelled);
    ASSERT_FALSE(stopped);
    EXPECT_TRUE(stopped.error().isTaskCancelled());
}

// A damaged sound track gives the captions a bounded amount of sound: a rate of 1 Hz
// is refused, and a damaged time scale gives the sound the track decodes to (188
// frames of 1024 samples at 48 kHz), not hours of silence.
TEST(CaptionAudio, DamagedSoundIsRefusedOrBounded)
{
    const QString fixtures = QDir(kivo::test::sourceDir()).filePath("tests/platform/media/fixtures/");
    const auto oneHertz = CaptionAudio::monoSamples(fixtures + "mp4a-rate-1hz.mov");
    ASSERT_FALSE(oneHertz) << oneHertz->size() << " samples";
    EXPECT_TRUE(oneHertz.error().description().contains("no usable format"))
        << oneHertz.error().description().toStdString();

    constexpr double kDecoded = 188 * 1024 / 48000.0;
    const auto rescaled = CaptionAudio::monoSamples(fixtures + "mdhd-audio-timescale-18.mov");
    ASSERT_TRUE(rescaled) << rescaled.error().description().toStdString();
    const double seconds = double(rescaled->size()) / CaptionAudio::kSampleRate;
    EXPECT_NEAR(seconds, kDecoded, 0.01);
}
