// kivo-test-needs: pulse
#include "capture/DisplayVideoWriter.h"

#include "capture/CaptureSession.h"
#include "capture/CaptureTestSupport.h"
#include "capture/MicCapture.h"
#include "platform/audio/SoundServer.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/media/MediaTestSupport.h"
#include "platform/media/MovieProbe.h"
#include "platform/media/MovieReader.h"
#include "platform/tasks/Uptime.h"

#include <QDateTime>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <cerrno>
#include <cmath>

using platform::media::MediaError;
using platform::media::MediaTime;
using platform::media::MovieReader;
using platform::media::MovieWriter;

namespace
{

QString newMovie()
{
    auto path = CaptureSession::makeMovieFile(kivo::test::freshFolder(), QDateTime::currentDateTime());
    EXPECT_TRUE(path.has_value());
    return path.value_or(QString());
}

std::shared_ptr<DisplayVideoWriter> makeOrFail(const QString& path, bool withMic, bool withSystemAudio)
{
    auto writer = DisplayVideoWriter::make(path, 320, 240, withMic, withSystemAudio, 30, 1.0);
    EXPECT_TRUE(writer.has_value());
    return writer ? *writer : nullptr;
}

// A tone played into the null sink, so that its monitor carries the computer's sound.
class PlayedTone
{
public:
    explicit PlayedTone(int hz)
    {
        QByteArray out;
        EXPECT_EQ(kivo::test::runProgram(QStringLiteral("pactl"),
                      { "load-module", "module-sine", "sink=nullsink", QStringLiteral("frequency=%1").arg(hz) }, &out),
            0);
        module_ = QString::fromUtf8(out).trimmed();
    }
    ~PlayedTone() { kivo::test::runProgram(QStringLiteral("pactl"), { "unload-module", module_ }); }

private:
    QString module_;
};

} // namespace

TEST(DisplayVideoWriter, BitRateFollowsThePictureSizeAndScale)
{
    struct Case {
        int width, height;
        double scale;
        int64_t expected;
    };
    const Case cases[] = {
        { 1920, 1080, 1.0, 8'294'400 }, { 1280, 720, 1.0, 8'000'000 }, // the floor
        { 3840, 2160, 1.5, 49'766'400 }, { 1920, 1080, 0.1, 2'073'600 }, // the scale is raised to 0.25
        { 1920, 1080, std::nan(""), 8'294'400 }, { 1'000'000, 1'000'000, 1e300, 2'000'000'000 }, // no overflow
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " at " << c.scale);
        EXPECT_EQ(DisplayVideoWriter::averageBitRate(c.width, c.height, c.scale), c.expected);
    }
}

TEST(DisplayVideoWriter, MovieSettingsPutTheTracksInOrder)
{
    const auto settings = DisplayVideoWriter::settings("/x/a.mov", 1280, 720, true, true, 30, 1.0);
    EXPECT_EQ(settings.container, MovieWriter::Container::quickTime);
    EXPECT_EQ(settings.pacing, MovieWriter::Pacing::realTime);
    EXPECT_TRUE(settings.fragmentInterval.identical(MediaTime(1200, 600)));
    ASSERT_EQ(settings.tracks.size(), 3u);
    EXPECT_EQ(std::get<MovieWriter::AudioTrack>(settings.tracks[0]), (MovieWriter::AudioTrack { 48000, 1, 128000 }));
    EXPECT_EQ(std::get<MovieWriter::AudioTrack>(settings.tracks[1]), (MovieWriter::AudioTrack { 48000, 2, 160000 }));
    const auto& video = std::get<MovieWriter::VideoTrack>(settings.tracks[2]);
    EXPECT_EQ(video.maxKeyFrameInterval, 60);
    EXPECT_EQ(video.averageBitRate, 8'000'000);

    EXPECT_EQ(DisplayVideoWriter::settings("/x/a.mov", 1280, 720, false, true, 60, 1.0).tracks.size(), 2u);
    EXPECT_EQ(DisplayVideoWriter::settings("/x/a.mov", 1280, 720, false, false, 60, 1.0).tracks.size(), 1u);
}

TEST(DisplayVideoWriter, AWriterWithoutFramesIsCancelledAndWritesNoAudio)
{
    const QString path = newMovie();
    auto writer = makeOrFail(path, false, true);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(writer->hasAudioInput());
    EXPECT_TRUE(writer->hasMicTrack()); // not asked for, so not refused
    EXPECT_TRUE(writer->hasSystemAudioInput());
    AudioSampleBuffer audio { std::vector<float>(2 * 4800, 0.5f), 2, 48000, MediaTime(0, 1) };
    writer->appendSystemAudio(audio);
    writer->appendAudio(audio);
    writer->finish();
    EXPECT_EQ(writer->status(), DisplayVideoWriter::Status::cancelled);
    EXPECT_EQ(writer->appendedFrames(), 0);
    EXPECT_FALSE(writer->firstPTS());
    EXPECT_EQ(writer->movieWriter().statistics().audioBlocksAccepted, 0);
    EXPECT_FALSE(writer->failureError());
}

TEST(DisplayVideoWriter, NeverWritesOverAFileThatIsThere)
{
    const QString folder = kivo::test::freshFolder();
    const QString path = folder + "/Kivo taken.mov";
    kivo::test::put(path, "someone's movie");
    auto writer = DisplayVideoWriter::make(path, 320, 240, true, false, 30, 1.0);
    ASSERT_FALSE(writer.has_value());
    ASSERT_TRUE(std::holds_alternative<MediaError>(writer.error()));
    EXPECT_EQ(std::get<MediaError>(writer.error()).reason, MediaError::Reason::badPath);
    EXPECT_EQ(kivo::test::contents(path), "someone's movie");

    auto tiny = DisplayVideoWriter::make(folder + "/Kivo tiny.mov", 1, 240, false, false, 30, 1.0);
    ASSERT_FALSE(tiny.has_value());
    EXPECT_EQ(
        std::get<KivoFailure>(tiny.error()), KivoFailure::writerFailed("The video input was rejected by the writer."));
}

// On a busy machine a frame reaches the writer long after it was taken; the movie
// starts at the picture, so the first frame's uptime (which lines the pointer track
// up with the movie) is when it was taken, not when it arrived.
TEST(DisplayVideoWriter, TheFirstFrameIsTimedWhenItWasTakenNotWhenItArrived)
{
    struct Case {
        const char* what;
        double takenAgo; // 0: the capture time is not known
    };
    for (const Case c : { Case { "taken two seconds before it arrived", 2.0 }, Case { "capture time unknown", 0 } }) {
        SCOPED_TRACE(c.what);
        auto writer = makeOrFail(newMovie(), false, false);
        ASSERT_TRUE(writer);
        QImage picture(320, 240, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::darkCyan);
        const double arrived = platform::tasks::uptimeSeconds();
        const double taken = c.takenAgo > 0 ? arrived - c.takenAgo : 0;
        const MediaTime at = MediaTime::fromSeconds(c.takenAgo > 0 ? taken : arrived, 600);
        ASSERT_TRUE(writer->append({ picture, at, taken }));
        // A later frame taken at once does not move the first one's time.
        ASSERT_TRUE(writer->append({ picture, at + MediaTime(20, 600), taken + 1.0 / 30 }));
        ASSERT_TRUE(writer->firstFrameUptime());
        if (c.takenAgo > 0)
            EXPECT_DOUBLE_EQ(*writer->firstFrameUptime(), taken);
        else
            EXPECT_NEAR(*writer->firstFrameUptime(), arrived, 0.5);
        writer->finish();
        EXPECT_EQ(writer->status(), DisplayVideoWriter::Status::finished);
    }
}

// A close that fails (the disk fills as the last fragments go out) is reported, and
// the writer counts only what the file kept: its last whole fragment.
TEST(DisplayVideoWriter, AFailedCloseReportsItAndCountsOnlyWhatTheFileKept)
{
    const QString path = newMovie();
    auto writer = makeOrFail(path, false, false);
    ASSERT_TRUE(writer);
    capture_test::feedFrames(*writer, 3.0);
    const int64_t fed = writer->appendedFrames();
    // Pictures past the first fragment's end, which the failed close loses; a busy
    // machine's feeder oversleeps and some share a slot of the frame grid, so the span
    // counts, not the number.
    ASSERT_TRUE(writer->firstPTS() && writer->lastPTS());
    ASSERT_GT((*writer->lastPTS() - *writer->firstPTS()).seconds(), 2.5);
    std::expected<void, MediaError> closed;
    {
        platform::files::FailWrites full(path, ENOSPC);
        closed = writer->finish();
    }
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().reason, MediaError::Reason::noSpace);
    EXPECT_EQ(writer->status(), DisplayVideoWriter::Status::failed);
    EXPECT_EQ(writer->failureError(), closed.error());

    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader.has_value());
    std::vector<MovieReader::VideoFrame> frames;
    while (auto frame = (*reader)->nextVideoFrame()) {
        if (!*frame)
            break;
        frames.push_back(std::move(**frame));
    }
    ASSERT_FALSE(frames.empty()) << "the first fragment is not on disk";
    EXPECT_LT(int64_t(frames.size()), fed);
    EXPECT_EQ(writer->appendedFrames(), int64_t(frames.size()));
    ASSERT_TRUE(writer->firstPTS() && writer->lastPTS());
    EXPECT_NEAR((*writer->lastPTS() - *writer->firstPTS()).seconds(), frames.back().seconds, 1e-4);
}

// The sound written before a stop stays in the movie, so the picture held on to the stop
// reaches it as well, however far the pictures lagged behind the sound and wherever in a
// frame the stop falls: no sound track runs on past the picture, none is cut short, and
// the held picture stands on the frame grid.
TEST(DisplayVideoWriter, TheHeldPictureReachesTheStopAndTheSoundWrittenBeforeIt)
{
    constexpr int kRate = DisplayVideoWriter::kAudioSampleRate;
    const double frame = 1.0 / 30;
    struct Case {
        const char* what;
        double stop; // seconds after the first picture
        double sound; // where the sound written ends, seconds after the first picture
    };
    // Ten pictures: the last one stands at 9 frames and ends at 10.
    const Case cases[] = {
        { "a stop well after the last picture", 0.8, 0.8 },
        { "sound written past the stop", 0.6, 0.8 },
        { "a stop inside the frame after the last picture's", 10.5 * frame, 10.5 * frame },
        { "a stop the last picture reaches", 9.5 * frame, 9.5 * frame },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = newMovie();
        auto writer = makeOrFail(path, false, true);
        ASSERT_TRUE(writer);
        const MediaTime first = MediaTime::fromSeconds(platform::tasks::uptimeSeconds(), kUptimeTimescale);
        QImage picture(320, 240, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::darkCyan);
        for (int i = 0; i < 10; ++i) {
            ASSERT_TRUE(kivo::test::waitUntil(
                [&] { return writer->movieWriter().hasRoomForVideo(); }, kivo::test::kEventCeiling));
            ASSERT_TRUE(writer->append({ picture, first + MediaTime(i, 30) }));
        }
        ASSERT_TRUE(writer->lastPTS());
        ASSERT_NEAR((*writer->lastPTS() - first).seconds(), 9 * frame, 1e-6);
        // The sound reached the writer ahead of the pictures, in blocks as a source sends it.
        const int64_t soundFrames = int64_t(std::llround(c.sound * kRate));
        for (int64_t at = 0; at < soundFrames; at += 1024) {
            AudioSampleBuffer block;
            block.channels = 2;
            block.sampleRate = kRate;
            block.presentationTime = first + MediaTime(at, kRate);
            block.samples.assign(size_t(std::min<int64_t>(1024, soundFrames - at)) * 2, 0.25f);
            ASSERT_TRUE(kivo::test::waitUntil(
                [&] { return writer->movieWriter().hasRoomForAudio(0); }, kivo::test::kEventCeiling));
            writer->appendSystemAudio(block);
        }
        writer->holdLastPictureUntil(first + MediaTime::fromSeconds(c.stop, kUptimeTimescale));
        const double reach = std::max({ c.stop, c.sound, 10 * frame });
        const double pictureEnd = (*writer->lastPTS() - first).seconds() + frame;
        EXPECT_GE(pictureEnd, reach - 1e-6);
        EXPECT_LT(pictureEnd, reach + frame);
        EXPECT_NEAR(pictureEnd * 30, std::round(pictureEnd * 30), 1e-3);
        ASSERT_TRUE(writer->finish().has_value());

        const auto probe = platform::media::probeMovie(path);
        ASSERT_TRUE(probe.has_value());
        double written = 0;
        for (const auto& track : probe->tracks)
            if (track.kind == platform::media::MovieInfo::Track::Kind::video)
                written = track.durationSeconds;
        EXPECT_NEAR(written, pictureEnd, 1e-3);
        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader.has_value());
        ASSERT_EQ((*reader)->audioTrackCount(), 1);
        const auto sound = (*reader)->readAudio(0, { kRate, 2 });
        ASSERT_TRUE(sound.has_value());
        const double soundEnd = sound->start.seconds() + double(sound->frameCount()) / kRate;
        // Decoded AAC runs on by up to two blocks of 1024 samples (the encoder's padding
        // and the decoder's priming).
        EXPECT_LE(soundEnd, written + 2048.0 / kRate + 0.001);
        EXPECT_GE(soundEnd, c.sound - 0.001);
    }
}

// Three seconds through the microphone capture and the computer's own sound, read
// back: each track carries its own tone at its level, from the first picture on.
TEST(DisplayVideoWriter, RecordsTheMicrophoneAndSystemSoundBesideThePicture)
{
    KIVO_REQUIRE_SOUND_SERVER();
    struct Case {
        const char* mic; // "micDeviceUID"
        bool paused;
        double micLevel; // expected RMS of the microphone track
    };
    // The harness's sine has a peak of 0.5; the array's four equal capsules fold to
    // the same tone, already at the treatment's target, so no gain.
    const Case cases[] = {
        { "sine", false, 0.5 / std::sqrt(2.0) },
        { "array4", false, 0.5 / std::sqrt(2.0) },
        { "sine", true, 0.0 },
    };
    PlayedTone systemTone(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mic << (c.paused ? " paused" : ""));
        platform::Defaults::standard().set("micDeviceUID", QString::fromLatin1(c.mic));
        const QString path = newMovie();
        auto writer = makeOrFail(path, true, true);
        ASSERT_TRUE(writer);

        MicCapture mic;
        // Paused from before the start to the end.
        auto pauses = std::make_shared<PauseSpans>();
        if (c.paused)
            pauses->begin(0);
        mic.setPauses(pauses);
        ASSERT_TRUE(mic.start(writer));
        EXPECT_EQ(mic.sourceName(), QString::fromLatin1(c.mic));
        auto monitor = platform::audio::SoundServer::defaultSinkMonitorName();
        ASSERT_TRUE(monitor.has_value()) << monitor.error().toStdString();
        platform::audio::AudioStream::Options options;
        options.sourceName = *monitor;
        options.channels = 2;
        auto system = platform::audio::AudioStream::open(options, [writer](const auto& block) {
            if (auto buffer = MicCapture::sampleBuffer(block, MediaTime::zero()))
                writer->appendSystemAudio(*buffer);
        });
        ASSERT_TRUE(system.has_value()) << system.error().toStdString();

        // Audio that comes before the first picture is not kept.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const capture_test::Fed fed = capture_test::feedFrames(*writer, 3.0);
        mic.stop();
        (*system)->stop();
        writer->finish();
        ASSERT_EQ(writer->status(), DisplayVideoWriter::Status::finished);
        // A real-time writer drops only what its full queue cannot take: on a busy
        // machine its encoder falls behind and frames find no room. Every frame that
        // found room is in the movie (all 90 when the encoder kept up), and every frame
        // fed is either in the movie or counted as dropped.
        const auto statistics = writer->movieWriter().statistics();
        ASSERT_EQ(fed.offered, 90);
        EXPECT_GE(writer->appendedFrames() + statistics.videoFramesDroppedNotAdvancing, fed.withRoom);
        EXPECT_EQ(
            writer->appendedFrames() + statistics.videoFramesDroppedBusy + statistics.videoFramesDroppedNotAdvancing,
            90);

        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader.has_value());
        ASSERT_EQ((*reader)->audioTrackCount(), 2);
        auto micTrack = (*reader)->readAudio(0, { 48000, 1 });
        auto systemTrack = (*reader)->readAudio(1, { 48000, 2 });
        ASSERT_TRUE(micTrack.has_value() && systemTrack.has_value());
        EXPECT_EQ(systemTrack->channels, 2);
        // The harness's sources deliver in bursts (the sine source two seconds at a
        // time, the null sink's monitor most of a second late), so what came before the
        // stop is measured: at least half a second of each tone, at its level.
        const auto heard = [](const MovieReader::AudioTrackSamples& track) {
            int64_t first = track.frameCount(), last = 0;
            for (int64_t i = 0; i < track.frameCount(); ++i)
                if (std::fabs(track.samples[size_t(i * track.channels)]) > 0.05f) {
                    first = std::min(first, i);
                    last = i;
                }
            return std::pair { double(first) / 48000 + 0.1, double(last) / 48000 - 0.1 };
        };
        const auto [systemFrom, systemTo] = heard(*systemTrack);
        EXPECT_GT(systemTo - systemFrom, 0.5);
        EXPECT_NEAR(capture_test::toneFrequency(systemTrack->samples, 2, 48000, systemFrom, systemTo), 1000,
            capture_test::toneTolerance(1000));
        EXPECT_NEAR(
            media_test::rms(systemTrack->samples, 2, 48000, 0, systemFrom, systemTo), 0.5 / std::sqrt(2.0), 0.04);
        if (c.paused) {
            EXPECT_EQ(micTrack->frameCount(), 0);
            continue;
        }
        const auto [micFrom, micTo] = heard(*micTrack);
        EXPECT_GT(micTo - micFrom, 0.5);
        EXPECT_NEAR(capture_test::toneFrequency(micTrack->samples, 1, 48000, micFrom, micTo), 440,
            capture_test::toneTolerance(440));
        EXPECT_NEAR(media_test::rms(micTrack->samples, 1, 48000, 0, micFrom, micTo), c.micLevel, 0.04);
        // The tone starts with the picture, not 0.4 seconds before it.
        EXPECT_NEAR(micTrack->start.seconds(), 0, 0.001);
        EXPECT_GT(media_test::rms(micTrack->samples, 1, 48000, 0, 0.0, 0.1), 0.3);
    }
}

TEST(MicCapture, AnUnpluggedPickFallsBackToTheDefaultInput)
{
    KIVO_REQUIRE_SOUND_SERVER();
    ASSERT_EQ(kivo::test::runProgram("pactl", { "set-default-source", "sine" }), 0);
    struct Case {
        std::optional<QString> picked;
        bool logsNotConnected;
    };
    const Case cases[] = {
        { std::nullopt, false },
        { QStringLiteral("unplugged-usb-mic"), true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked.value_or("<none>").toStdString());
        MicCapture::setPreferredUID(c.picked, platform::Defaults::standard());
        platform::log::Capture log;
        auto writer = makeOrFail(newMovie(), true, false);
        ASSERT_TRUE(writer);
        MicCapture mic;
        ASSERT_TRUE(mic.start(writer));
        EXPECT_EQ(mic.sourceName(), "sine");
        mic.stop();
        writer->finish();
        EXPECT_EQ(log.lines().contains(
                      "Kivo: the picked microphone is not connected; this kivo uses the computer's default input."),
            c.logsNotConnected);
        EXPECT_EQ(MicCapture::pickMic(platform::Defaults::standard())->name, "sine");
    }
    const auto mics = MicCapture::availableMics();
    EXPECT_TRUE(std::none_of(mics.begin(), mics.end(), [](const auto& mic) { return mic.isMonitor; }));
    EXPECT_EQ(MicCapture::requestAccessIfNeeded(), MicCapture::AuthorizationStatus::authorized);
}

// Where the sound server's default input is the monitor of an output (its choice when it
// has no microphone for a default), that monitor is not taken for the microphone: the
// record panel names and meters an input, and the recording records that same input.
TEST(MicCapture, AMonitorThatIsTheDefaultInputIsNotTakenForTheMicrophone)
{
    KIVO_REQUIRE_SOUND_SERVER();
    ASSERT_EQ(kivo::test::runProgram("pactl", { "set-default-source", "nullsink.monitor" }), 0);
    const auto restore = qScopeGuard([] { kivo::test::runProgram("pactl", { "set-default-source", "sine" }); });
    MicCapture::setPreferredUID(std::nullopt, platform::Defaults::standard());
    const auto picked = MicCapture::pickMic(platform::Defaults::standard());
    ASSERT_TRUE(picked.has_value()) << "an input stands in for the monitor";
    EXPECT_FALSE(picked->isMonitor);
    EXPECT_EQ(picked->name, MicCapture::availableMics().front().name);

    auto writer = makeOrFail(newMovie(), true, false);
    ASSERT_TRUE(writer);
    MicCapture mic;
    ASSERT_TRUE(mic.start(writer));
    EXPECT_EQ(mic.sourceName(), picked->name) << "what is recorded is what the panel names";
    mic.stop();
    writer->finish();
}

TEST(MicCapture, SampleBuffersAreShiftedBackByThePause)
{
    const float samples[] = { 0.1f, 0.2f, 0.3f, 0.4f };
    platform::audio::AudioStream::Block block { samples, 2, 2, 48000, 100.5 };
    auto buffer = MicCapture::sampleBuffer(block, MediaTime(3, 2));
    ASSERT_TRUE(buffer.has_value());
    EXPECT_EQ(buffer->presentationTime, MediaTime(99, 1));
    EXPECT_EQ(buffer->samples, std::vector<float>(samples, samples + 4));
    EXPECT_EQ(buffer->frameCount(), 2);

    block.frameCount = 0;
    EXPECT_FALSE(MicCapture::sampleBuffer(block, MediaTime::zero()));
}
