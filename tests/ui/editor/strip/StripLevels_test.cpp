// The level envelopes under the film: read from real sound files written here, with
// the bar heights the lip draws from them.

#include "platform/media/MovieWriter.h"
#include "ui/editor/strip/StripLevels.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using kivo::test::kEventCeiling;
using namespace Surfaces;

namespace
{

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kFloatNaN = std::numeric_limits<float>::quiet_NaN();

// A mono WAV file of 32-bit float samples.
bool writeWav(const QString& path, int rate, const std::vector<float>& samples)
{
    QByteArray data;
    const auto u32 = [&](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        data.append(b, 4);
    };
    const auto u16 = [&](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        data.append(b, 2);
    };
    const quint32 bytes = quint32(samples.size() * 4);
    data.append("RIFF");
    u32(36 + bytes);
    data.append("WAVEfmt ");
    u32(16);
    u16(3); // IEEE float
    u16(1);
    u32(quint32(rate));
    u32(quint32(rate * 4));
    u16(4);
    u16(32);
    data.append("data");
    u32(bytes);
    data.append(reinterpret_cast<const char*>(samples.data()), qsizetype(bytes));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// `seconds` of a sine at `amplitude`; 500 Hz fits whole cycles into every 20 ms window.
std::vector<float> sine(int rate, double seconds, double amplitude, double hz = 500)
{
    std::vector<float> out(size_t(std::llround(rate * seconds)));
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = float(amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / rate));
    return out;
}

// A 2 s movie with two sound tracks of the same 500 Hz tone at 0.3: the first sounds all
// along, the second only in the second half.
QString twoTrackMovie(const QString& folder)
{
    using namespace platform::media;
    const QString path = QDir(folder).filePath(QStringLiteral("Two.mov"));
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    MovieWriter::VideoTrack video;
    video.width = 64;
    video.height = 64;
    video.averageBitRate = 200'000;
    settings.tracks.push_back(video);
    settings.tracks.push_back(MovieWriter::AudioTrack { 48000, 1, 192000 });
    settings.tracks.push_back(MovieWriter::AudioTrack { 48000, 1, 192000 });
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer.has_value());
    if (!writer)
        return path;
    const std::vector<float> tone = sine(48000, 2.0, 0.3);
    std::vector<float> late = tone;
    std::fill(late.begin(), late.begin() + 48000, 0.0f);
    QImage frame(64, 64, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::darkGray);
    for (int i = 0; i < 60; ++i) {
        (*writer)->appendVideo(frame, MediaTime(i, 30));
        const int from = i * 1600;
        (*writer)->appendAudio(0, tone.data() + from, 1600, MediaTime(from, 48000));
        (*writer)->appendAudio(1, late.data() + from, 1600, MediaTime(from, 48000));
    }
    EXPECT_TRUE((*writer)->finish().has_value());
    return path;
}

} // namespace

TEST(StripLevels, TracksAreSummedByTimeChunkAfterChunk)
{
    const QString movie = twoTrackMovie(kivo::test::freshFolder(QStringLiteral("levels-two")));
    // Whole, and in chunks shorter than the movie: the same envelope, give or take the
    // resampler's settling at each chunk's start.
    for (double chunk : { StripLevels::kSumChunkSeconds, 0.5 }) {
        const std::vector<float> envelope = StripLevels::envelope(movie, nullptr, chunk);
        ASSERT_GE(envelope.size(), 99u) << chunk;
        ASSERT_LE(envelope.size(), 101u) << chunk;
        const double one = 0.3 / std::sqrt(2.0);
        // The sum of the two tones in step, not the loudness of either alone.
        for (size_t i : { 10, 20, 40, 60, 80, 90 })
            EXPECT_NEAR(envelope[i], i < 50 ? one : 2 * one, 0.02) << chunk << " window " << i;
    }
}

TEST(StripLevels, AOneSecondSineGivesFiftyValuesAtItsRms)
{
    const QString folder = kivo::test::freshFolder(QStringLiteral("levels"));
    const QString path = QDir(folder).filePath(QStringLiteral("sine.wav"));
    ASSERT_TRUE(writeWav(path, 48000, sine(48000, 1.0, 0.5)));
    const std::vector<float> envelope = StripLevels::envelope(path);
    ASSERT_EQ(envelope.size(), 50u);
    // The resampler settles within the first window and rings out in the last.
    for (size_t i = 1; i + 1 < envelope.size(); ++i)
        EXPECT_NEAR(envelope[i], 0.5 / std::sqrt(2.0), 0.005) << i;
}

TEST(StripLevels, NonFiniteSamplesAreLeftOutOfTheWindows)
{
    // At the envelope's own rate the samples reach the windows as written.
    const QString folder = kivo::test::freshFolder(QStringLiteral("levels-nan"));
    const QString path = QDir(folder).filePath(QStringLiteral("sine-nan.wav"));
    std::vector<float> samples = sine(12000, 1.0, 0.5);
    // 120 NaNs in the middle of a window: the windows after them move 120 samples later.
    samples.insert(samples.begin() + 6120, 120, kFloatNaN);
    ASSERT_TRUE(writeWav(path, 12000, samples));
    const std::vector<float> envelope = StripLevels::envelope(path);
    ASSERT_EQ(envelope.size(), 50u);
    for (size_t i = 0; i < envelope.size(); ++i)
        EXPECT_NEAR(envelope[i], 0.5 / std::sqrt(2.0), 1e-4) << i;

    // The same rule sample by sample: a 1.01 s file gives a 51st value from a partial window.
    StripLevels::Accumulator accumulator;
    std::vector<float> ones(12120, 0.25f);
    ones[5] = kFloatNaN;
    ones[6] = std::numeric_limits<float>::infinity();
    accumulator.feed(ones.data(), ones.size());
    const auto values = accumulator.finish();
    ASSERT_EQ(values.size(), 51u);
    EXPECT_FLOAT_EQ(values.back(), 0.25f); // 118 finite samples in the last window
    EXPECT_FLOAT_EQ(values.front(), 0.25f);
}

TEST(StripLevels, UnreadableFilesGiveAnEmptyEnvelope)
{
    const QString folder = kivo::test::freshFolder(QStringLiteral("levels-bad"));
    const QString text = QDir(folder).filePath(QStringLiteral("not-sound.wav"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello");
    file.close();
    EXPECT_TRUE(StripLevels::envelope(text).empty());
    EXPECT_TRUE(StripLevels::envelope(QDir(folder).filePath(QStringLiteral("missing.wav"))).empty());
    // A name FFmpeg would read as a protocol is only ever a file name.
    EXPECT_TRUE(StripLevels::envelope(QStringLiteral("concat:") + text + QStringLiteral("|") + text).empty());
}

TEST(StripLevels, BarHeights)
{
    struct Case {
        std::vector<float> envelope;
        float peak;
        double t;
        double bar;
    };
    const Case cases[] = {
        { { 0.5f, 0.125f }, 0.5f, 0, 1.0 },
        { { 0.5f, 0.125f }, 0.5f, 0.02, 0.05 + 0.95 * 0.5 },
        { { 0.5f, 0.125f }, 0.5f, 10, 0.05 + 0.95 * 0.5 }, // past the end: the last value
        { { 0.5f }, 0.5f, -1, 0.05 },
        { { 0.5f }, 0.5f, kNaN, 0.05 },
        { { 0.5f }, 0.5f, std::numeric_limits<double>::infinity(), 0.05 },
        { {}, 0.5f, 0, 0.05 },
        { { 0.001f }, 0.001f, 0, 0.05 + 0.95 * std::sqrt(0.05) }, // a quiet file counts as 0.02 loud
        { { 0.0f }, 0.0f, -0.0, 0.05 },
    };
    for (const Case& c : cases)
        EXPECT_NEAR(StripLevels::bar(c.envelope, c.peak, c.t), c.bar, 1e-6) << c.t;
}

TEST(StripLevels, LoadsEachFileOnceAndVoiceoversOnlyThroughTheirNamingRule)
{
    const QString folder = kivo::test::freshFolder(QStringLiteral("levels-load"));
    const QString movie = QDir(folder).filePath(QStringLiteral("Take.mov"));
    // The "movie" is sound alone: the reader takes any of the formats Kivo reads.
    ASSERT_TRUE(writeWav(movie, 48000, sine(48000, 1.0, 0.5)));

    Voiceover good;
    good.id = QUuid::createUuid();
    good.start = 0.2;
    good.duration = 0.5;
    good.file = Voiceover::fileName(movie, good.id, QStringLiteral("caf"));
    ASSERT_TRUE(writeWav(QDir(folder).filePath(good.file), 48000, sine(48000, 0.5, 0.25)));
    // Named after another file beside the movie: never opened.
    Voiceover stray;
    stray.id = QUuid::createUuid();
    stray.start = 0;
    stray.duration = 1;
    stray.file = QStringLiteral("Take.mov");

    StripLevels levels;
    levels.load(movie, { good, stray });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return levels.readingsUnderWay() == 0; }, kEventCeiling));
    ASSERT_EQ(levels.kivo().size(), 50u);
    EXPECT_NEAR(levels.kivoPeak(), 0.5 / std::sqrt(2.0), 0.01);
    // The voiceover is scaled to its own peak: a steady tone stands at full height.
    EXPECT_NEAR(levels.voiceLevel(good.id, 0.25), 1.0, 0.01);
    EXPECT_DOUBLE_EQ(levels.voiceLevel(stray.id, 0.25), StripLevels::kUnreadVoice);
    EXPECT_DOUBLE_EQ(levels.voiceLevel(QUuid::createUuid(), 0.25), StripLevels::kUnreadVoice);

    // The same movie and voiceovers start nothing.
    levels.load(movie, { good, stray });
    EXPECT_EQ(levels.readingsUnderWay(), 0);
}
