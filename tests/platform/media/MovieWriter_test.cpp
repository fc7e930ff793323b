#include "platform/media/MovieWriter.h"

#include "MediaTestSupport.h"
#include "platform/log/Log.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <QRandomGenerator>

#include <cerrno>
#include <chrono>
#include <map>
#include <optional>
#include <csignal>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

using namespace platform::media;
using namespace media_test;

namespace
{

constexpr int kRate = 48000;

MovieWriter::Settings settingsFor(const QString& path, std::vector<MovieWriter::Track> tracks,
    MovieWriter::Pacing pacing = MovieWriter::Pacing::offline)
{
    MovieWriter::Settings settings;
    settings.path = path;
    settings.tracks = std::move(tracks);
    settings.pacing = pacing;
    return settings;
}

MovieWriter::VideoTrack smallVideo(int width = 320, int height = 240)
{
    MovieWriter::VideoTrack video;
    video.width = width;
    video.height = height;
    video.framesPerSecond = 30;
    video.averageBitRate = 1'000'000;
    return video;
}

std::unique_ptr<MovieWriter> startOrFail(MovieWriter::Settings settings)
{
    auto writer = MovieWriter::start(std::move(settings));
    EXPECT_TRUE(writer.has_value()) << (writer ? "" : writer.error().message.toStdString());
    return writer ? std::move(*writer) : nullptr;
}

} // namespace

// A movie with a microphone track, a system-audio track and video, read back whole.
TEST(MovieWriter, WritesTracksInOrderAndReadsBackEveryFrame)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("Kivo 1.mov");
    platform::log::Capture log;
    auto writer = startOrFail(settingsFor(path,
        { MovieWriter::AudioTrack { kRate, 1, 128000 }, MovieWriter::AudioTrack { kRate, 2, 160000 }, smallVideo() }));
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->audioTrackCount(), 2);

    // Source times start at 5 s (a capture clock), in the timescale 600.
    const MediaTime base(3000, 600);
    constexpr int kFrames = 90;
    constexpr int kBlock = 480; // 10 ms
    int64_t audioAt = 0;
    for (int i = 0; i < kFrames; ++i) {
        const MediaTime t = base + MediaTime(i * 20, 600);
        ASSERT_EQ(writer->appendVideo(numberedFrame(i, QSize(320, 240)), t), MovieWriter::Append::accepted);
        // Audio up to the next frame: the microphone quiet, the system sound loud.
        for (; audioAt < int64_t(i + 1) * kRate / 30; audioAt += kBlock) {
            const MediaTime at = base + MediaTime(audioAt, kRate);
            const auto mic = tone(audioAt, kBlock, 1, 440, 0.1);
            const auto system = tone(audioAt, kBlock, 2, 660, 0.5);
            ASSERT_EQ(writer->appendAudio(0, mic.data(), kBlock, at), MovieWriter::Append::accepted);
            ASSERT_EQ(writer->appendAudio(1, system.data(), kBlock, at), MovieWriter::Append::accepted);
        }
    }
    ASSERT_TRUE(writer->finish());
    EXPECT_EQ(writer->status(), MovieWriter::Status::finished);
    EXPECT_EQ(writer->statistics().videoFramesEncoded, kFrames);
    EXPECT_EQ(*writer->firstVideoTime(), base);
    EXPECT_EQ(log.lines().filter("Kivo: writing Kivo 1.mov").size(), 1);

    // ffprobe's view: codecs, order, channel counts, duration.
    const QJsonObject probe = ffprobe(path, { "-show_streams", "-show_format" });
    const QJsonArray streams = probe["streams"].toArray();
    ASSERT_EQ(streams.size(), 3);
    EXPECT_EQ(streams[0]["codec_name"].toString(), "aac");
    EXPECT_EQ(streams[0]["channels"].toInt(), 1);
    EXPECT_EQ(streams[0]["sample_rate"].toString(), "48000");
    EXPECT_EQ(streams[1]["codec_name"].toString(), "aac");
    EXPECT_EQ(streams[1]["channels"].toInt(), 2);
    EXPECT_EQ(streams[2]["codec_name"].toString(), "h264");
    EXPECT_EQ(streams[2]["width"].toInt(), 320);
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), 3.0, 0.05);

    // Key frames at least once a second.
    const QJsonArray packets
        = ffprobe(path, { "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags" })["packets"].toArray();
    ASSERT_EQ(packets.size(), kFrames);
    double lastKey = -1;
    double longestGap = 0;
    for (const QJsonValue& p : packets) {
        const double t = p["pts_time"].toString().toDouble();
        if (p["flags"].toString().startsWith('K')) {
            if (lastKey >= 0)
                longestGap = std::max(longestGap, t - lastKey);
            lastKey = t;
        }
    }
    EXPECT_GE(lastKey, 1.0) << "more than one key frame";
    EXPECT_LE(longestGap, 1.0);

    // Our probe agrees.
    auto info = probeMovie(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->naturalSize, QSize(320, 240));
    EXPECT_NEAR(info->frameRate, 30.0, 0.5);
    EXPECT_NEAR(info->durationSeconds, 3.0, 0.05);
    ASSERT_EQ(info->tracks.size(), 3u);
    EXPECT_EQ(info->tracks[0].kind, MovieInfo::Track::Kind::audio);
    EXPECT_EQ(info->tracks[1].channels, 2);
    EXPECT_EQ(info->tracks[2].kind, MovieInfo::Track::Kind::video);
    EXPECT_EQ(info->tracks[2].codec, "h264");

    // Every frame back, at its time from the first picture, with its picture.
    const auto frames = readAllFrames(path);
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frames[size_t(i)].time, MediaTime(i, 30));
        EXPECT_NEAR(frames[size_t(i)].seconds, i / 30.0, 1e-9);
        EXPECT_EQ(frames[size_t(i)].image.format(), QImage::Format_ARGB32_Premultiplied);
        EXPECT_EQ(frameNumber(frames[size_t(i)].image), i);
    }

    // Both audio tracks, brought to 48 kHz stereo, each with its own level.
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    auto audio = (*reader)->readAllAudio(MovieReader::AudioFormat::standard());
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->size(), 2u);
    for (const auto& track : *audio) {
        EXPECT_EQ(track.sampleRate, 48000);
        EXPECT_EQ(track.channels, 2);
        EXPECT_NEAR(track.frameCount() / 48000.0, 3.0, 0.05);
    }
    EXPECT_NEAR(rms((*audio)[0].samples, 2, kRate, (*audio)[0].start.seconds(), 0.5, 2.5), 0.1 / std::sqrt(2), 0.01);
    EXPECT_NEAR(rms((*audio)[1].samples, 2, kRate, (*audio)[1].start.seconds(), 0.5, 2.5), 0.5 / std::sqrt(2), 0.03);
}

// An offline render writes one unfragmented MPEG-4 movie from a given time zero.
TEST(MovieWriter, WritesAnUnfragmentedMovieFromAGivenStart)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("staged.mp4");
    auto settings = settingsFor(path, { smallVideo(), MovieWriter::AudioTrack { kRate, 2, 160000 } });
    settings.container = MovieWriter::Container::mpeg4;
    settings.fragmentInterval = MediaTime::zero();
    settings.sessionStart = MediaTime::zero();
    auto writer = startOrFail(settings);
    ASSERT_TRUE(writer);
    const auto audio = tone(0, kRate, 2, 440, 0.5);
    ASSERT_EQ(writer->appendAudio(0, audio.data(), kRate, MediaTime::zero()), MovieWriter::Append::accepted);
    for (int i = 6; i < 30; ++i) // the first picture at 0.2 s
        ASSERT_EQ(writer->appendVideo(numberedFrame(i, QSize(320, 240)), MediaTime(i * 20, 600)),
            MovieWriter::Append::accepted);
    ASSERT_TRUE(writer->finish());

    const QJsonObject probe = ffprobe(path, { "-show_format", "-show_streams" });
    EXPECT_TRUE(probe["format"]["format_name"].toString().contains("mp4"));
    EXPECT_EQ(probe["streams"][0]["codec_name"].toString(), "h264");
    EXPECT_EQ(probe["streams"][1]["codec_name"].toString(), "aac");
    const auto frames = readAllFrames(path);
    ASSERT_EQ(frames.size(), 24u);
    EXPECT_EQ(frames.front().time, MediaTime(1, 5));
    EXPECT_EQ(frames.back().time, MediaTime(29, 30));
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    auto sound = (*reader)->readAudio(0, {});
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->start, MediaTime::zero());
    EXPECT_NEAR(rms(sound->samples, 2, kRate, 0, 0.05, 0.95), 0.5 / std::sqrt(2), 0.03);
}

// The threads of this process now (one entry per thread under /proc/self/task).
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

TEST(MovieWriter, AFinishedOrCancelledWriterGivesItsEncodersThreadsBack)
{
    // A recording's writer (real time) and a staging's (offline), kept by their owners
    // after the job for their figures.
    const struct {
        const char* what;
        MovieWriter::Pacing pacing;
        bool cancel;
    } cases[] = {
        { "real time, finished", MovieWriter::Pacing::realTime, false },
        { "offline, finished", MovieWriter::Pacing::offline, false },
        { "real time, cancelled", MovieWriter::Pacing::realTime, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = threadCount();
        const QString path = QDir(kivo::test::freshFolder()).filePath("threads.mov");
        auto writer = startOrFail(
            settingsFor(path, { smallVideo(1280, 720), MovieWriter::AudioTrack { kRate, 2, 160000 } }, c.pacing));
        ASSERT_TRUE(writer);
        const auto audio = tone(0, kRate / 10, 2, 440, 0.5);
        for (int i = 0; i < 10; ++i) {
            writer->appendAudio(0, audio.data(), kRate / 10, MediaTime(i, 10));
            ASSERT_TRUE(kivo::test::waitUntil([&] { return writer->hasRoomForVideo(); }, kivo::test::kEventCeiling));
            ASSERT_EQ(writer->appendVideo(numberedFrame(i, QSize(1280, 720)), MediaTime(i, 10)),
                MovieWriter::Append::accepted);
        }
        EXPECT_GT(threadCount(), before + 1) << "the encoder works on threads of its own";
        if (c.cancel)
            writer->cancel();
        else
            ASSERT_TRUE(writer->finish());
        EXPECT_EQ(threadCount(), before) << "with the writer still held";
        EXPECT_NE(writer->status(), MovieWriter::Status::writing);
    }
}

TEST(MovieWriter, OddSizesAreRoundedDownAndFramesAspectFilled)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("odd.mov");
    auto writer = startOrFail(settingsFor(path, { smallVideo(321, 241) }));
    ASSERT_TRUE(writer);
    EXPECT_EQ(writer->videoSize(), QSize(320, 240));
    // Twice as wide as the movie: green in the middle half, red on both sides. Aspect
    // fill keeps the middle, so nothing red may show.
    QImage wide(642, 241, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::red);
    for (int y = 0; y < wide.height(); ++y)
        for (int x = 161; x < 481; ++x)
            wide.setPixelColor(x, y, Qt::green);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(writer->appendVideo(wide, MediaTime(i, 30)), MovieWriter::Append::accepted);
    ASSERT_TRUE(writer->finish());

    auto info = probeMovie(path);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->naturalSize, QSize(320, 240));
    const auto frames = readAllFrames(path);
    ASSERT_EQ(frames.size(), 3u);
    const QImage& image = frames[0].image;
    for (const QPoint p : { QPoint(4, 120), QPoint(315, 120), QPoint(160, 4), QPoint(160, 235) }) {
        const QColor c = image.pixelColor(p);
        EXPECT_GT(c.green(), 200) << p.x() << "," << p.y();
        EXPECT_LT(c.red(), 60) << p.x() << "," << p.y();
    }
}

TEST(MovieWriter, FramesWhoseTimeDoesNotAdvanceAreDropped)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("steps.mov");
    auto writer = startOrFail(settingsFor(path, { smallVideo() }));
    ASSERT_TRUE(writer);
    struct Step {
        MediaTime time;
        MovieWriter::Append expected;
    };
    const Step steps[] = {
        { MediaTime(10, 30), MovieWriter::Append::accepted }, // time zero
        { MediaTime(11, 30), MovieWriter::Append::accepted },
        { MediaTime(22, 60), MovieWriter::Append::dropped }, // the same time in another timescale
        { MediaTime(21, 60), MovieWriter::Append::dropped }, // earlier
        { MediaTime(1, 0), MovieWriter::Append::dropped }, // invalid
        // Later, but not by a tick of the movie's timescale.
        { MediaTime(11, 30) + MediaTime(1, 1'000'000'000), MovieWriter::Append::dropped },
        { MediaTime(13, 30), MovieWriter::Append::accepted },
    };
    int number = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(number);
        EXPECT_EQ(writer->appendVideo(numberedFrame(number++, QSize(320, 240)), step.time), step.expected);
    }
    ASSERT_TRUE(writer->finish());
    EXPECT_EQ(writer->statistics().videoFramesDroppedNotAdvancing, 4);
    EXPECT_EQ(*writer->lastVideoTime(), MediaTime(13, 30));
    EXPECT_EQ(
        writer->appendVideo(numberedFrame(0, QSize(320, 240)), MediaTime(20, 30)), MovieWriter::Append::notWriting);

    const auto frames = readAllFrames(path);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].time, MediaTime(0, 30));
    EXPECT_EQ(frames[1].time, MediaTime(1, 30));
    EXPECT_EQ(frames[2].time, MediaTime(3, 30));
    EXPECT_EQ(frameNumber(frames[2].image), 6);
}

// Frames keep the times they were given across every fragment cut, whether they come
// faster than the declared rate (as a real-time source's jitter has it) or a long gap
// spans a cut, and the library never has to mend a time it was handed.
TEST(MovieWriter, FramesKeepTheirTimesAcrossFragmentCuts)
{
    const struct {
        const char* name;
        std::vector<int64_t> ms; // frame times
    } cases[] = {
        { "every 30 ms at a declared 30 fps",
            [] {
                std::vector<int64_t> out;
                for (int64_t t = 0; t < 6500; t += 30)
                    out.push_back(t);
                return out;
            }() },
        { "uneven, with gaps across the cuts at 2 and 4 s",
            { 0, 40, 70, 1900, 1990, 2020, 2050, 3980, 4300, 4310, 4345, 5000 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::log::Capture log;
        const QString path = QDir(kivo::test::freshFolder()).filePath("times.mov");
        auto writer = startOrFail(settingsFor(path, { MovieWriter::AudioTrack { kRate, 1, 128000 }, smallVideo() }));
        ASSERT_TRUE(writer);
        for (size_t i = 0; i < c.ms.size(); ++i)
            ASSERT_EQ(writer->appendVideo(numberedFrame(int(i % 100), QSize(320, 240)), MediaTime(c.ms[i], 1000)),
                MovieWriter::Append::accepted);
        const auto sound = tone(0, 48 * int(c.ms.back() + 100), 1, 440, 0.3);
        writer->appendAudio(0, sound.data(), int(sound.size()), MediaTime::zero());
        ASSERT_TRUE(writer->finish());

        const auto frames = readAllFrames(path);
        ASSERT_EQ(frames.size(), c.ms.size());
        for (size_t i = 0; i < frames.size(); ++i)
            EXPECT_NEAR(frames[i].seconds, c.ms[i] / 1000.0, 1e-4) << "frame " << i;
        EXPECT_TRUE(log.lines().filter("out of range").isEmpty()) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.lines().filter("has no value").isEmpty()) << log.lines().join('\n').toStdString();
    }
}

// A recording's movie begins with its first picture: what the encoder was given before the
// recording's time zero to have its first, costly picture behind it leaves no frame, no
// packet and no key frame the recording's own first picture would lean on.
TEST(MovieWriter, ARecordingsMovieBeginsWithItsFirstPicture)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("first.mov");
    auto writer = startOrFail(settingsFor(
        path, { MovieWriter::AudioTrack { kRate, 1, 128000 }, smallVideo() }, MovieWriter::Pacing::realTime));
    ASSERT_TRUE(writer);
    // Within the first fragment: pictures handed on faster than they play would have
    // their fragment cut on the clock before some are encoded.
    constexpr int kFrames = 40;
    const MediaTime base(7000, 1000);
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_TRUE(kivo::test::waitUntil([&] { return writer->hasRoomForVideo(); }, kivo::test::kEventCeiling));
        ASSERT_EQ(writer->appendVideo(numberedFrame(i, QSize(320, 240)), base + MediaTime(i * 100, 3000)),
            MovieWriter::Append::accepted);
    }
    const auto sound = tone(0, kRate * kFrames / 30, 1, 440, 0.3);
    ASSERT_EQ(writer->appendAudio(0, sound.data(), int(sound.size()), base), MovieWriter::Append::accepted);
    ASSERT_TRUE(writer->finish());
    EXPECT_EQ(writer->statistics().videoFramesEncoded, kFrames);

    const QJsonArray packets
        = ffprobe(path, { "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags" })["packets"].toArray();
    ASSERT_EQ(packets.size(), kFrames);
    EXPECT_DOUBLE_EQ(packets[0]["pts_time"].toString().toDouble(), 0.0);
    EXPECT_TRUE(packets[0]["flags"].toString().startsWith('K'));
    const auto frames = readAllFrames(path);
    ASSERT_EQ(frames.size(), size_t(kFrames));
    for (int i : { 0, 1, kFrames - 1 }) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(frames[size_t(i)].seconds, i / 30.0, 1e-4);
        EXPECT_EQ(frameNumber(frames[size_t(i)].image), i);
    }
}

// The promise is in time, not in frames: a source slower than its declared rate, or
// one with gaps, still gets a key frame once a second; a steady one gets exactly one.
TEST(MovieWriter, KeyFramesAtLeastOnceASecondWhateverTheSourceRate)
{
    auto times = [](double from, double to, double fps) {
        std::vector<MediaTime> out;
        for (int64_t i = std::llround(from * fps); i < std::llround(to * fps); ++i)
            out.push_back(MediaTime(i * 600 / int64_t(fps), 600));
        return out;
    };
    auto join = [](std::initializer_list<std::vector<MediaTime>> parts) {
        std::vector<MediaTime> out;
        for (const auto& part : parts)
            out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    const struct {
        const char* name;
        std::vector<MediaTime> frames;
        std::vector<double> keyTimes; // exact key-frame times when given
    } cases[] = {
        { "steady at the declared rate", times(0, 3, 30), { 0.0, 1.0, 2.0 } },
        { "a third of the declared rate", times(0, 4, 10), {} },
        { "slow, a gap, fast, slower", join({ times(0, 2, 10), times(3.5, 4.5, 30), times(4.5, 6.5, 5) }), {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(kivo::test::freshFolder()).filePath("keys.mov");
        auto writer = startOrFail(settingsFor(path, { smallVideo() }));
        ASSERT_TRUE(writer);
        // One picture throughout, so that no scene cut adds key frames of its own.
        const QImage still = numberedFrame(7, QSize(320, 240));
        for (const MediaTime& t : c.frames)
            ASSERT_EQ(writer->appendVideo(still, t), MovieWriter::Append::accepted);
        ASSERT_TRUE(writer->finish());

        const QJsonArray packets
            = ffprobe(path, { "-select_streams", "v:0", "-show_entries", "packet=pts_time,flags" })["packets"]
                  .toArray();
        ASSERT_EQ(packets.size(), qsizetype(c.frames.size()));
        std::vector<double> keys;
        for (const QJsonValue& p : packets) {
            const double t = p["pts_time"].toString().toDouble();
            if (p["flags"].toString().startsWith('K'))
                keys.push_back(t);
            else
                ASSERT_TRUE(!keys.empty() && t - keys.back() < 1.0 - 1e-6)
                    << "a frame at " << t << " s, " << (keys.empty() ? -1 : t - keys.back()) << " s after a key frame";
        }
        if (!c.keyTimes.empty()) {
            ASSERT_EQ(keys.size(), c.keyTimes.size());
            for (size_t i = 0; i < keys.size(); ++i)
                EXPECT_NEAR(keys[i], c.keyTimes[i], 1e-6);
        }
    }
}

// A real-time source never waits: what the full queue cannot take is dropped and
// counted, and everything taken is written.
TEST(MovieWriter, RealTimeAppendsDropWhenTheQueueIsFull)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("busy.mov");
    auto writer = startOrFail(
        settingsFor(path, { MovieWriter::AudioTrack {}, smallVideo(1920, 1080) }, MovieWriter::Pacing::realTime));
    ASSERT_TRUE(writer);
    const QImage frame = numberedFrame(7, QSize(1920, 1080));
    constexpr int kBurst = 200;
    int accepted = 0;
    int dropped = 0;
    for (int i = 0; i < kBurst; ++i) {
        const auto result = writer->appendVideo(frame, MediaTime(i, 60));
        accepted += result == MovieWriter::Append::accepted;
        dropped += result == MovieWriter::Append::dropped;
    }
    const auto samples = tone(0, 480, 1, 440, 0.1);
    int audioDropped = 0;
    for (int i = 0; i < MovieWriter::kMaxQueuedAudioBlocks * 2; ++i)
        audioDropped
            += writer->appendAudio(0, samples.data(), 480, MediaTime(i * 480, kRate)) == MovieWriter::Append::dropped;
    ASSERT_TRUE(writer->finish());
    EXPECT_EQ(accepted + dropped, kBurst);
    EXPECT_GT(dropped, 0) << "a burst of full-HD frames outran the encoder";
    const auto stats = writer->statistics();
    EXPECT_EQ(stats.videoFramesDroppedBusy, dropped);
    EXPECT_EQ(stats.videoFramesAccepted, accepted);
    EXPECT_EQ(stats.videoFramesEncoded, accepted);
    EXPECT_EQ(stats.audioBlocksDroppedBusy, audioDropped);
    EXPECT_EQ(int(readAllFrames(path).size()), accepted);
}

// The microphone starts before the first picture, the system sound after it.
TEST(MovieWriter, AudioIsPlacedFromTheFirstPicture)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("audio.mov");
    auto writer = startOrFail(settingsFor(path,
        { MovieWriter::AudioTrack { kRate, 1, 128000 }, MovieWriter::AudioTrack { kRate, 1, 128000 }, smallVideo() }));
    ASSERT_TRUE(writer);
    constexpr int kBlock = 960; // 20 ms
    // Microphone: a tone during [0, 0.5) that must be cut, silence in [0.5, 1), tone in [1, 2).
    // Its first block straddles the first picture: a block from 0.49 s.
    auto mic = [&](int64_t at) {
        const bool loud = at < kRate / 2 || at >= kRate;
        const auto samples = loud ? tone(at, kBlock, 1, 440, 0.5) : std::vector<float>(kBlock, 0.0f);
        return writer->appendAudio(0, samples.data(), kBlock, MediaTime(at, kRate));
    };
    int64_t micAt = 0;
    for (; micAt < int64_t(kRate) / 2 - 480; micAt += kBlock)
        ASSERT_EQ(mic(micAt), MovieWriter::Append::accepted);
    // Video from 0.5 s to 2 s.
    for (int i = 15; i < 60; ++i) {
        ASSERT_EQ(
            writer->appendVideo(numberedFrame(i, QSize(320, 240)), MediaTime(i, 30)), MovieWriter::Append::accepted);
        for (; micAt < int64_t(i + 1) * kRate / 30; micAt += kBlock)
            ASSERT_EQ(mic(micAt), MovieWriter::Append::accepted);
        // System sound: from frame 38 on (1.2667 s of the source clock, 0.7667 s into the movie).
        for (int64_t at = int64_t(i) * kRate / 30; at < int64_t(i + 1) * kRate / 30; at += 1600) {
            if (i >= 38) {
                const auto samples = tone(at, 1600, 1, 660, 0.5);
                ASSERT_EQ(
                    writer->appendAudio(1, samples.data(), 1600, MediaTime(at, kRate)), MovieWriter::Append::accepted);
            }
        }
    }
    ASSERT_TRUE(writer->finish());
    const auto stats = writer->statistics();
    EXPECT_EQ(stats.audioFramesBeforeStart, kRate / 2);
    EXPECT_EQ(stats.audioFramesSilenceInserted, 38 * 1600 - kRate / 2);

    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    auto audio = (*reader)->readAllAudio({});
    ASSERT_TRUE(audio);
    ASSERT_EQ(audio->size(), 2u);
    const auto& m = (*audio)[0];
    const auto& s = (*audio)[1];
    EXPECT_NEAR(m.start.seconds(), 0.0, 1e-9);
    // Movie time: microphone silent until 0.5, loud from 0.5; system silent until 0.7667.
    EXPECT_LT(rms(m.samples, 1, kRate, 0, 0.05, 0.45), 0.01);
    EXPECT_NEAR(rms(m.samples, 1, kRate, 0, 0.55, 1.45), 0.5 / std::sqrt(2), 0.03);
    EXPECT_LT(rms(s.samples, 1, kRate, s.start.seconds(), 0.05, 0.7), 0.01);
    EXPECT_NEAR(rms(s.samples, 1, kRate, s.start.seconds(), 0.8, 1.45), 0.5 / std::sqrt(2), 0.03);
    // The onsets land within a few milliseconds of where they belong.
    auto onset = [](const MovieReader::AudioTrackSamples& t) {
        for (size_t i = 0; i < t.samples.size(); ++i)
            if (std::abs(t.samples[i]) > 0.2)
                return t.start.seconds() + double(i) / t.sampleRate;
        return -1.0;
    };
    EXPECT_NEAR(onset(m), 0.5, 0.005);
    EXPECT_NEAR(onset(s), 38 / 30.0 - 0.5, 0.005);
}

TEST(MovieWriter, NeverReplacesAFile)
{
    const QString folder = kivo::test::freshFolder();
    struct Case {
        const char* name;
        MovieWriter::FileOrigin origin;
        QByteArray existing;
    };
    const Case cases[] = {
        { "a file is there", MovieWriter::FileOrigin::createExclusive, "keep me" },
        { "an empty file is there", MovieWriter::FileOrigin::createExclusive, "" },
        { "the caller's file is not empty", MovieWriter::FileOrigin::createdByCaller, "keep me too" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(folder).filePath(QString(c.name) + ".mov");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.existing);
        file.close();
        auto settings = settingsFor(path, { smallVideo() });
        settings.origin = c.origin;
        auto writer = MovieWriter::start(settings);
        ASSERT_FALSE(writer.has_value());
        EXPECT_EQ(writer.error().reason, MediaError::Reason::badPath);
        EXPECT_EQ(writer.error().code, EEXIST);
        EXPECT_FALSE(writer.error().message.isEmpty());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.existing);
        file.close();
    }

    // Refused settings leave no file behind; a missing folder is a bad path.
    const QString fresh = QDir(folder).filePath("refused.mov");
    auto refused = MovieWriter::start(settingsFor(fresh, { MovieWriter::AudioTrack {} }));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().reason, MediaError::Reason::encoderError);
    EXPECT_FALSE(QFile::exists(fresh));
    auto missing = MovieWriter::start(settingsFor(QDir(folder).filePath("no/such/folder.mov"), { smallVideo() }));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().reason, MediaError::Reason::badPath);
    EXPECT_EQ(missing.error().code, ENOENT);

    // A file the caller created (empty) is written, and kept when it is cancelled.
    const QString own = QDir(folder).filePath("own.mov");
    ASSERT_TRUE(QFile(own).open(QIODevice::WriteOnly));
    auto settings = settingsFor(own, { smallVideo() });
    settings.origin = MovieWriter::FileOrigin::createdByCaller;
    auto writer = startOrFail(settings);
    ASSERT_TRUE(writer);
    writer->cancel();
    EXPECT_EQ(writer->status(), MovieWriter::Status::cancelled);
    EXPECT_TRUE(QFile::exists(own));
}

// /dev/full takes every write with ENOSPC, as a full disk does.
TEST(MovieWriter, AFullDiskIsReportedAsNoSpace)
{
    auto settings = settingsFor("/dev/full", { smallVideo() });
    settings.origin = MovieWriter::FileOrigin::createdByCaller;
    auto writer = MovieWriter::start(settings);
    std::optional<MediaError> error;
    if (!writer) {
        error = writer.error();
    } else {
        for (int i = 0; i < 90 && (*writer)->status() == MovieWriter::Status::writing; ++i)
            (*writer)->appendVideo(numberedFrame(i, QSize(320, 240)), MediaTime(i, 30));
        auto finished = (*writer)->finish();
        ASSERT_FALSE(finished.has_value());
        error = finished.error();
        EXPECT_EQ((*writer)->status(), MovieWriter::Status::failed);
        EXPECT_EQ((*writer)->failure(), error);
        EXPECT_EQ((*writer)->appendVideo(numberedFrame(0, QSize(320, 240)), MediaTime(100, 30)),
            MovieWriter::Append::notWriting);
    }
    EXPECT_EQ(error->reason, MediaError::Reason::noSpace);
    EXPECT_EQ(error->code, ENOSPC);
    EXPECT_TRUE(error->message.contains("/dev/full")) << error->message.toStdString();
}

// A file system of a few megabytes, mounted for one test and gone after it. Mounting
// needs root; elsewhere the test that uses it is skipped.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString& megabytes)
        : folder_(kivo::test::freshFolder(QStringLiteral("small-fs")))
    {
        const QByteArray where = QFile::encodeName(folder_);
        const QByteArray options = ("size=" + megabytes + "m").toUtf8();
        mounted_ = ::mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~SmallFileSystem()
    {
        if (mounted_)
            ::umount2(QFile::encodeName(folder_).constData(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const QString& folder() const { return folder_; }

private:
    QString folder_;
    bool mounted_ = false;
};

// A real file system that fills up in the middle of a fragment (ENOSPC after a partial
// write, not a refused call): the movie is cut back to its last whole fragment, decodes
// to its end without a word from the decoder, and claims no more than it holds.
TEST(MovieWriter, AFullFileSystemLeavesAMovieThatDecodesToItsEnd)
{
    SmallFileSystem small("3");
    if (!small.mounted())
        GTEST_SKIP() << "mounting a small file system needs root";
    const QString path = QDir(small.folder()).filePath("full.mov");
    MovieWriter::VideoTrack video = smallVideo();
    video.averageBitRate = 4'000'000;
    auto writer = startOrFail(settingsFor(path, { MovieWriter::AudioTrack { kRate, 1, 128000 }, video }));
    ASSERT_TRUE(writer);
    // Noise does not compress: the disk fills within a few fragments.
    QImage noise(320, 240, QImage::Format_ARGB32_Premultiplied);
    QRandomGenerator random(7);
    int i = 0;
    for (; i < 30 * 60 && writer->status() == MovieWriter::Status::writing; ++i) {
        for (int y = 0; y < noise.height(); ++y)
            random.fillRange(reinterpret_cast<quint32*>(noise.scanLine(y)), noise.width());
        for (int y = 100; y < 140; ++y) // the frame's number, where frameNumber reads it
            std::fill_n(reinterpret_cast<quint32*>(noise.scanLine(y)) + 140, 40,
                numberedFrame(i % 100, QSize(1, 1)).pixel(0, 0));
        writer->appendVideo(noise, MediaTime(i, 30));
        const auto sound = tone(int64_t(i) * 1600, 1600, 1, 440, 0.3);
        writer->appendAudio(0, sound.data(), 1600, MediaTime(int64_t(i) * 1600, kRate));
    }
    auto finished = writer->finish();
    ASSERT_FALSE(finished.has_value()) << "the disk never filled, after " << i << " frames";
    EXPECT_EQ(finished.error().reason, MediaError::Reason::noSpace) << finished.error().message.toStdString();
    EXPECT_GT(i, 60) << "the disk filled before the first whole fragment";

    EXPECT_EQ(decodeErrors(path), QString());
    const auto frames = readAllFrames(path);
    ASSERT_FALSE(frames.empty());
    const MovieWriter::Kept kept = writer->kept();
    EXPECT_EQ(kept.videoFrames, int64_t(frames.size()));
    ASSERT_TRUE(kept.lastVideoTime.has_value());
    EXPECT_EQ(*kept.lastVideoTime, frames.back().time);
    EXPECT_EQ(frameNumber(frames.back().image), int(frames.size() - 1) % 100);
    // Whole fragments of 2 s, and a header that says so.
    const double end = frames.back().seconds + 1.0 / 30;
    EXPECT_NEAR(end, 2.0 * std::round(end / 2), 0.04) << end;
    const QJsonObject probe = ffprobe(path, { "-show_format", "-show_streams" });
    EXPECT_NEAR(probe["format"].toObject()["duration"].toString().toDouble(), end, 0.05);
    for (const QJsonValue& stream : probe["streams"].toArray())
        EXPECT_NEAR(stream["duration"].toString().toDouble(), end, 0.05)
            << stream["codec_name"].toString().toStdString();
}

// The second process of the crash tests: writes in real time until it is killed. With
// KIVO_MEDIA_CRASH_STOP set, it stops appending at that many seconds and, once the
// encoder has taken everything, makes "<movie>.ready", holding the number of pictures
// the writer left out or dropped, and waits to be killed.
TEST(MovieWriterChild, WritesUntilKilled)
{
    const QString path = qEnvironmentVariable("KIVO_MEDIA_CRASH_CHILD");
    if (path.isEmpty())
        GTEST_SKIP() << "runs only as the second process of another test";
    const int stopAt = qEnvironmentVariableIntValue("KIVO_MEDIA_CRASH_STOP");
    auto writer = startOrFail(settingsFor(
        path, { MovieWriter::AudioTrack { kRate, 1, 128000 }, smallVideo() }, MovieWriter::Pacing::realTime));
    ASSERT_TRUE(writer);
    const auto begin = std::chrono::steady_clock::now();
    const auto audio = tone(0, 1600, 1, 440, 0.3);
    const int frames = stopAt > 0 ? 30 * stopAt : 30 * 60;
    for (int i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(int64_t(i) * 1'000'000 / 30));
        writer->appendVideo(numberedFrame(i % 100, QSize(320, 240)), MediaTime(i, 30));
        writer->appendAudio(0, audio.data(), 1600, MediaTime(int64_t(i) * 1600, kRate));
    }
    if (stopAt > 0) {
        auto taken = [&] {
            const auto stats = writer->statistics();
            return stats.videoFramesEncoded + stats.videoFramesLeftOutLate >= stats.videoFramesAccepted;
        };
        // Every fragment the recording's clock has passed is on disk: a starved sound
        // thread may still be taking the sound that lets the last one be cut.
        const MediaTime nearLastBoundary(int64_t(stopAt / 2) * 2000 - 1000, 1000);
        auto onDisk = [&] {
            const auto kept = writer->kept();
            return kept.lastVideoTime && *kept.lastVideoTime >= nearLastBoundary;
        };
        while (!taken() || !onDisk())
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const auto stats = writer->statistics();
        kivo::test::put(path + ".ready",
            QByteArray::number(stats.videoFramesLeftOutLate + stats.videoFramesDroppedBusy
                + stats.videoFramesDroppedNotAdvancing));
        std::this_thread::sleep_for(std::chrono::minutes(1));
    }
    ADD_FAILURE() << "was not killed";
}

// Killed at 3 s, a recording keeps its first fragment: the first 2 s reach the file at
// their own boundary, like every later fragment. A loaded machine may leave pictures out
// (counted by the writer); the picture still lasts to the boundary.
TEST(MovieWriter, AWriterKilledAtThreeSecondsKeepsItsFirstTwo)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("killed.mov");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIVO_MEDIA_CRASH_CHILD", path);
    env.insert("KIVO_MEDIA_CRASH_STOP", "3");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=MovieWriterChild.WritesUntilKilled" });
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ready = kivo::test::waitUntil(
        [&] { return QFile::exists(path + ".ready") || child.state() != QProcess::Running; }, 60000);
    ASSERT_TRUE(ready && child.state() == QProcess::Running) << "the child stopped on its own";
    ASSERT_EQ(kivo::test::signalProgram(child, SIGKILL), 0);
    child.waitForFinished(60000);
    const int64_t lost = kivo::test::contents(path + ".ready").toLongLong();

    EXPECT_EQ(decodeErrors(path), QString());
    const auto frames = readAllFrames(path);
    ASSERT_FALSE(frames.empty()) << "the first fragment is not on disk";
    EXPECT_EQ(frames.front().time, MediaTime::zero());
    int64_t firstTwo = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (i > 0)
            EXPECT_GT(frames[i].time, frames[i - 1].time);
        EXPECT_EQ(frameNumber(frames[i].image), int(std::lround(frames[i].seconds * 30))) << frames[i].seconds;
        firstTwo += frames[i].seconds < 2.0 ? 1 : 0;
    }
    EXPECT_GE(firstTwo + lost, 60) << lost << " pictures left out or dropped";
    const auto probe = probeMovie(path);
    ASSERT_TRUE(probe);
    for (const auto& track : probe->tracks)
        if (track.kind == MovieInfo::Track::Kind::video)
            EXPECT_GE(track.durationSeconds, 1.999) << "the picture lasts to the boundary";
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    auto sound = (*reader)->readAudio(0, {});
    ASSERT_TRUE(sound) << sound.error().message.toStdString();
    EXPECT_GE(sound->start.seconds() + double(sound->frameCount()) / sound->sampleRate, 1.97);
}

// A picture that falls behind its sound: the last one before a fragment's end is held
// there, and the fragment on disk (all a kill would leave) keeps it and lasts to its end.
TEST(MovieWriter, AFragmentCutWhileThePictureIsBehindReachesItsEnd)
{
    const QString folder = kivo::test::freshFolder();
    const QString path = QDir(folder).filePath("behind.mov");
    auto writer = startOrFail(settingsFor(
        path, { MovieWriter::AudioTrack { kRate, 1, 128000 }, smallVideo() }, MovieWriter::Pacing::realTime));
    ASSERT_TRUE(writer);
    const auto begin = std::chrono::steady_clock::now();
    const auto audio = tone(0, 1600, 1, 440, 0.3);
    // Pictures to 1.87 s, sound on past the boundary and its grace.
    constexpr int lastPicture = 56;
    for (int i = 0; i < 80; ++i) {
        std::this_thread::sleep_until(begin + std::chrono::microseconds(int64_t(i) * 1'000'000 / 30));
        if (i <= lastPicture)
            writer->appendVideo(numberedFrame(i, QSize(320, 240)), MediaTime(i, 30));
        writer->appendAudio(0, audio.data(), 1600, MediaTime(int64_t(i) * 1600, kRate));
    }
    // What a kill would leave: the file as it stands once the first fragment is out.
    const QString kept = QDir(folder).filePath("kept.mov");
    std::vector<MovieReader::VideoFrame> frames;
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] {
            // Until then the file is a header alone, which no reader opens.
            QFile::remove(kept);
            if (QFile::copy(path, kept) && MovieReader::open(kept))
                frames = readAllFrames(kept);
            return !frames.empty();
        },
        60000));
    const auto stats = writer->statistics();
    writer->cancel();
    // A loaded machine may leave pictures out; each is counted.
    EXPECT_EQ(int64_t(frames.size()) + stats.videoFramesLeftOutLate + stats.videoFramesDroppedBusy,
        int64_t(lastPicture + 1));
    for (const auto& frame : frames)
        EXPECT_EQ(frameNumber(frame.image), int(std::lround(frame.seconds * 30))) << frame.seconds;
    EXPECT_LE(frameNumber(frames.back().image), lastPicture);
    const auto probe = probeMovie(kept);
    ASSERT_TRUE(probe);
    for (const auto& track : probe->tracks)
        if (track.kind == MovieInfo::Track::Kind::video)
            EXPECT_NEAR(track.durationSeconds, 2.0, 0.001);
}

// A starved capture hands its pictures on unevenly: every other frame for a while, then
// every frame. Each keeps its own time, and the movie decodes without a word.
TEST(MovieWriter, PicturesThatComeUnevenlyKeepTheirTimesAndDecodeCleanly)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("uneven.mov");
    auto writer = startOrFail(settingsFor(path, { MovieWriter::AudioTrack { kRate, 1, 128000 }, smallVideo() }));
    ASSERT_TRUE(writer);
    std::vector<int64_t> times;
    for (int64_t slot = 0; slot < 180; slot += slot < 60 ? 2 : 1)
        times.push_back(slot);
    for (size_t i = 0; i < times.size(); ++i)
        ASSERT_EQ(writer->appendVideo(numberedFrame(int(times[i] % 100), QSize(320, 240)), MediaTime(times[i], 30)),
            MovieWriter::Append::accepted);
    const auto sound = tone(0, 48000 * 6, 1, 440, 0.3);
    writer->appendAudio(0, sound.data(), int(sound.size()), MediaTime::zero());
    ASSERT_TRUE(writer->finish());

    EXPECT_EQ(decodeErrors(path), QString());
    const auto frames = readAllFrames(path);
    ASSERT_EQ(frames.size(), times.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].time, MediaTime(times[i], 30));
        EXPECT_EQ(frameNumber(frames[i].image), int(times[i] % 100));
    }
}

// Pictures that come late across a fragment boundary: after the recording's clock cut
// that fragment with the picture before them held to its end, or just as it is cut. Each
// is left out and counted, or shown at its own time, and the recording goes on to its end.
TEST(MovieWriter, APictureLateForItsFragmentIsLeftOutAndTheRecordingGoesOn)
{
    struct Case {
        int64_t previousMs; // the newest picture before the boundary
        int64_t boundaryMs;
        int64_t lateTicks; // the late picture, from the boundary, in 1/90000 s
        bool beforeTheCut; // handed over with the sound that passes the boundary
    };
    std::vector<Case> cases;
    for (const auto& [previous, boundary] : { std::pair<int64_t, int64_t> { 2000, 4000 }, { 7217, 8000 }, { 8483, 10000 } })
        for (bool before : { false, true })
            for (int64_t late : { -(boundary - previous) * 45, int64_t(-1), int64_t(0), int64_t(1) })
                cases.push_back({ previous, boundary, late, before });
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("picture at %1 s held to %2 s, one %3 ticks from it %4")
                         .arg(c.previousMs / 1000.0)
                         .arg(c.boundaryMs / 1000.0)
                         .arg(c.lateTicks)
                         .arg(c.beforeTheCut ? "as it is cut" : "after the cut")
                         .toStdString());
        const QString path = QDir(kivo::test::freshFolder()).filePath("late.mov");
        auto writer = startOrFail(settingsFor(
            path, { MovieWriter::AudioTrack { kRate, 1, 128000 }, smallVideo() }, MovieWriter::Pacing::realTime));
        ASSERT_TRUE(writer);
        std::map<int64_t, int> numbers; // of the pictures accepted, by their time in ticks
        int next = 0;
        auto picture = [&](int64_t ticks) {
            kivo::test::waitUntil([&] { return writer->hasRoomForVideo(); }, 60000);
            const int number = next++ % 100;
            const auto taken = writer->appendVideo(numberedFrame(number, QSize(320, 240)), MediaTime(ticks, 90000));
            if (taken == MovieWriter::Append::accepted)
                numbers[ticks] = number;
            return taken;
        };
        const auto block = tone(0, 1600, 1, 440, 0.3);
        int64_t soundAt = 0;
        auto soundTo = [&](int64_t ms) {
            for (; soundAt < ms * 48; soundAt += 1600) {
                kivo::test::waitUntil([&] { return writer->hasRoomForAudio(0); }, 60000);
                writer->appendAudio(0, block.data(), 1600, MediaTime(soundAt, kRate));
            }
        };
        // A real-time source: the sound is not handed on far ahead of the pictures.
        auto settle = [&] {
            kivo::test::waitUntil(
                [&] {
                    const auto stats = writer->statistics();
                    return stats.videoFramesEncoded + stats.videoFramesLeftOutLate >= stats.videoFramesAccepted;
                },
                60000);
        };
        // Pictures every 1/30 s up to a frame before the newest one.
        for (int64_t t = 0; t + 3000 <= c.previousMs * 90; t += 3000) {
            picture(t);
            settle();
            soundTo(t / 90 + 34);
        }
        picture(c.previousMs * 90);
        settle();
        const int64_t lateTicks = c.boundaryMs * 90 + c.lateTicks;
        std::optional<MovieWriter::Append> late;
        if (c.beforeTheCut)
            late = picture(lateTicks);
        soundTo(c.boundaryMs + 400);
        // The fragment up to the boundary is on disk.
        ASSERT_TRUE(kivo::test::waitUntil(
            [&] {
                const auto kept = writer->kept();
                return kept.lastVideoTime && *kept.lastVideoTime >= MediaTime(c.previousMs, 1000);
            },
            60000))
            << "kept to " << (writer->kept().lastVideoTime ? writer->kept().lastVideoTime->seconds() : -1) << " s, "
            << writer->statistics().fragmentsCutOnClock << " cut on the clock";
        if (!c.beforeTheCut)
            late = picture(lateTicks);
        for (int64_t t = c.boundaryMs * 90 + 3000; t <= (c.boundaryMs + 1000) * 90; t += 3000) {
            picture(t);
            soundTo(t / 90 + 34);
        }
        const auto finished = writer->finish();
        ASSERT_TRUE(finished) << finished.error().message.toStdString();
        EXPECT_EQ(writer->status(), MovieWriter::Status::finished);

        EXPECT_EQ(decodeErrors(path), QString());
        const auto frames = readAllFrames(path);
        ASSERT_FALSE(frames.empty());
        const auto stats = writer->statistics();
        EXPECT_EQ(int64_t(frames.size()) + stats.videoFramesLeftOutLate, stats.videoFramesAccepted)
            << "every picture taken is in the movie or counted as left out";
        for (size_t i = 0; i < frames.size(); ++i) {
            const int64_t ticks = frames[i].time.converted(90000).value;
            if (i > 0)
                EXPECT_GT(frames[i].time, frames[i - 1].time);
            ASSERT_TRUE(numbers.contains(ticks)) << "a picture at " << frames[i].seconds << " s that was not given";
            EXPECT_EQ(frameNumber(frames[i].image), numbers[ticks]) << frames[i].seconds << " s";
        }
        const bool shown = std::any_of(frames.begin(), frames.end(),
            [&](const MovieReader::VideoFrame& f) { return f.time.converted(90000).value == lateTicks; });
        if (c.lateTicks >= 0) {
            EXPECT_TRUE(shown) << "a picture of the next fragment is kept at its own time";
        } else if (!c.beforeTheCut) {
            EXPECT_EQ(late, MovieWriter::Append::dropped);
            EXPECT_FALSE(shown);
        }
        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader);
        auto sound = (*reader)->readAudio(0, {});
        ASSERT_TRUE(sound) << sound.error().message.toStdString();
        EXPECT_NEAR(sound->start.seconds(), 0, 0.001);
        EXPECT_GE(double(sound->frameCount()) / sound->sampleRate, (c.boundaryMs + 1000) / 1000.0);
    }
}

TEST(MovieWriter, AKilledWriterLeavesAReadableMovie)
{
    const QString path = QDir(kivo::test::freshFolder()).filePath("killed.mov");
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIVO_MEDIA_CRASH_CHILD", path);
    // Killed once 5 s are written, however long a loaded machine took to start it.
    env.insert("KIVO_MEDIA_CRASH_STOP", "5");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=MovieWriterChild.WritesUntilKilled" });
    ASSERT_TRUE(child.waitForStarted(10000));
    const bool ready = kivo::test::waitUntil(
        [&] { return QFile::exists(path + ".ready") || child.state() != QProcess::Running; }, 60000);
    ASSERT_TRUE(ready && child.state() == QProcess::Running) << "the child stopped on its own";
    ASSERT_EQ(kivo::test::signalProgram(child, SIGKILL), 0);
    child.waitForFinished(60000);

    auto info = probeMovie(path);
    ASSERT_TRUE(info) << info.error().message.toStdString();
    EXPECT_EQ(info->videoTrackCount(), 1);
    EXPECT_EQ(info->audioTrackCount(), 1);
    const auto frames = readAllFrames(path);
    ASSERT_FALSE(frames.empty());
    for (size_t i = 1; i < frames.size(); ++i)
        ASSERT_GT(frames[i].time, frames[i - 1].time);
    EXPECT_EQ(frames.front().time, MediaTime::zero());
    EXPECT_GE(frames.back().seconds, 3.0);
    // The pictures are whole: the last one shows its number.
    for (const auto& frame : { frames.front(), frames[frames.size() / 2], frames.back() })
        EXPECT_EQ(frameNumber(frame.image), int(std::lround(frame.seconds * 30)) % 100) << frame.seconds;

    // Picture and sound end together, on the last fragment boundary the 5 s passed (4 s):
    // the encoder holds pictures back, and the sound it had already made waits for them.
    // The last picture lasts to the next one kept, later when a loaded machine left
    // pictures out around the boundary.
    const int64_t lost = kivo::test::contents(path + ".ready").toLongLong();
    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    auto sound = (*reader)->readAudio(0, {});
    ASSERT_TRUE(sound) << sound.error().message.toStdString();
    const double soundEnd = sound->start.seconds() + double(sound->frameCount()) / sound->sampleRate;
    double pictureEnd = 0;
    for (const auto& track : info->tracks)
        if (track.kind == MovieInfo::Track::Kind::video)
            pictureEnd = track.durationSeconds;
    EXPECT_NEAR(soundEnd, 4.0, 0.03) << "sound to " << soundEnd << " s, picture to " << pictureEnd << " s";
    EXPECT_GE(pictureEnd, 4.0 - 0.001);
    EXPECT_LE(pictureEnd, 4.0 + (lost + 1) / 30.0) << lost << " pictures left out or dropped";
}
