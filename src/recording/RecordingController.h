#pragma once

#include "capture/CaptureSession.h"
#include "capture/CaptureSubject.h"
#include "capture/KivoFailure.h"
#include "capture/RawKivo.h"
#include "recording/ControlListener.h"
#include "recording/FailureAlert.h"
#include "recording/RecBeacon.h"
#include "recording/values/InputTrouble.h"
#include "stage/values/StageSpec.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform
{
class Defaults;
}
namespace platform::tasks
{
class SerialQueue;
}

// The one object that owns the life of a recording, from the request to record until
// the finished recording has been handed on: the phases, the countdown, pause, marks,
// retake, finishing, the built-in hand-off and the wait a quit makes for all of this.
// Lives on the main thread; blocking capture calls run on a queue of its own and come
// back to the main thread.
class RecordingController : public QObject,
                            public FailureAlertHost,
                            public ControlListener::Target,
                            public RecBeacon::Source
{
    Q_OBJECT
    Q_PROPERTY(int phaseKind READ phaseKind NOTIFY phaseChanged)
    Q_PROPERTY(QStringList voiceoverSalvageSentences READ voiceoverSalvageSentences WRITE setVoiceoverSalvageSentences
            NOTIFY voiceoverSalvageSentencesChanged)
    Q_PROPERTY(int countdownValue READ countdownValue NOTIFY countdownChanged)
    Q_PROPERTY(double elapsed READ elapsed NOTIFY elapsedChanged)
    Q_PROPERTY(int markCount READ markCount NOTIFY markCountChanged)
    Q_PROPERTY(bool awaitingPermission READ awaitingPermission NOTIFY awaitingPermissionChanged)
    Q_PROPERTY(QString lastStagedURL READ lastStagedURLText NOTIFY lastStagedURLChanged)
    Q_PROPERTY(double stagingProgress READ stagingProgress NOTIFY stagingProgressChanged)
    Q_PROPERTY(bool isTerminating READ isTerminating NOTIFY isTerminatingChanged)
    Q_PROPERTY(bool isPaused READ isPaused NOTIFY isPausedChanged)

public:
    // Where the life cycle stands; `failed` carries the failure.
    class Phase
    {
    public:
        enum class Kind { idle, starting, rolling, staging, failed };
        static Phase idle() { return Phase(Kind::idle); }
        static Phase starting() { return Phase(Kind::starting); }
        static Phase rolling() { return Phase(Kind::rolling); }
        static Phase staging() { return Phase(Kind::staging); }
        static Phase failed(const KivoFailure& failure) { return Phase(Kind::failed, failure); }
        Kind kind() const { return kind_; }
        const std::optional<KivoFailure>& failure() const { return failure_; }
        bool operator==(const Phase&) const = default;

    private:
        explicit Phase(Kind kind, std::optional<KivoFailure> failure = std::nullopt)
            : kind_(kind)
            , failure_(std::move(failure))
        {
        }
        Kind kind_;
        std::optional<KivoFailure> failure_;
    };

    // The permission notice the record panel shows.
    struct InputNotice {
        InputTrouble::Moment moment = InputTrouble::Moment::kivoAhead;
        std::vector<InputTrouble> lines;
        bool operator==(const InputNotice&) const = default;
    };

    // The handler of every recording that left a movie: the kivo, the failure it ended
    // early with (none after a normal stop), and the subject that was recorded (the
    // record panel may have changed `currentSubject` since).
    using KivoFinishedHandler
        = std::function<void(const RawKivo&, const std::optional<KivoFailure>&, const CaptureSubject& recorded)>;

    // What the controller asks of the areas above it; the app shell fills these at
    // launch. An empty one does nothing (a hand-off without `stage` fails).
    struct Services {
        // Renders the dressed movie beside the raw one (the plan beside the movie, or the
        // automatic edit) and keeps the plan that was rendered; blocks, off the main
        // thread. Gives the staged movie's path, or the error's description.
        std::function<std::expected<QString, QString>(const RawKivo& kivo, const StageSpec& spec,
            const std::optional<QString>& wallpaperURL, const std::function<void(double)>& progress)>
            stage;
        // Forgets the library's cached length and thumbnail of the kivo `id` and lists the
        // kivos folder again.
        std::function<void(const QString& id)> refreshLibraryEntry;
        // Appends a finished kivo to the suite's moment graph.
        std::function<void(const QString& name, double duration, const CaptureSubject& subject)> recordKivo;
        // The voiceover files of the kivo `base` in `folder` that exist, as its edits file
        // names them.
        std::function<QStringList(const QString& base, const QString& folder)> voiceoverURLs;
        // Opens the record panel with no tip line.
        std::function<void()> openRecordPanel;
        // Asks the application to quit through its finalize-before-quit path.
        std::function<void()> requestQuit;
        // Makes the capture session of a new recording (tests give their own).
        std::function<std::shared_ptr<CaptureSession>()> makeSession;
        // Screen recording granted now; by default the platform's answer.
        std::function<bool()> screenGranted;
        // Registers or drops the mark and pause hot keys.
        std::function<void(bool on)> enableMarkHotkey;
        // Starts `program` with `arguments` as a process of its own; by default QProcess's.
        std::function<bool(const QString& program, const QStringList& arguments, QString* error)> startDetached;
    };

    static RecordingController& shared();

    explicit RecordingController(QObject* parent = nullptr);
    ~RecordingController() override;

    static void setServices(Services services);
    static Services services();

    // The published state.
    const Phase& phase() const { return phase_; }
    int phaseKind() const { return int(phase_.kind()); }
    const QStringList& voiceoverSalvageSentences() const { return voiceoverSalvageSentences_; }
    void setVoiceoverSalvageSentences(const QStringList& sentences);
    const std::optional<int>& countdown() const { return countdown_; }
    int countdownValue() const { return countdown_.value_or(0); }
    int countdownTotal() const { return countdownTotal_; }
    double elapsed() const override { return elapsed_; }
    int markCount() const { return markCount_; }
    const std::optional<RawKivo>& lastKivo() const { return lastKivo_; }
    const std::optional<InputNotice>& inputNotice() const { return inputNotice_; }
    bool awaitingPermission() const { return awaitingPermission_; }
    const std::optional<QString>& lastStagedURL() const { return lastStagedURL_; }
    QString lastStagedURLText() const { return lastStagedURL_.value_or(QString()); }
    double stagingProgress() const { return stagingProgress_; }
    bool isTerminating() const override { return isTerminating_; }
    const CaptureSubject& currentSubject() const { return currentSubject_; }
    // The capture session of the recording under way; null when there is none.
    std::shared_ptr<CaptureSession> captureSession() const;
    // The record panel's choice of what the next recording records.
    void setCurrentSubject(const CaptureSubject& subject);
    bool isPaused() const override { return isPaused_; }

    KivoFinishedHandler onKivoFinished();
    void setOnKivoFinished(KivoFinishedHandler handler);

    // The record flow.
    void record(const std::optional<CaptureSubject>& subject = std::nullopt);
    void cancelStart() override;
    void togglePause() override;
    void mark() override;
    void retake() override;
    void dismissFailure() override;

    // Finishing and the hand-off. `early` is the failure the session stopped on.
    void finishRolling(const std::optional<KivoFailure>& early);
    // From the record key's own reading thread, before the press reaches the main
    // thread: a recording rolling now keeps nothing taken after `at` (an uptime), however
    // long a busy main thread takes to stop it. Any thread.
    void stopPressedAt(double at);
    void noteFinished(const RawKivo& kivo, const CaptureSubject& recorded);
    void settleAfterKivo(const std::optional<KivoFailure>& failure);
    // The staged movie of a kivo already handed on, rendered off the main thread once the
    // returned function is called (or a quit begins), whatever the phase is meanwhile; a
    // quit waits for it. Once the staged movie is there and raw originals are not kept,
    // the raw one goes, but only when `mayRemoveOriginal` agrees then.
    // `trackSaid`: the failure shown at the stop already says the pointer track is unwritten.
    std::function<void()> stageBeside(
        const RawKivo& kivo, std::function<bool()> mayRemoveOriginal, bool trackSaid = false);
    // `shown` with the kivo's pointer track noted when the folder still refuses it (or that
    // alone when nothing else is shown); as it is once the folder has taken it.
    static std::optional<KivoFailure> withUnwrittenTrack(const RawKivo& kivo, std::optional<KivoFailure> shown);
    // The failure the phase shows for a recording that left nothing.
    static KivoFailure failureOfNothingRecorded(const KivoFailure& fromSession);

    // Quitting.
    bool needsFinalizeBeforeQuit() const;
    void finalizeForQuit(std::function<void()> completion);
    // The process is ending without its event loop (its display connection broke):
    // what is rolling or being stopped is finished here, blocking, and staged, so the
    // recording is kept as a quit keeps it. On the main thread.
    void finishAtOnce();
    void noteStillRunning();
    void noteTerminationVetoed();
    // How long a quit that was agreed to may take before it counts as vetoed.
    std::chrono::milliseconds terminationVetoGrace { 3000 };
    // The longest a quit waits for a start under way to return and be cleaned up.
    std::chrono::milliseconds startCleanupLimit { 15000 };

    // Settings, the kivos folder, raw recordings and the relaunch.
    static inline const std::vector<int> countdownChoices { 0, 3, 5 };
    // Why a record is refused while the kivos folder moves.
    static const QString& folderMovingSentence();
    static QString kivosFolder();
    static int countdownSeconds(const platform::Defaults& defaults);
    static void setCountdownSeconds(int seconds, platform::Defaults& defaults);
    static bool keepRawOriginals(const platform::Defaults& defaults);
    bool keepRawOriginals() const;
    StageSpec stageSpec() const;
    static void deleteRawOriginal(const QString& besideMovie);

    // Schedules a new run of this program that starts once this one has ended, then asks
    // the application to quit; false when no new run could be started.
    bool relaunch() override;
    // The argument a relaunched run is started with, followed by the old run's pid.
    static inline const QString relaunchAfterArgument = QStringLiteral("--relaunch-after");
    // In the new run: waits until process `pid` has ended, looking every `interval`
    // at most `checks` times.
    static void awaitEndOf(
        qint64 pid, int checks = 300, std::chrono::milliseconds interval = std::chrono::milliseconds(100));

    // FailureAlertHost and ControlListener::Target.
    std::optional<KivoFailure> failure() const override { return phase_.failure(); }
    bool isStarting() const override { return phase_.kind() == Phase::Kind::starting; }
    bool isRolling() const override { return phase_.kind() == Phase::Kind::rolling; }
    void finishRolling() override { finishRolling(std::nullopt); }

signals:
    void phaseChanged();
    void voiceoverSalvageSentencesChanged();
    void countdownChanged();
    void elapsedChanged();
    void markCountChanged();
    void lastKivoChanged();
    void inputNoticeChanged();
    void awaitingPermissionChanged();
    void lastStagedURLChanged();
    void stagingProgressChanged();
    void isTerminatingChanged();
    void currentSubjectChanged();
    void isPausedChanged();
    // Input permissions were asked for; views read them again.
    void inputPermissionsChanged();
    // A record was refused before it started; the sentence says why.
    void recordRefused(const QString& sentence);

private:
    struct Attempt;

    void setPhase(const Phase& phase);
    void setCountdown(std::optional<int> value);
    void setElapsed(double value);
    void setMarkCount(int value);
    void setInputNotice(std::optional<InputNotice> notice);
    void setAwaitingPermission(bool value);
    void setIsPaused(bool value);
    void setIsTerminating(bool value);
    void setStagingProgress(double value);
    void clearNoticeAhead();

    bool isCurrent(const std::shared_ptr<Attempt>& attempt) const;
    void afterPrompts(std::shared_ptr<Attempt> attempt);
    void countdownStep(std::shared_ptr<Attempt> attempt, int value);
    void startCapture(std::shared_ptr<Attempt> attempt);
    void captureStarted(
        std::shared_ptr<Attempt> attempt, const std::expected<QString, CaptureSession::StartError>& result);
    void discardThenSettle(std::shared_ptr<Attempt> attempt);
    void startTicker();
    void stopTicker();
    void enableMarkHotkey(bool on);
    void stage(const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded);
    void refreshLibraryEntry(const QString& movieURL);
    struct BesideStaging;
    void startStagingBeside(const std::shared_ptr<BesideStaging>& staging);
    void settleWaitingQuit();
    void watchForARefusedTermination();
    void beginQuit(std::function<void()> completion);
    platform::tasks::SerialQueue& queue();

    Phase phase_ = Phase::idle();
    QStringList voiceoverSalvageSentences_;
    std::optional<int> countdown_;
    int countdownTotal_ = 3;
    double elapsed_ = 0;
    int markCount_ = 0;
    std::optional<RawKivo> lastKivo_;
    std::optional<InputNotice> inputNotice_;
    bool awaitingPermission_ = false;
    std::optional<QString> lastStagedURL_;
    double stagingProgress_ = 0;
    std::shared_ptr<Attempt> session_;
    // The session while the phase is starting or rolling, for stopPressedAt.
    std::mutex rollingLock_;
    std::shared_ptr<CaptureSession> rolling_;
    // The attempt being stopped on the queue, until its outcome is back.
    std::shared_ptr<Attempt> finishing_;
    // The last staging, done once its render has returned.
    std::shared_future<void> staging_;
    // Stagings beside that wait for their start, and those under way.
    std::vector<std::shared_ptr<BesideStaging>> pendingBeside_;
    int stagingsBeside_ = 0;
    std::vector<std::shared_future<void>> besideRenders_;
    std::unique_ptr<QTimer> ticker_;
    std::function<void()> quitCompletion_;
    bool isTerminating_ = false;
    std::unique_ptr<QTimer> terminationWatchdog_;
    CaptureSubject currentSubject_ = CaptureSubject::display();
    bool isPaused_ = false;
    KivoFinishedHandler onKivoFinished_;
    // Starts whose capture call has not returned yet and that were cancelled: a quit
    // waits for them to be cleaned up, within `startCleanupLimit`.
    int cancelledStartsInFlight_ = 0;
    // Those starts, so that a quit that goes on without them can remove what they wrote.
    std::vector<std::weak_ptr<Attempt>> cancelledStarts_;
    std::unique_ptr<QTimer> startCleanupDeadline_;
    std::unique_ptr<platform::tasks::SerialQueue> queue_;
};
