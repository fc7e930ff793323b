// kivo-test-needs: pulse
#include "voiceover/VoiceoverModel.h"

#include "platform/tasks/Uptime.h"
#include "support/TestSupport.h"
#include "voiceover/VoiceoverStash.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QThread>

using Surfaces::VoiceoverModel;
using State = VoiceoverModel::State;
using Status = VoiceoverRecording::AuthorizationStatus;

namespace
{

// The editor's preview player as the card drives it.
class PlayerDouble final : public Surfaces::PreviewPlayback
{
public:
    double raw = 0;
    bool playing = false;
    std::vector<QString> calls;

    void play() override
    {
        playing = true;
        calls.push_back("play");
    }
    void pause() override
    {
        playing = false;
        calls.push_back("pause");
    }
    void seek(double to) override
    {
        raw = to;
        calls.push_back(QStringLiteral("seek %1").arg(to));
    }
    double rawTime() const override { return raw; }
    bool isPlaying() const override { return playing; }
};

// A recorder whose answers the test sets; the microphone request stays open
// until the test answers it.
class RecorderDouble final : public VoiceoverRecording
{
public:
    std::optional<VoiceoverFailure> refusal;
    std::optional<VoiceoverFailure> startRefusal;
    VoiceoverOutcome result = VoiceoverOutcome::nothing(VoiceoverFailure::tooShort(0));
    std::shared_ptr<QPromise<Status>> access;
    std::optional<double> startedAt;
    int discards = 0;
    double seconds = 0;

    std::optional<VoiceoverFailure> preflight() override { return refusal; }
    QFuture<Status> requestAccess() override
    {
        access = std::make_shared<QPromise<Status>>();
        access->start();
        return access->future();
    }
    void answer()
    {
        access->addResult(Status::authorized);
        access->finish();
    }
    std::expected<void, VoiceoverFailure> start(double at, platform::media::MediaTime, const QDateTime&) override
    {
        if (startRefusal)
            return std::unexpected(*startRefusal);
        startedAt = at;
        return {};
    }
    VoiceoverOutcome finish() override { return result; }
    void discard() override { ++discards; }
    double recordedSeconds() const override { return seconds; }
};

struct Rig {
    QString dir = kivo::test::freshFolder();
    QString movie = dir + "/Talk.mov";
    std::unique_ptr<KivoDocument> document;
    PlayerDouble player;
    std::shared_ptr<RecorderDouble> recorder = std::make_shared<RecorderDouble>();
    std::unique_ptr<VoiceoverModel> model;

    explicit Rig(double trimIn = 0, double trimOut = 10)
    {
        auto opened = KivoDocument::open(movie, 10, false, [] { return KivoEdits {}; });
        document = std::move(opened.document());
        document->setTrimIn(trimIn);
        document->setTrimOut(trimOut);
        model = std::make_unique<VoiceoverModel>(document.get(), &player, recorder);
        model->countdownStep = std::chrono::nanoseconds(0);
    }
    // Armed at `playhead`, started, microphone answered.
    void roll(double playhead)
    {
        player.raw = playhead;
        model->buttonPressed();
        model->start();
        recorder->answer();
        ASSERT_TRUE(kivo::test::waitUntil([&] { return model->state().kind != State::Kind::ready; }, 2000));
    }
    // A recording in flight that the recorder will hand over.
    QString recording(const QString& name, double seconds)
    {
        const QString path = dir + "/" + name;
        kivo::test::put(path, QByteArray(64, 'a'));
        VoiceoverKivo kivo { path, 3.25, seconds, 48000, 1, 0.02, std::nullopt, QFileInfo(path).completeBaseName() };
        recorder->result = VoiceoverOutcome::kept(kivo);
        return path;
    }
};

} // namespace

TEST(VoiceoverModel, ArmsAtThePlayheadInsideTheKeptPart)
{
    struct Case {
        double trimIn, trimOut, playhead, at;
    };
    const std::vector<Case> cases = {
        { 2, 8, 5, 5 },
        { 2, 8, 0.5, 2 }, // before the kept part
        { 2, 8, 7.6, 7 }, // in its last second
        { 2, 2.5, 2.4, 2 }, // a kept part shorter than a second
        { 0, 10, 12, 9 },
    };
    for (const Case& c : cases) {
        Rig rig(c.trimIn, c.trimOut);
        rig.player.raw = c.playhead;
        rig.player.playing = true;
        rig.model->buttonPressed();
        EXPECT_EQ(rig.model->state(), State::ready(c.at)) << c.playhead;
        EXPECT_FALSE(rig.player.playing);
        rig.model->buttonPressed(); // pressed again while armed: hidden
        EXPECT_EQ(rig.model->state(), State::idle());
    }
}

TEST(VoiceoverModel, CountsDownRecordsStopsAndLaysTheVoiceOnTheStrip)
{
    Rig rig;
    rig.model->countdownStep = std::chrono::milliseconds(20);
    std::vector<State> seen;
    QObject::connect(rig.model.get(), &VoiceoverModel::stateChanged, [&] { seen.push_back(rig.model->state()); });
    rig.player.raw = 3;
    rig.model->buttonPressed();
    rig.model->start();
    rig.model->start(); // a second press while the microphone is asked for changes nothing
    EXPECT_EQ(rig.model->state(), State::ready(3));
    rig.recorder->answer();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return rig.model->state().kind == State::Kind::recording; }));
    EXPECT_EQ(seen,
        (std::vector<State> { State::ready(3), State::countdown(3, 3), State::countdown(2, 3), State::countdown(1, 3),
            State::recording(3) }));
    EXPECT_EQ(rig.recorder->startedAt, 3);
    EXPECT_EQ(rig.player.calls, (std::vector<QString> { "pause", "seek 3", "play" }));
    EXPECT_EQ(rig.model->seconds(), 0);
    rig.recorder->seconds = 1.5;
    ASSERT_TRUE(kivo::test::waitUntil([&] { return rig.model->seconds() == 1.5; }));
    EXPECT_EQ(rig.model->liveSpan(2), std::make_pair(3.0, 3.2));
    EXPECT_EQ(rig.model->liveSpan(std::nan("")), std::make_pair(3.0, 3.2));
    EXPECT_EQ(rig.model->liveSpan(4.5), std::make_pair(3.0, 4.5));

    const QString inflight = rig.recording("Voiceover 2025-03-04 at 09.05.07.caf", 2.04);
    rig.model->buttonPressed(); // the voiceover button while recording stops
    ASSERT_EQ(rig.model->state().kind, State::Kind::added) << rig.model->state().sentence.toStdString();
    EXPECT_EQ(rig.model->state().sentence, "2.0 s, on the strip in orange. Drag it to move it.");
    EXPECT_FALSE(rig.player.playing);
    EXPECT_FALSE(rig.model->liveSpan(4));

    ASSERT_EQ(rig.document->edits().voiceovers.size(), 1u);
    const Voiceover& laid = rig.document->edits().voiceovers[0];
    EXPECT_EQ(laid.start, 3.25); // at its first sample
    EXPECT_EQ(laid.duration, 2.04);
    EXPECT_EQ(laid.file, Voiceover::fileName(rig.movie, laid.id, "caf"));
    EXPECT_TRUE(QFileInfo::exists(laid.audioPath(rig.movie).value_or("")));
    EXPECT_FALSE(QFileInfo::exists(inflight));
    EXPECT_TRUE(rig.document->canUndo());
}

TEST(VoiceoverModel, EveryWayAnAttemptFailsEndsInASentence)
{
    {
        Rig rig;
        rig.recorder->refusal = VoiceoverFailure::microphoneBlocked();
        rig.roll(1);
        EXPECT_EQ(rig.model->state(), State::failed(VoiceoverFailure::microphoneBlocked().sentence()));
        EXPECT_FALSE(rig.recorder->startedAt);
    }
    {
        Rig rig;
        rig.recorder->startRefusal = VoiceoverFailure::alreadyRecording();
        rig.roll(1);
        EXPECT_EQ(rig.model->state(), State::failed(VoiceoverFailure::alreadyRecording().sentence()));
        EXPECT_FALSE(rig.player.playing);
    }
    {
        Rig rig;
        rig.roll(1);
        rig.recorder->result = VoiceoverOutcome::nothing(VoiceoverFailure::inputSilent(3));
        rig.model->stop();
        EXPECT_EQ(rig.model->state(), State::failed(VoiceoverFailure::inputSilent(3).sentence()));
        EXPECT_TRUE(rig.document->edits().voiceovers.empty());
    }
    {
        // Ended early but kept: added, with why it ended.
        Rig rig;
        rig.roll(1);
        rig.recording("take.caf", 4.0);
        VoiceoverKivo kivo = rig.recorder->result.kivo();
        kivo.endedEarly = VoiceoverFailure::diskFilled(4.0);
        rig.recorder->result = VoiceoverOutcome::kept(kivo);
        rig.model->stop();
        EXPECT_EQ(rig.model->state(),
            State::added(
                "4.0 s, on the strip in orange. Drag it to move it. " + VoiceoverFailure::diskFilled(4.0).sentence()));
    }
    {
        // A recording that is not there to move: it stays where it is and says so.
        Rig rig;
        rig.roll(1);
        const QString path = rig.recording("gone.caf", 2);
        QFile::remove(path);
        rig.model->stop();
        ASSERT_EQ(rig.model->state().kind, State::Kind::failed);
        EXPECT_TRUE(rig.model->state().sentence.startsWith(
            "Your voiceover was recorded but could not be moved next to the kivo ("));
        EXPECT_TRUE(rig.model->state().sentence.endsWith(
            "). It is still at " + path + ". Check that the kivos folder can be written to, then record it again."));
    }
    {
        // A file without an extension is placed as "caf"; an unusable clip is refused.
        Rig rig;
        rig.roll(1);
        rig.recording("noext", 0);
        rig.model->stop();
        ASSERT_EQ(rig.model->state().kind, State::Kind::failed);
        EXPECT_TRUE(rig.model->state().sentence.startsWith(
            "The voiceover could not be added to the strip. The file is at " + rig.dir + "/Talk.voiceover-"));
        EXPECT_TRUE(rig.model->state().sentence.endsWith(".caf."));
        EXPECT_TRUE(rig.document->edits().voiceovers.empty());
    }
}

TEST(VoiceoverModel, CancelAndThePlayerStoppingEndTheAttempt)
{
    {
        // Cancelled while the microphone is asked for: no countdown, no recording.
        Rig rig;
        rig.model->buttonPressed();
        rig.model->start();
        rig.model->cancel();
        rig.recorder->answer();
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(rig.model->state(), State::idle());
        EXPECT_FALSE(rig.recorder->startedAt);
    }
    {
        // Cancelled during the countdown.
        Rig rig;
        rig.model->countdownStep = std::chrono::milliseconds(50);
        rig.model->buttonPressed();
        rig.model->start();
        rig.recorder->answer();
        ASSERT_TRUE(kivo::test::waitUntil([&] { return rig.model->state().kind == State::Kind::countdown; }));
        rig.model->buttonPressed();
        EXPECT_EQ(rig.model->state(), State::idle());
        QThread::msleep(200);
        QCoreApplication::processEvents();
        EXPECT_FALSE(rig.recorder->startedAt);
    }
    {
        // Cancelled while recording: discarded.
        Rig rig;
        rig.roll(1);
        rig.model->cancel();
        EXPECT_EQ(rig.model->state(), State::idle());
        EXPECT_EQ(rig.recorder->discards, 1);
        EXPECT_FALSE(rig.player.playing);
    }
    {
        // The player reaching the end stops and places the recording.
        Rig rig;
        rig.roll(1);
        rig.recording("end.caf", 1.0);
        rig.player.playing = false;
        ASSERT_TRUE(kivo::test::waitUntil([&] { return rig.model->state().kind == State::Kind::added; }, 1000));
    }
    {
        Rig rig;
        rig.model->stop();
        rig.model->start();
        EXPECT_EQ(rig.model->state(), State::idle());
    }
}

// The whole road on the harness's sound server: armed, recorded from the default
// input for real, laid on the kivo's timeline beside its movie.
TEST(VoiceoverModelLive, RecordsFromTheSoundServerOntoTheTimeline)
{
    KIVO_REQUIRE_SOUND_SERVER();
    ASSERT_EQ(kivo::test::runProgram("pactl", { "set-default-source", "sine" }), 0);
    Rig rig;
    auto recorder
        = VoiceoverRecorder::make(std::make_shared<MicrophoneSource>(), kivo::test::freshFolder() + "/Voiceovers");
    VoiceoverModel model(rig.document.get(), &rig.player, recorder);
    model.countdownStep = std::chrono::nanoseconds(0);
    rig.player.raw = 2;
    model.buttonPressed();
    model.start();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return model.state().kind == State::Kind::recording; }, 5000))
        << model.state().sentence.toStdString();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return model.seconds() >= 1.0; }, 8000));
    model.stop();
    ASSERT_EQ(model.state().kind, State::Kind::added) << model.state().sentence.toStdString();
    ASSERT_EQ(rig.document->edits().voiceovers.size(), 1u);
    const Voiceover& laid = rig.document->edits().voiceovers[0];
    EXPECT_GE(laid.duration, 1.0);
    EXPECT_GE(laid.start, 1.5);
    const auto path = laid.audioPath(rig.movie);
    ASSERT_TRUE(path);
    EXPECT_NEAR(VoiceoverFormat::measure(*path).value_or(0), laid.duration, 1e-9);
}
