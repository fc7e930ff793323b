#include "platform/media/AudioPackets.h"

#include "MediaTestSupport.h"
#include "platform/media/MovieReader.h"
#include "platform/media/MovieWriter.h"

#include <QDir>

using namespace platform::media;
using namespace media_test;

namespace
{

constexpr int kRate = 48000;

// Three seconds of a 440 Hz tone whose level steps up each second (0.2, 0.5, 0.8), so
// the level tells which second of the source a stretch of sound came from.
QString writeSource()
{
    const QString path = QDir(kivo::test::freshFolder("source")).filePath("source.mov");
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.tracks = { MovieWriter::AudioTrack { kRate, 1, 128000 }, MovieWriter::VideoTrack { 160, 120, 30 } };
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer);
    for (int i = 0; i < 90; ++i) {
        (*writer)->appendVideo(numberedFrame(i, QSize(160, 120)), MediaTime(i, 30));
        const int64_t from = int64_t(i) * kRate / 30;
        const auto samples = tone(from, kRate / 30, 1, 440, 0.2 + 0.3 * (i / 30));
        (*writer)->appendAudio(0, samples.data(), kRate / 30, MediaTime(from, kRate));
    }
    EXPECT_TRUE((*writer)->finish());
    return path;
}

// A movie of the source's pictures and its sound passed through; `retime` gives each
// packet's new time in seconds, or none to leave it out.
QString passThrough(const QString& source, const QString& name,
    const std::function<std::optional<double>(double)>& retime, MovieWriter::Statistics* statistics = nullptr)
{
    auto reader = AudioPacketReader::open(source, 0);
    EXPECT_TRUE(reader) << reader.error().message.toStdString();
    const QString path = QDir(kivo::test::freshFolder("out")).filePath(name);
    MovieWriter::Settings settings;
    settings.path = path;
    settings.pacing = MovieWriter::Pacing::offline;
    settings.fragmentInterval = MediaTime();
    settings.sessionStart = MediaTime::zero();
    settings.tracks
        = { MovieWriter::VideoTrack { 160, 120, 30 }, MovieWriter::PassthroughAudioTrack { (*reader)->format() } };
    auto writer = MovieWriter::start(settings);
    EXPECT_TRUE(writer) << writer.error().message.toStdString();
    for (int i = 0; i < 60; ++i)
        (*writer)->appendVideo(numberedFrame(i, QSize(160, 120)), MediaTime(i, 30));
    for (;;) {
        auto packet = (*reader)->next();
        EXPECT_TRUE(packet);
        if (!packet || !*packet)
            break;
        if (auto at = retime((*packet)->presentationTime.seconds()))
            (*writer)->appendPassthroughAudio(0, **packet, MediaTime::fromSeconds(*at, kRate));
    }
    EXPECT_TRUE((*writer)->finish());
    if (statistics)
        *statistics = (*writer)->statistics();
    return path;
}

MovieReader::AudioTrackSamples soundOf(const QString& path)
{
    auto reader = MovieReader::open(path);
    EXPECT_TRUE(reader);
    auto sound = (*reader)->readAudio(0, {});
    EXPECT_TRUE(sound) << sound.error().message.toStdString();
    return sound ? *sound : MovieReader::AudioTrackSamples {};
}

} // namespace

TEST(AudioPackets, PassedThroughUnchangedTheSoundDecodesToTheSameSamples)
{
    const QString source = writeSource();
    auto reader = AudioPacketReader::open(source, 0);
    ASSERT_TRUE(reader);
    EXPECT_EQ((*reader)->format().codecName(), "aac");
    EXPECT_EQ((*reader)->format().sampleRate(), kRate);
    EXPECT_EQ((*reader)->format().channels(), 1);

    MovieWriter::Statistics statistics;
    const QString out = passThrough(
        source, "same.mov", [](double t) { return t; }, &statistics);
    EXPECT_GT(statistics.passthroughPacketsAccepted, 130);
    EXPECT_EQ(statistics.passthroughPacketsDropped, 0);
    const auto before = soundOf(source);
    const auto after = soundOf(out);
    EXPECT_EQ(after.start, before.start);
    EXPECT_EQ(after.samples, before.samples) << "no decoding or encoding stands between them";
}

TEST(AudioPackets, RetimedPacketsCarryTheirSoundToTheNewPlace)
{
    const QString source = writeSource();
    // The second second cut away: the third second's sound plays from 1 s.
    const QString out = passThrough(source, "cut.mov", [](double t) -> std::optional<double> {
        if (t >= 1 && t < 2)
            return std::nullopt;
        return t >= 2 ? t - 1 : t;
    });
    const auto sound = soundOf(out);
    const double length = double(sound.frameCount()) / sound.sampleRate;
    EXPECT_NEAR(length, 2.0, 0.05);
    EXPECT_NEAR(rms(sound.samples, 1, kRate, sound.start.seconds(), 0.1, 0.9), 0.2 / std::sqrt(2), 0.01);
    EXPECT_NEAR(rms(sound.samples, 1, kRate, sound.start.seconds(), 1.1, 1.9), 0.8 / std::sqrt(2), 0.01);
}

TEST(AudioPackets, PacketsThatCannotBePlacedAreDroppedAndCounted)
{
    const QString source = writeSource();
    MovieWriter::Statistics statistics;
    // Every packet after the first second lands on one instant: only the first is kept.
    passThrough(
        source, "still.mov", [](double t) { return std::min(t, 1.0); }, &statistics);
    EXPECT_GT(statistics.passthroughPacketsDropped, 40);

    auto reader = AudioPacketReader::open(source, 0);
    ASSERT_TRUE(reader);
    EXPECT_FALSE(AudioPacketReader::open(source, 1)) << "the source has one audio track";

    // A passed-through track needs a fixed time zero.
    MovieWriter::Settings settings;
    settings.path = QDir(kivo::test::freshFolder("refused")).filePath("refused.mov");
    settings.tracks
        = { MovieWriter::VideoTrack { 160, 120, 30 }, MovieWriter::PassthroughAudioTrack { (*reader)->format() } };
    EXPECT_FALSE(MovieWriter::start(settings));
    EXPECT_FALSE(QFile::exists(settings.path));
}
