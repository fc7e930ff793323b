// kivo-test-needs: pulse
#include "voiceover/VoiceoverRecorder.h"

#include "platform/files/Files.h"
#include "platform/tasks/Uptime.h"
#include "support/TestSupport.h"
#include "voiceover/VoiceoverStash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <cerrno>
#include <cmath>
#include <csignal>

using kivo::test::kEventCeiling;
using platform::media::MediaTime;
using Status = VoiceoverRecording::AuthorizationStatus;

namespace
{

MediaTime uptime(double seconds)
{
    return MediaTime::fromSeconds(seconds, kUptimeTimescale);
}

double now()
{
    return platform::tasks::uptimeSeconds();
}

// An input the test feeds by hand: it starts, and passes on what the test gives it.
class HandFedSource final : public VoiceoverSource
{
public:
    std::optional<InputFormat> input = InputFormat { 48000, 1 };
    Delivering delivering;
    Trouble trouble;
    int stops = 0;

    std::optional<InputFormat> format() override { return input; }
    double inputLatency() override { return 0; }
    std::expected<void, VoiceoverFailure> start(Delivering d, Trouble t) override
    {
        delivering = std::move(d);
        trouble = std::move(t);
        return {};
    }
    // Passes a buffer on while the input runs, as a real input does.
    void give(const AudioSampleBuffer& buffer)
    {
        if (delivering)
            delivering(buffer);
    }

    std::function<void()> stop() override
    {
        if (!delivering)
            return {};
        delivering = nullptr;
        return [this] { ++stops; };
    }
};

// `seconds` of a tone (or of zeros) at `rate` with `channels`, stamped at `at`.
AudioSampleBuffer tone(double at, double seconds, int rate = 48000, int channels = 1, float level = 0.25f)
{
    AudioSampleBuffer buffer;
    buffer.channels = channels;
    buffer.sampleRate = rate;
    buffer.presentationTime = uptime(at);
    const int frames = int(std::lround(seconds * rate));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            buffer.samples.push_back(level * float(std::sin(2 * M_PI * 440 * f / rate)));
    return buffer;
}

struct Rig {
    QString folder = kivo::test::freshFolder() + "/Voiceovers";
    std::shared_ptr<HandFedSource> source = std::make_shared<HandFedSource>();
    Status status = Status::authorized;
    std::shared_ptr<VoiceoverRecorder> recorder = VoiceoverRecorder::make(source, folder, [this] { return status; });
    // On a whole millisecond, so that sums of tenths stay exact in nanoseconds.
    double pressed = std::floor(now() * 1000) / 1000;

    void start(double projectTime = 5.0)
    {
        auto started = recorder->start(projectTime, uptime(pressed), QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7)));
        ASSERT_TRUE(started.has_value()) << started.error().sentence().toStdString();
    }
    // Feeds `seconds` of tone in buffers of 0.1 s from `from`.
    void feed(double from, double seconds, float level = 0.25f, int rate = 48000, int channels = 1)
    {
        for (double t = 0; t < seconds - 1e-9; t += 0.1)
            source->give(tone(from + t, std::min(0.1, seconds - t), rate, channels, level));
    }
    QStringList inflight() const { return QDir(folder + "/.inflight").entryList(QDir::Files); }
};

} // namespace

TEST(VoiceoverRecorder, PreflightFollowsThePermissionAndTheInput)
{
    struct Case {
        Status status;
        bool input;
        std::optional<VoiceoverFailure> failure;
    };
    const std::vector<Case> cases = {
        { Status::notDetermined, true, VoiceoverFailure::microphoneBlocked() },
        { Status::denied, true, VoiceoverFailure::microphoneBlocked() },
        { Status::restricted, true, VoiceoverFailure::microphoneBlocked() },
        { Status::authorized, false, VoiceoverFailure::noInputDevice() },
        { Status::authorized, true, std::nullopt },
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.status = c.status;
        if (!c.input)
            rig.source->input = std::nullopt;
        EXPECT_EQ(rig.recorder->preflight(), c.failure);
        if (c.failure) {
            auto refused = rig.recorder->start(0, uptime(now()), QDateTime::currentDateTime());
            EXPECT_EQ(refused.error(), *c.failure);
            EXPECT_FALSE(rig.source->delivering);
        }
    }
}

// A recording in the fixed format, moved out of the in-flight folder, placed by
// the stamp of its first buffer; a second start leaves it alone.
TEST(VoiceoverRecorder, KeepsARecordingAndPlacesItByItsFirstSample)
{
    Rig rig;
    rig.source->input = InputFormat { 44100, 4 };
    rig.start(5.0);
    ASSERT_EQ(rig.inflight(), QStringList { "Voiceover 2025-03-04 at 09.05.07.caf" });
    EXPECT_EQ(rig.recorder->start(1, uptime(now()), QDateTime::currentDateTime()).error(),
        VoiceoverFailure::alreadyRecording());

    // A four-capsule array at 44.1 kHz: folded to mono, written as stereo at 48 kHz.
    rig.feed(rig.pressed + 0.3, 1.0, 0.25f, 44100, 4);
    EXPECT_NEAR(rig.recorder->recordedSeconds(), 1.0, 0.01);
    const VoiceoverOutcome outcome = rig.recorder->finish();
    ASSERT_TRUE(outcome.isKept()) << outcome.failure().sentence().toStdString();
    const VoiceoverKivo& kivo = outcome.kivo();
    EXPECT_EQ(kivo.url, rig.folder + "/Voiceover 2025-03-04 at 09.05.07.caf");
    EXPECT_EQ(kivo.name, "Voiceover 2025-03-04 at 09.05.07");
    EXPECT_NEAR(kivo.start, 5.3, 1e-6);
    EXPECT_NEAR(kivo.latency, 0.3, 1e-6);
    EXPECT_NEAR(kivo.duration, 1.0, 0.01);
    EXPECT_EQ(kivo.channels, 2);
    EXPECT_EQ(kivo.sampleRate, 48000);
    EXPECT_FALSE(kivo.endedEarly);
    EXPECT_TRUE(rig.inflight().isEmpty());
    auto info = VoiceoverFormat::inspect(kivo.url);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->channels, 2);
    EXPECT_EQ(rig.recorder->finish(), outcome); // the same outcome again
    EXPECT_EQ(rig.recorder->recordedSeconds(), 0);

    // The same name again, in flight and then in the voiceover folder: " 2".
    rig.source->input = InputFormat { 48000, 1 };
    kivo::test::put(rig.folder + "/.inflight/Voiceover 2025-03-04 at 09.05.07.caf", "another in flight");
    rig.start(0);
    EXPECT_TRUE(rig.inflight().contains("Voiceover 2025-03-04 at 09.05.07 2.caf"));
    rig.feed(now(), 0.5);
    const VoiceoverOutcome second = rig.recorder->finish();
    ASSERT_TRUE(second.isKept());
    EXPECT_EQ(second.kivo().url, rig.folder + "/Voiceover 2025-03-04 at 09.05.07 2.caf");
    EXPECT_EQ(second.kivo().channels, 1);
}

TEST(VoiceoverRecorder, EndsByItselfAndHandsTheOutcomeToTheNextFinish)
{
    struct Case {
        const char* what;
        std::function<void(Rig&)> run;
        std::function<void(const VoiceoverOutcome&)> check;
        bool movable = true; // false where the injected failure also stops the move
    };
    const std::vector<Case> cases = {
        { "a gap of exactly the limit goes on, a longer one ends",
            [](Rig& r) {
                r.feed(r.pressed, 0.5);
                r.feed(r.pressed + 1.0, 0.5); // 0.5 s after the last sound ended
                EXPECT_NEAR(r.recorder->recordedSeconds(), 1.0, 1e-9);
                r.feed(r.pressed + 2.01, 0.5); // 0.51 s
            },
            [](const VoiceoverOutcome& o) {
                ASSERT_TRUE(o.isKept());
                EXPECT_NEAR(o.kivo().duration, 1.0, 1e-9);
                ASSERT_TRUE(o.kivo().endedEarly);
                EXPECT_EQ(o.kivo().endedEarly->kind(), VoiceoverFailure::Kind::inputStopped);
                EXPECT_TRUE(o.kivo().endedEarly->reason().startsWith("The microphone lost 0.5 seconds of sound"));
            } },
        { "only zeros for 3 s", [](Rig& r) { r.feed(r.pressed, 3.2, 0.0f); },
            [](const VoiceoverOutcome& o) {
                EXPECT_EQ(o, VoiceoverOutcome::nothing(VoiceoverFailure::inputSilent(3.0)));
            } },
        { "nothing arrives", [](Rig& r) { r.recorder->check(uptime(now() + 2.01)); },
            [](const VoiceoverOutcome& o) {
                EXPECT_EQ(o, VoiceoverOutcome::nothing(VoiceoverFailure::nothingArrived(2.0)));
            } },
        { "a buffer that cannot be converted", [](Rig& r) { r.source->give(tone(now(), 100, 1)); },
            [](const VoiceoverOutcome& o) {
                ASSERT_FALSE(o.isKept());
                EXPECT_EQ(o.failure().kind(), VoiceoverFailure::Kind::inputStopped);
                EXPECT_TRUE(o.failure().reason().startsWith("Kivo could not turn what the microphone sent into "
                                                            "the sound a project is mixed in ("))
                    << o.failure().reason().toStdString();
            } },
        { "buffers arrive but nothing is written",
            [](Rig& r) {
                QThread::msleep(300);
                AudioSampleBuffer empty;
                empty.channels = 1;
                empty.sampleRate = 48000;
                empty.presentationTime = uptime(now());
                r.source->give(empty);
                r.recorder->check(uptime(now() + 1.9));
            },
            [](const VoiceoverOutcome& o) {
                EXPECT_EQ(o, VoiceoverOutcome::nothing(VoiceoverFailure::nothingWritten(2.0)));
            } },
        { "sound, then nothing for more than 2 s",
            [](Rig& r) {
                r.feed(now(), 1.0);
                r.recorder->check(uptime(now() + 2.1));
            },
            [](const VoiceoverOutcome& o) {
                ASSERT_TRUE(o.isKept());
                EXPECT_EQ(o.kivo().endedEarly,
                    VoiceoverFailure::inputStopped("The microphone stopped sending sound", o.kivo().duration));
            } },
        { "the input goes away",
            [](Rig& r) {
                r.feed(now(), 0.5);
                r.source->trouble("The input Kivo was recording from went away");
            },
            [](const VoiceoverOutcome& o) {
                ASSERT_TRUE(o.isKept());
                EXPECT_EQ(o.kivo().endedEarly->kind(), VoiceoverFailure::Kind::inputStopped);
            } },
        { "the computer sleeps",
            [](Rig& r) {
                r.feed(now(), 0.5);
                r.recorder->machineWillSleep();
            },
            [](const VoiceoverOutcome& o) {
                ASSERT_TRUE(o.isKept());
                EXPECT_EQ(o.kivo().endedEarly, VoiceoverFailure::machineSlept(0.5));
            } },
        { "the disk fills",
            [](Rig& r) {
                r.feed(now(), 0.5);
                platform::files::FailWrites full(r.folder, ENOSPC);
                r.feed(now(), 0.1);
            },
            [](const VoiceoverOutcome& o) {
                ASSERT_TRUE(o.isKept());
                EXPECT_EQ(o.kivo().endedEarly, VoiceoverFailure::diskFilled(0.5));
                EXPECT_NEAR(VoiceoverFormat::measure(o.kivo().url).value_or(0), 0.5, 1e-9);
            },
            false },
        { "a write fails",
            [](Rig& r) {
                r.feed(now(), 0.5);
                platform::files::FailWrites broken(r.folder, EIO);
                r.feed(now(), 0.1);
            },
            [](const VoiceoverOutcome& o) {
                ASSERT_TRUE(o.isKept());
                ASSERT_TRUE(o.kivo().endedEarly);
                EXPECT_EQ(o.kivo().endedEarly->kind(), VoiceoverFailure::Kind::writeFailed);
                EXPECT_TRUE(o.kivo().endedEarly->reason().endsWith("."));
            },
            false },
        { "the disk fills before 0.2 s",
            [](Rig& r) {
                platform::files::FailWrites full(r.folder, ENOSPC);
                r.feed(now(), 0.1);
            },
            [](const VoiceoverOutcome& o) { EXPECT_EQ(o, VoiceoverOutcome::nothing(VoiceoverFailure::diskFilled(0))); },
            false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        std::optional<VoiceoverOutcome> reported;
        rig.recorder->onEnded = [&](const VoiceoverOutcome& o) { reported = o; };
        rig.start();
        c.run(rig);
        ASSERT_TRUE(reported.has_value());
        EXPECT_EQ(rig.recorder->recordedSeconds(), 0);
        const VoiceoverOutcome outcome = rig.recorder->finish();
        EXPECT_EQ(outcome, *reported);
        c.check(outcome);
        if (c.movable) {
            EXPECT_TRUE(rig.inflight().isEmpty());
        }
    }
}

TEST(VoiceoverRecorder, ShortRecordingsAndDiscardsKeepNothing)
{
    Rig rig;
    EXPECT_EQ(rig.recorder->finish(), VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(0)));

    rig.start();
    rig.feed(now(), 0.19);
    EXPECT_EQ(rig.recorder->finish(), VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(0.19)));
    EXPECT_TRUE(rig.inflight().isEmpty());

    rig.start();
    rig.feed(now(), 0.2);
    EXPECT_TRUE(rig.recorder->finish().isKept());

    const VoiceoverOutcome before = rig.recorder->finish();
    rig.start();
    rig.feed(now(), 1.0);
    rig.recorder->discard();
    EXPECT_TRUE(rig.inflight().isEmpty());
    EXPECT_EQ(rig.recorder->finish(), before);
}

// A finish that meets a close in progress waits for it and returns that outcome,
// never the one of the recording before.
TEST(VoiceoverRecorder, AFinishDuringACloseReturnsThatClosesOutcome)
{
    Rig rig;
    rig.start();
    rig.feed(now(), 0.3);
    const VoiceoverOutcome first = rig.recorder->finish();
    ASSERT_TRUE(first.isKept());

    rig.start(7.0);
    rig.feed(now(), 0.5);
    std::optional<VoiceoverOutcome> fromWatchdog;
    std::atomic<bool> closing { false };
    rig.recorder->onEnded = [&](const VoiceoverOutcome& o) { fromWatchdog = o; };
    // The source's stop runs inside the close; hold it there while the main
    // thread asks for the outcome.
    std::thread ender([&] {
        closing = true;
        rig.recorder->machineWillSleep();
    });
    while (!closing)
        std::this_thread::yield();
    const VoiceoverOutcome second = rig.recorder->finish();
    ender.join();
    ASSERT_TRUE(second.isKept());
    EXPECT_NE(second, first);
    EXPECT_NEAR(second.kivo().duration, 0.5, 1e-9);
}

// On the harness's sound server with its 440 Hz source as the default input.
TEST(VoiceoverRecorderLive, RecordsTheDefaultInputIntoAVoiceoverFile)
{
    KIVO_REQUIRE_SOUND_SERVER();
    ASSERT_EQ(kivo::test::runProgram("pactl", { "set-default-source", "sine" }), 0);
    const QString folder = kivo::test::freshFolder() + "/Voiceovers";
    auto recorder = VoiceoverRecorder::make(std::make_shared<MicrophoneSource>(), folder);
    EXPECT_FALSE(recorder->preflight().has_value());
    auto started = recorder->start(2.0, uptime(now()), QDateTime::currentDateTime());
    ASSERT_TRUE(started.has_value()) << started.error().sentence().toStdString();
    // The harness's server hands audio over late; wait for 3 seconds of it.
    ASSERT_TRUE(kivo::test::waitUntil([&] { return recorder->recordedSeconds() >= 3.0; }, kEventCeiling));
    const VoiceoverOutcome outcome = recorder->finish();
    ASSERT_TRUE(outcome.isKept()) << outcome.failure().sentence().toStdString();
    const VoiceoverKivo& kivo = outcome.kivo();
    EXPECT_GE(kivo.duration, 3.0);
    EXPECT_LT(kivo.duration, 5.0); // the server delivers in bursts
    EXPECT_EQ(kivo.channels, 1);
    EXPECT_GE(kivo.start, 1.5);
    EXPECT_LE(kivo.start, 4.0);

    auto samples = VoiceoverFormat::read(kivo.url, 48000 * 10);
    ASSERT_TRUE(samples);
    EXPECT_EQ(samples->info.sampleRate, 48000);
    // The tone: upward zero crossings a second, and a level well above silence.
    const auto& s = samples->interleaved;
    int crossings = 0;
    int peak = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        crossings += s[i - 1] < 0 && s[i] >= 0;
        peak = std::max(peak, std::abs(int(s[i])));
    }
    EXPECT_NEAR(crossings / (double(s.size()) / 48000), 440, 5);
    EXPECT_GT(peak, 500);

    QByteArray probe;
    ASSERT_EQ(kivo::test::runProgram("ffprobe",
                  { "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                      "default=noprint_wrappers=1", kivo.url },
                  &probe),
        0);
    EXPECT_TRUE(probe.contains("pcm_s16le") && probe.contains("sample_rate=48000") && probe.contains("channels=1"))
        << probe.toStdString();
}

TEST(VoiceoverRecorderLive, AnInputThatGoesAwayEndsTheRecordingWithAPlayableFile)
{
    KIVO_REQUIRE_SOUND_SERVER();
    QByteArray module;
    ASSERT_EQ(kivo::test::runProgram("pactl",
                  { "load-module", "module-sine-source", "source_name=gone", "rate=48000", "frequency=440" }, &module),
        0);
    ASSERT_EQ(kivo::test::runProgram("pactl", { "set-default-source", "gone" }), 0);
    const QString folder = kivo::test::freshFolder() + "/Voiceovers";
    auto recorder = VoiceoverRecorder::make(std::make_shared<MicrophoneSource>(), folder);
    std::atomic<bool> ended { false };
    recorder->onEnded = [&](const VoiceoverOutcome&) { ended = true; };
    ASSERT_TRUE(recorder->start(0, uptime(now()), QDateTime::currentDateTime()).has_value());
    QThread::msleep(1000);
    ASSERT_EQ(kivo::test::runProgram("pactl", { "unload-module", QString::fromUtf8(module.trimmed()) }), 0);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return ended.load(); }, 5000));
    const VoiceoverOutcome outcome = recorder->finish();
    ASSERT_TRUE(outcome.isKept()) << outcome.failure().sentence().toStdString();
    ASSERT_TRUE(outcome.kivo().endedEarly);
    EXPECT_EQ(outcome.kivo().endedEarly->kind(), VoiceoverFailure::Kind::inputStopped);
    EXPECT_EQ(outcome.kivo().endedEarly->reason(), "The input Kivo was recording from went away");
    EXPECT_EQ(kivo::test::runProgram("ffprobe", { "-v", "error", outcome.kivo().url }), 0);
    EXPECT_GT(VoiceoverFormat::measure(outcome.kivo().url).value_or(0), 0.5);
}

TEST(VoiceoverRecorderLive, AnInputOfExactZerosKeepsNothing)
{
    KIVO_REQUIRE_SOUND_SERVER();
    // The monitor of the null output, where nothing plays.
    ASSERT_EQ(kivo::test::runProgram("pactl", { "set-default-source", "nullsink.monitor" }), 0);
    // On a loaded machine the sound server may not deliver a first buffer within the two seconds the
    // recorder waits; that ends as "nothing arrived", which is right but not what this test is about.
    // Only that outcome is tried again.
    QString folder;
    VoiceoverOutcome outcome = VoiceoverOutcome::nothing(VoiceoverFailure::nothingArrived(2.0));
    for (int attempt = 0; attempt < 4 && !outcome.isKept()
         && outcome.failure().kind() == VoiceoverFailure::Kind::nothingArrived;
         ++attempt) {
        folder = kivo::test::freshFolder() + "/Voiceovers";
        auto recorder = VoiceoverRecorder::make(std::make_shared<MicrophoneSource>(), folder);
        std::atomic<bool> ended { false };
        recorder->onEnded = [&](const VoiceoverOutcome&) { ended = true; };
        ASSERT_TRUE(recorder->start(0, uptime(now()), QDateTime::currentDateTime()).has_value());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return ended.load(); }, 8000));
        outcome = recorder->finish();
    }
    ASSERT_FALSE(outcome.isKept());
    EXPECT_EQ(outcome.failure().kind(), VoiceoverFailure::Kind::inputSilent);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QDir(folder + "/.inflight").entryList(QDir::Files).isEmpty());
}

// Run only as the child of the next test: records until it is killed.
TEST(VoiceoverRecorderLive, ChildRecordsUntilKilled)
{
    const QString folder = qEnvironmentVariable("KIVO_VOICEOVER_CHILD_FOLDER");
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of the salvage test";
    auto recorder = VoiceoverRecorder::make(std::make_shared<MicrophoneSource>(), folder);
    ASSERT_TRUE(recorder->start(0, uptime(now()), QDateTime::currentDateTime()).has_value());
    for (;;)
        QThread::msleep(100);
}

// A recording cut short by a killed process is found and recovered at the next launch.
TEST(VoiceoverRecorderLive, AKilledRecordingIsSalvagedAtTheNextLaunch)
{
    KIVO_REQUIRE_SOUND_SERVER();
    ASSERT_EQ(kivo::test::runProgram("pactl", { "set-default-source", "sine" }), 0);
    const QString folder = kivo::test::freshFolder() + "/Voiceovers";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KIVO_VOICEOVER_CHILD_FOLDER", folder);
    child.setProcessEnvironment(env);
    child.start(
        QCoreApplication::applicationFilePath(), { "--gtest_filter=VoiceoverRecorderLive.ChildRecordsUntilKilled" });
    ASSERT_TRUE(child.waitForStarted());
    // Until the child has written more than a second of sound.
    ASSERT_TRUE(kivo::test::waitUntil(
        [&] {
            const QStringList files = QDir(folder + "/.inflight").entryList(QDir::Files);
            return !files.isEmpty()
                && VoiceoverFormat::measure(folder + "/.inflight/" + files.first()).value_or(0) > 1.2;
        },
        8000));
    kivo::test::signalProgram(child, SIGKILL);
    child.waitForFinished();

    const VoiceoverStash::Salvage salvage = VoiceoverStash::salvage(folder);
    ASSERT_EQ(salvage.recovered.size(), 1u);
    EXPECT_TRUE(salvage.recovered[0].url.endsWith(" (recovered).caf"));
    EXPECT_GT(salvage.recovered[0].duration, 1.2);
    EXPECT_EQ(kivo::test::runProgram("ffprobe", { "-v", "error", salvage.recovered[0].url }), 0);
    EXPECT_TRUE(salvage.sentences().value(0).startsWith("A voiceover was still recording when Kivo last quit."));
}
