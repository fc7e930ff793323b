// kivo-test-needs: display pulse
//
// The recording controller driving real recordings on the test display: the phases
// and published state of the record flow, the countdown, pause, marks, retake,
// cancel, the hand-off to the handler of finished recordings, the built-in staging
// hand-off and the quit that waits for a recording.

#include "../capture/XScene.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "recording/RecordingController.h"
#include "capture/UnwrittenTracks.h"
#include "platform/files/Files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

#include <sys/wait.h>
#include <unistd.h>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::freshFolder;
using kivo::test::waitUntil;
using Kind = RecordingController::Phase::Kind;

namespace
{

struct Finished {
    RawKivo kivo;
    std::optional<KivoFailure> failure;
    CaptureSubject subject = CaptureSubject::display();
};

class RecordingControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        setCaptureDefaults();
        platform::Defaults::standard().set(QStringLiteral("countdown"), false);
        RecordingController::setServices({});
    }

    void TearDown() override
    {
        RecordingController::setServices({});
        platform::Defaults::standard().remove(QStringLiteral("countdown"));
        platform::Defaults::standard().remove(QStringLiteral("keepRaw"));
    }

    // A controller whose finished recordings are collected instead of staged.
    std::unique_ptr<RecordingController> collecting()
    {
        auto controller = std::make_unique<RecordingController>();
        controller->setOnKivoFinished(
            [this](const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& subject) {
                finished.push_back({ kivo, failure, subject });
            });
        return controller;
    }

    static bool reaches(RecordingController& c, Kind kind, int ms = 8000)
    {
        return waitUntil([&] { return c.phase().kind() == kind; }, ms);
    }

    static QStringList moviesIn(const QString& folder)
    {
        return QDir(folder).entryList({ QStringLiteral("*.mov") }, QDir::Files, QDir::Name);
    }

    std::vector<Finished> finished;
};

QString kivosFolder()
{
    return RecordingController::kivosFolder();
}

} // namespace

TEST_F(RecordingControllerTest, RecordsPausesMarksAndFinishesARealRecording)
{
    auto c = collecting();
    std::vector<Kind> seen;
    QObject::connect(c.get(), &RecordingController::phaseChanged, [&] { seen.push_back(c->phase().kind()); });

    c->record(CaptureSubject::area(QRectF(0, 0, 320, 240)));
    EXPECT_EQ(c->phase().kind(), Kind::starting);
    ASSERT_TRUE(reaches(*c, Kind::rolling));
    EXPECT_FALSE(c->countdown().has_value());

    // Only a rolling recording that is not paused takes marks.
    c->mark();
    c->mark();
    EXPECT_EQ(c->markCount(), 2);
    c->togglePause();
    EXPECT_TRUE(c->isPaused());
    c->mark();
    EXPECT_EQ(c->markCount(), 2);
    spin(600);
    c->togglePause();
    EXPECT_FALSE(c->isPaused());
    ASSERT_TRUE(waitUntil([&] { return c->elapsed() > 0.5; }));

    // A second record request while rolling changes nothing, not even the subject.
    c->record(CaptureSubject::display());
    EXPECT_EQ(c->currentSubject().kind(), CaptureSubject::Kind::area);

    c->finishRolling(std::nullopt);
    EXPECT_EQ(c->phase().kind(), Kind::staging);
    ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }, kEventCeiling));
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_FALSE(finished[0].failure.has_value());
    EXPECT_EQ(finished[0].subject.kind(), CaptureSubject::Kind::area);
    EXPECT_TRUE(QFileInfo(finished[0].kivo.movieURL).isFile());
    EXPECT_EQ(QFileInfo(finished[0].kivo.movieURL).absolutePath(), kivosFolder());
    EXPECT_EQ(finished[0].kivo.track.marks.size(), 2u);
    EXPECT_GT(finished[0].kivo.duration, 0.5);
    // The handler settles; until then the controller stays in staging.
    EXPECT_EQ(c->phase().kind(), Kind::staging);
    c->settleAfterKivo(std::nullopt);
    EXPECT_EQ(c->phase().kind(), Kind::idle);
    EXPECT_EQ(seen, (std::vector<Kind> { Kind::starting, Kind::rolling, Kind::staging, Kind::idle }));
}

TEST_F(RecordingControllerTest, TheCountdownRunsItsStepsAndACancelLeavesNothing)
{
    platform::Defaults::standard().set(QStringLiteral("countdown"), true);
    platform::Defaults::standard().set(QStringLiteral("countdownSeconds"), qint64(3));
    const QStringList before = moviesIn(kivosFolder());
    auto c = collecting();
    std::vector<std::optional<int>> steps;
    QObject::connect(c.get(), &RecordingController::countdownChanged, [&] { steps.push_back(c->countdown()); });

    c->setCurrentSubject(CaptureSubject::area(QRectF(0, 0, 160, 120)));
    QElapsedTimer clock;
    clock.start();
    c->record(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return c->countdown() == 2; }));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_EQ(c->countdownTotal(), 3);
    c->cancelStart();
    EXPECT_EQ(c->phase().kind(), Kind::idle);
    EXPECT_FALSE(c->countdown().has_value());
    spin(2500);
    EXPECT_EQ(c->phase().kind(), Kind::idle);
    EXPECT_EQ(moviesIn(kivosFolder()), before);
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(steps, (std::vector<std::optional<int>> { 3, 2, std::nullopt }));

    // A full countdown: 3, 2, 1 a second apart, then the capture.
    steps.clear();
    clock.restart();
    c->record(std::nullopt);
    ASSERT_TRUE(reaches(*c, Kind::rolling, 10000));
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_EQ(steps, (std::vector<std::optional<int>> { 3, 2, 1, std::nullopt }));
    // A stop before the first frame would leave nothing to hand on.
    spin(700);
    c->finishRolling(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }, kEventCeiling));
    c->settleAfterKivo(std::nullopt);
    platform::Defaults::standard().remove(QStringLiteral("countdownSeconds"));
}

TEST_F(RecordingControllerTest, ACancelWhileTheCaptureStartsDiscardsWhatItWrote)
{
    SilentDevice silent;
    const QStringList before = moviesIn(kivosFolder());
    auto c = collecting();
    c->record(silent.subject());
    // The device start waits for a first frame that never comes.
    spin(400);
    ASSERT_EQ(c->phase().kind(), Kind::starting);
    c->cancelStart();
    EXPECT_EQ(c->phase().kind(), Kind::idle);
    // Until the start has come back and been cleaned up, a quit must wait.
    EXPECT_TRUE(c->needsFinalizeBeforeQuit());
    ASSERT_TRUE(waitUntil([&] { return !c->needsFinalizeBeforeQuit(); }, kEventCeiling));
    EXPECT_EQ(c->phase().kind(), Kind::idle);
    EXPECT_EQ(moviesIn(kivosFolder()), before);
    EXPECT_TRUE(finished.empty());
}

TEST_F(RecordingControllerTest, AQuitWhileStartingCompletesOnlyOnceTheStartIsCleanedUp)
{
    SilentDevice silent;
    const QStringList before = moviesIn(kivosFolder());
    auto c = collecting();
    c->record(silent.subject());
    spin(400);
    ASSERT_EQ(c->phase().kind(), Kind::starting);
    int completions = 0;
    bool leftAMovieAtCompletion = true;
    c->finalizeForQuit([&] {
        ++completions;
        leftAMovieAtCompletion = moviesIn(kivosFolder()) != before;
    });
    EXPECT_EQ(c->phase().kind(), Kind::idle);
    // While the quit waits, nothing new starts: it would hold the quit with nobody to finish it.
    c->record(CaptureSubject::area(QRectF(0, 0, 160, 120)));
    EXPECT_EQ(c->phase().kind(), Kind::idle);
    ASSERT_TRUE(waitUntil([&] { return completions == 1; }, kEventCeiling));
    EXPECT_FALSE(leftAMovieAtCompletion);
    spin(200);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(finished.empty());
}

TEST_F(RecordingControllerTest, RetakeThrowsTheRecordingAwayAndRecordsTheSameSubjectAgain)
{
    const QStringList before = moviesIn(kivosFolder());
    auto c = collecting();
    std::vector<Kind> seen;
    QObject::connect(c.get(), &RecordingController::phaseChanged, [&] { seen.push_back(c->phase().kind()); });
    c->record(CaptureSubject::area(QRectF(10, 10, 200, 100)));
    ASSERT_TRUE(reaches(*c, Kind::rolling));
    spin(400);
    c->mark();
    c->retake();
    EXPECT_EQ(c->phase().kind(), Kind::staging);
    ASSERT_TRUE(reaches(*c, Kind::rolling));
    spin(700);
    EXPECT_EQ(c->markCount(), 0);
    EXPECT_EQ(seen,
        (std::vector<Kind> {
            Kind::starting, Kind::rolling, Kind::staging, Kind::idle, Kind::starting, Kind::rolling }));
    // The discarded recording left nothing; only the new one's files exist.
    QStringList now = moviesIn(kivosFolder());
    for (const QString& name : before)
        now.removeAll(name);
    EXPECT_EQ(now.size(), 1);
    c->finishRolling(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }, kEventCeiling));
    EXPECT_EQ(finished[0].subject.kind(), CaptureSubject::Kind::area);
    EXPECT_EQ(QFileInfo(finished[0].kivo.movieURL).fileName(), now.front());
    c->settleAfterKivo(std::nullopt);
}

TEST_F(RecordingControllerTest, TheRecordedSubjectTravelsWithTheFinishedRecording)
{
    auto c = collecting();
    c->record(CaptureSubject::area(QRectF(0, 0, 200, 200)));
    ASSERT_TRUE(reaches(*c, Kind::rolling));
    // The record panel moves on to another subject while this one rolls.
    c->setCurrentSubject(CaptureSubject::display());
    spin(700);
    c->finishRolling(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }, kEventCeiling));
    EXPECT_EQ(finished[0].subject.kind(), CaptureSubject::Kind::area);
    c->settleAfterKivo(std::nullopt);
}

TEST_F(RecordingControllerTest, AStartThatFailsEndsInFailedAndOperationsOutsideTheirPhaseDoNothing)
{
    auto c = collecting();
    // A stop by the person, pause, mark, retake and dismiss while idle: nothing.
    c->finishRolling(std::nullopt);
    c->togglePause();
    c->mark();
    c->retake();
    c->dismissFailure();
    c->cancelStart();
    EXPECT_EQ(c->phase(), RecordingController::Phase::idle());
    EXPECT_EQ(c->markCount(), 0);

    // A window that is gone cannot be recorded.
    platform::screen::ShareableWindow gone;
    gone.windowID = 0x7fffff01;
    gone.frame = QRectF(0, 0, 100, 100);
    c->record(CaptureSubject::window(gone));
    ASSERT_TRUE(reaches(*c, Kind::failed));
    EXPECT_EQ(c->phase().failure()->kind(), KivoFailure::Kind::subjectGone);
    EXPECT_FALSE(c->needsFinalizeBeforeQuit());
    // From failed a new record starts as from idle; dismiss returns to idle.
    c->dismissFailure();
    EXPECT_EQ(c->phase().kind(), Kind::idle);
    EXPECT_TRUE(finished.empty());
}

TEST_F(RecordingControllerTest, NothingRecordedBecomesTheFailureThePhaseShows)
{
    using F = KivoFailure;
    const struct {
        F fromSession;
        F shown;
    } cases[] = {
        { F::screenPermissionRevoked(0.2), F::screenPermissionMissing() },
        // Frames were captured and lost: the sentence must not say nothing was.
        { F::diskFull(0.1), F::diskFullBeforeFirstFragment() },
        { F::captureStopped("The display went away.", 0.3), F::writerFailed("The display went away.") },
        { F::subjectGone(), F::subjectGone() },
        { F::deviceGone(), F::deviceGone() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordingController::failureOfNothingRecorded(c.fromSession), c.shown)
            << c.fromSession.headline().toStdString();
}

TEST_F(RecordingControllerTest, TheBuiltInHandOffStagesKeepsOrRemovesTheRawAndSettles)
{
    const QString dir = freshFolder();
    for (const bool keep : { true, false }) {
        platform::Defaults::standard().set(QStringLiteral("keepRaw"), keep);
        const QString movie = dir + (keep ? "/Kivo a.mov" : "/Kivo b.mov");
        kivo::test::put(movie, "movie");
        kivo::test::put(QString(movie).replace(".mov", ".cursor.json"), "{}");
        kivo::test::put(QString(movie).replace(".mov", ".id.json"), "{}");
        std::vector<QString> refreshed;
        RecordingController::Services services;
        services.stage = [](const RawKivo& kivo, const StageSpec&, const std::optional<QString>&,
                             const std::function<void(double)>& progress) -> std::expected<QString, QString> {
            progress(0.5);
            const QString staged = QString(kivo.movieURL).replace(".mov", ".staged.mov");
            kivo::test::put(staged, "staged");
            return staged;
        };
        services.refreshLibraryEntry = [&](const QString& id) { refreshed.push_back(id); };
        std::vector<QString> moments;
        services.recordKivo = [&](const QString& name, double, const CaptureSubject& s) {
            moments.push_back(name + (s.kind() == CaptureSubject::Kind::area ? " area" : " other"));
        };
        RecordingController::setServices(services);

        RecordingController c;
        c.onKivoFinished()(RawKivo { movie, 2.0, {} }, std::nullopt, CaptureSubject::area(QRectF(0, 0, 10, 10)));
        ASSERT_TRUE(waitUntil([&] { return c.phase().kind() == Kind::idle && !refreshed.empty(); }));
        EXPECT_EQ(c.lastStagedURL(), QString(movie).replace(".mov", ".staged.mov"));
        EXPECT_EQ(c.stagingProgress(), 0.5);
        EXPECT_EQ(c.lastKivo()->movieURL, movie);
        EXPECT_EQ(refreshed, std::vector<QString> { QFileInfo(movie).completeBaseName() });
        EXPECT_EQ(moments, std::vector<QString> { QFileInfo(movie).completeBaseName() + " area" });
        EXPECT_EQ(QFileInfo::exists(movie), keep);
        EXPECT_EQ(QFileInfo::exists(QString(movie).replace(".mov", ".cursor.json")), keep);
        EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(".mov", ".id.json")));
        EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(".mov", ".staged.mov")));
    }

    // A failed staging becomes the phase's failure, unless the recording ended early:
    // then its own failure stays, even when the staging succeeds.
    RecordingController::Services failing;
    failing.stage = [](auto&&...) -> std::expected<QString, QString> { return std::unexpected(QString("no codec")); };
    RecordingController::setServices(failing);
    const QString movie = dir + "/Kivo c.mov";
    kivo::test::put(movie, "movie");
    RecordingController c;
    c.onKivoFinished()(RawKivo { movie, 1.0, {} }, std::nullopt, CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return c.phase().kind() == Kind::failed; }));
    EXPECT_EQ(*c.phase().failure(), KivoFailure::stagingFailed("no codec"));
    EXPECT_TRUE(QFileInfo::exists(movie));
    c.dismissFailure();
    c.onKivoFinished()(RawKivo { movie, 1.0, {} }, KivoFailure::diskFull(1.0), CaptureSubject::display());
    ASSERT_TRUE(waitUntil([&] { return c.phase().kind() == Kind::failed; }));
    EXPECT_EQ(*c.phase().failure(), KivoFailure::diskFull(1.0));
}

// A pointer track the folder would not take at the stop is said with the failure the
// person sees (or as one of its own), once, and not once the folder has taken it since.
TEST_F(RecordingControllerTest, APointerTrackTheFolderRefusedIsSaidWithWhatIsShown)
{
    const QString dir = freshFolder();
    const QString movie = dir + "/Kivo t.mov";
    kivo::test::put(movie, "movie");
    CursorTrack track;
    track.samples.push_back({ 1000, 1, 2, 0 });
    const QString sentence = "Could not write " + dir
        + "/Kivo t.cursor.json: Read-only file system. Kivo keeps the pointer recording and writes it once the "
          "folder takes files again, at the latest when Kivo quits.";
    RawKivo kivo { movie, 1.0, track };
    kivo.trackUnwritten = sentence;

    const auto shown = [&](bool staged, const std::optional<KivoFailure>& early) -> std::optional<KivoFailure> {
        RecordingController::Services services;
        services.stage = [staged](const RawKivo& raw, auto&&...) -> std::expected<QString, QString> {
            if (!staged)
                return std::unexpected(QString("no room"));
            return QString(raw.movieURL).replace(".mov", ".staged.mov");
        };
        RecordingController::setServices(services);
        RecordingController c;
        c.onKivoFinished()(kivo, early, CaptureSubject::display());
        // Every case here ends in a failure once staging is through.
        EXPECT_TRUE(waitUntil([&] { return c.phase().kind() == Kind::failed; }));
        return c.phase().failure();
    };
    {
        const platform::files::FailWrites refuse(dir, EROFS);
        UnwrittenTracks::keep(movie, track);
        EXPECT_EQ(shown(false, std::nullopt), KivoFailure::stagingFailed("no room").noting(sentence));
        EXPECT_EQ(shown(true, KivoFailure::diskFull(1.0)), KivoFailure::diskFull(1.0).noting(sentence));
        const auto alone = shown(true, std::nullopt);
        EXPECT_EQ(alone, KivoFailure::trackUnwritten(sentence));
        EXPECT_EQ(alone->body(), "Your kivo's movie is safe in the library. " + sentence);
        EXPECT_TRUE(UnwrittenTracks::isKept(movie));
        EXPECT_FALSE(QFileInfo::exists(CursorTrack::fileBeside(movie)));
        // Staged beside a shown kivo, it is said on its own once the person has nothing
        // else before them, unless the failure shown at the stop said it: then answering
        // that failure ends it, however late the staging finishes.
        for (const bool saidAtTheStop : { false, true }) {
            SCOPED_TRACE(saidAtTheStop ? "said at the stop" : "not said at the stop");
            RecordingController c;
            const auto stage = c.stageBeside(kivo, {}, saidAtTheStop);
            c.settleAfterKivo(std::nullopt); // answered, or nothing failed
            stage();
            ASSERT_TRUE(waitUntil([&] { return !c.needsFinalizeBeforeQuit(); }));
            if (saidAtTheStop)
                EXPECT_EQ(c.phase().kind(), Kind::idle);
            else
                EXPECT_EQ(c.phase().failure(), KivoFailure::trackUnwritten(sentence));
        }
    }
    // The folder takes files again: the track is written, and nothing more is said.
    EXPECT_EQ(shown(false, std::nullopt), KivoFailure::stagingFailed("no room"));
    EXPECT_FALSE(UnwrittenTracks::isKept(movie));
    const auto written = CursorTrack::read(movie);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->samples.size(), 1u);
}

TEST_F(RecordingControllerTest, AQuitWhileRollingCompletesOnceTheRecordingIsHandedOnAndSettled)
{
    auto c = collecting();
    c->record(CaptureSubject::area(QRectF(0, 0, 160, 120)));
    ASSERT_TRUE(reaches(*c, Kind::rolling));
    spin(700);
    ASSERT_TRUE(c->needsFinalizeBeforeQuit());
    int completions = 0;
    c->finalizeForQuit([&] { ++completions; });
    EXPECT_TRUE(c->isTerminating());
    ASSERT_TRUE(waitUntil([&] { return !finished.empty(); }, kEventCeiling));
    EXPECT_EQ(completions, 0);
    // A retake while a quit waits would not record again; the hand-off settles it.
    c->settleAfterKivo(std::nullopt);
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(QFileInfo(finished[0].kivo.movieURL).size() > 0);
    EXPECT_TRUE(c->isTerminating());
}

TEST_F(RecordingControllerTest, AnAgreedQuitThatDidNotHappenTurnsAlertsBackOn)
{
    platform::log::Capture log;
    RecordingController c;
    c.terminationVetoGrace = std::chrono::milliseconds(200);
    int completions = 0;
    c.finalizeForQuit([&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(c.isTerminating());
    // Becoming active again while no quit waits ends the terminating state at once.
    c.noteStillRunning();
    EXPECT_FALSE(c.isTerminating());

    c.finalizeForQuit([&] { ++completions; });
    EXPECT_TRUE(c.isTerminating());
    ASSERT_TRUE(waitUntil([&] { return !c.isTerminating(); }, 2000));
    EXPECT_TRUE(log.lines().contains(
        "Kivo: the quit Kivo agreed to did not happen (a cancelled logout or shutdown) and Kivo is still running, so "
        "failure messages are on again."));
}
