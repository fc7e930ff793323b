#include "recording/RecordingController.h"

#include "capture/UnwrittenTracks.h"

#include "library/folders/KivosFolderPause.h"
#include "platform/defaults/Defaults.h"
#include "platform/desktop/Wallpaper.h"
#include "platform/log/Log.h"
#include "platform/permissions/Permissions.h"
#include "platform/tasks/MainThread.h"
#include "platform/tasks/SerialQueue.h"
#include "recording/RecordPreflight.h"
#include "recording/ScreenGrant.h"

#include <QFileInfo>
#include <QMetaObject>

#include <mutex>
#include <thread>

// One attempt to record: the session, whether it was cancelled while starting, and
// what it recorded.
struct RecordingController::Attempt {
    std::shared_ptr<CaptureSession> session;
    bool wasCancelled = false;
    // The capture start runs on the queue and has not come back yet.
    bool startInFlight = false;
    // A quit waits for this attempt's cleanup.
    bool holdsQuit = false;
    CaptureSubject subject = CaptureSubject::display();
};

namespace
{

std::mutex servicesLock;
RecordingController::Services installedServices;

QString describe(const CaptureSession::StartError& error)
{
    if (const auto* file = std::get_if<platform::files::FileError>(&error))
        return file->message;
    if (const auto* media = std::get_if<platform::media::MediaError>(&error))
        return media->message;
    return {};
}

} // namespace

// A recording that left nothing has no elapsed time to speak of.
KivoFailure RecordingController::failureOfNothingRecorded(const KivoFailure& failure)
{
    switch (failure.kind()) {
    case KivoFailure::Kind::screenPermissionRevoked:
        return KivoFailure::screenPermissionMissing();
    case KivoFailure::Kind::diskFull:
        // Frames were captured and lost: the disk filled before the first fragment was kept.
        return KivoFailure::diskFullBeforeFirstFragment();
    case KivoFailure::Kind::captureStopped:
        return KivoFailure::writerFailed(failure.reason());
    default:
        return failure;
    }
}

namespace
{

bool screenGrantedNow()
{
    const auto services = RecordingController::services();
    if (services.screenGranted)
        return services.screenGranted();
    return platform::permissions::screenRecording() == platform::permissions::Status::granted;
}

} // namespace

RecordingController& RecordingController::shared()
{
    static RecordingController* controller = new RecordingController();
    return *controller;
}

RecordingController::RecordingController(QObject* parent)
    : QObject(parent)
{
}

RecordingController::~RecordingController()
{
    // Jobs already posted still run, and what they send back finds no controller; they
    // may wait for the main thread, so the queue is let go of elsewhere.
    if (queue_)
        std::thread([queue = std::move(queue_)] {}).detach();
}

void RecordingController::setServices(Services services)
{
    std::lock_guard guard(servicesLock);
    installedServices = std::move(services);
}

RecordingController::Services RecordingController::services()
{
    std::lock_guard guard(servicesLock);
    return installedServices;
}

platform::tasks::SerialQueue& RecordingController::queue()
{
    if (!queue_)
        queue_ = std::make_unique<platform::tasks::SerialQueue>(QStringLiteral("kivo.recording.session"));
    return *queue_;
}

// MARK: published state

void RecordingController::setPhase(const Phase& phase)
{
    // Published even when equal: a failure set again (a refused record) is shown again.
    phase_ = phase;
    {
        std::lock_guard guard(rollingLock_);
        // From the start on: a busy main thread can learn that the recording rolls after
        // its first pictures, and the person pressed the key on seeing them.
        const bool running = phase.kind() == Phase::Kind::starting || phase.kind() == Phase::Kind::rolling;
        rolling_ = running && session_ ? session_->session : nullptr;
    }
    emit phaseChanged();
}

void RecordingController::stopPressedAt(double at)
{
    std::lock_guard guard(rollingLock_);
    if (rolling_)
        rolling_->stopAskedAt(at);
}

void RecordingController::setVoiceoverSalvageSentences(const QStringList& sentences)
{
    if (voiceoverSalvageSentences_ == sentences)
        return;
    voiceoverSalvageSentences_ = sentences;
    emit voiceoverSalvageSentencesChanged();
}

void RecordingController::setCountdown(std::optional<int> value)
{
    if (countdown_ == value)
        return;
    countdown_ = value;
    emit countdownChanged();
}

void RecordingController::setElapsed(double value)
{
    if (elapsed_ == value)
        return;
    elapsed_ = value;
    emit elapsedChanged();
}

void RecordingController::setMarkCount(int value)
{
    if (markCount_ == value)
        return;
    markCount_ = value;
    emit markCountChanged();
}

void RecordingController::setInputNotice(std::optional<InputNotice> notice)
{
    if (inputNotice_ == notice)
        return;
    inputNotice_ = std::move(notice);
    emit inputNoticeChanged();
}

void RecordingController::clearNoticeAhead()
{
    if (inputNotice_ && inputNotice_->moment == InputTrouble::Moment::kivoAhead)
        setInputNotice(std::nullopt);
}

void RecordingController::setAwaitingPermission(bool value)
{
    if (awaitingPermission_ == value)
        return;
    awaitingPermission_ = value;
    emit awaitingPermissionChanged();
}

void RecordingController::setIsPaused(bool value)
{
    if (isPaused_ == value)
        return;
    isPaused_ = value;
    emit isPausedChanged();
}

void RecordingController::setIsTerminating(bool value)
{
    if (isTerminating_ == value)
        return;
    isTerminating_ = value;
    emit isTerminatingChanged();
}

void RecordingController::setStagingProgress(double value)
{
    if (stagingProgress_ == value)
        return;
    stagingProgress_ = value;
    emit stagingProgressChanged();
}

void RecordingController::setCurrentSubject(const CaptureSubject& subject)
{
    currentSubject_ = subject;
    emit currentSubjectChanged();
}

RecordingController::KivoFinishedHandler RecordingController::onKivoFinished()
{
    if (!onKivoFinished_) {
        QPointer<RecordingController> self(this);
        onKivoFinished_
            = [self](const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded) {
                  if (self)
                      self->stage(kivo, failure, recorded);
              };
    }
    return onKivoFinished_;
}

void RecordingController::setOnKivoFinished(KivoFinishedHandler handler)
{
    onKivoFinished_ = std::move(handler);
}

// MARK: the record flow

std::shared_ptr<CaptureSession> RecordingController::captureSession() const
{
    return session_ ? session_->session : nullptr;
}

bool RecordingController::isCurrent(const std::shared_ptr<Attempt>& attempt) const
{
    return session_ == attempt && !attempt->wasCancelled;
}

const QString& RecordingController::folderMovingSentence()
{
    static const QString sentence = QStringLiteral(
        "Your kivos folder is moving. Record again once the move is done, so nothing is recorded into it halfway.");
    return sentence;
}

void RecordingController::record(const std::optional<CaptureSubject>& subject)
{
    const Phase::Kind kind = phase_.kind();
    if (kind == Phase::Kind::starting || kind == Phase::Kind::rolling || kind == Phase::Kind::staging)
        return;
    // A quit waiting for a start to be cleaned up would otherwise wait for a recording
    // nobody finishes.
    if (quitCompletion_)
        return;
    // A recording written into a folder that is being moved would be split or lost.
    if (KivosFolderPause::isPaused()) {
        platform::log::write(QStringLiteral("Kivo: Record was refused: ") + folderMovingSentence());
        emit recordRefused(folderMovingSentence());
        return;
    }
    if (subject)
        setCurrentSubject(*subject);

    const bool isDevice = currentSubject_.kind() == CaptureSubject::Kind::device;
    ScreenGrant& grant = ScreenGrant::shared();
    RecordPreflight::Conditions conditions
        = RecordPreflight::Conditions::current(isDevice, grant.usableInThisProcess());
    conditions.screenGranted = screenGrantedNow();
    const auto stale = grant.stale();

    if (!isDevice) {
        if (!conditions.screenGranted && stale) {
            platform::log::write(QStringLiteral("Kivo: Record was refused because Screen Recording is still not "
                                                "granted after a relaunch (%1); the record panel shows the fix.")
                                     .arg(ScreenGrant::name(*stale)));
            if (const auto open = services().openRecordPanel)
                open();
            settleWaitingQuit();
            return;
        }
        if (conditions.screenGranted && !conditions.screenUsable) {
            platform::log::write(QStringLiteral(
                "Kivo: Record was refused because Screen Recording is granted but not to THIS process; Kivo "
                "checks the display as it starts, so a newly launched Kivo uses it."));
            clearNoticeAhead();
            setPhase(Phase::failed(KivoFailure::screenPermissionMissing()));
            settleWaitingQuit();
            return;
        }
    }

    const std::vector<InputService> inputs = RecordPreflight::inputsToRequest(conditions);
    auto attempt = std::make_shared<Attempt>();
    const auto make = services().makeSession;
    attempt->session = make ? make() : CaptureSession::make();
    session_ = attempt;
    setMarkCount(0);
    setElapsed(0);
    setAwaitingPermission(!inputs.empty());
    setPhase(Phase::starting());

    QMetaObject::invokeMethod(
        this,
        [this, attempt, inputs] {
            if (!inputs.empty()) {
                RecordPreflight::request(inputs);
                if (session_ == attempt)
                    setAwaitingPermission(false);
                emit inputPermissionsChanged();
            }
            afterPrompts(attempt);
        },
        Qt::QueuedConnection);
}

void RecordingController::afterPrompts(std::shared_ptr<Attempt> attempt)
{
    if (!isCurrent(attempt))
        return;
    const bool isDevice = currentSubject_.kind() == CaptureSubject::Kind::device;
    RecordPreflight::Conditions conditions
        = RecordPreflight::Conditions::current(isDevice, ScreenGrant::shared().usableInThisProcess());
    conditions.screenGranted = screenGrantedNow();
    const auto lines = RecordPreflight::blockedLines(conditions);
    if (lines.empty())
        setInputNotice(std::nullopt);
    else
        setInputNotice(InputNotice { InputTrouble::Moment::kivoAhead, lines });

    const int n = countdownSeconds(platform::Defaults::standard());
    if (n < 1) {
        startCapture(attempt);
        return;
    }
    countdownTotal_ = n;
    countdownStep(attempt, n);
}

void RecordingController::countdownStep(std::shared_ptr<Attempt> attempt, int value)
{
    if (!isCurrent(attempt)) {
        if (session_ == attempt)
            setCountdown(std::nullopt);
        return;
    }
    setCountdown(value);
    QTimer::singleShot(1000, this, [this, attempt, value] {
        if (value > 1) {
            countdownStep(attempt, value - 1);
            return;
        }
        if (session_ == attempt)
            setCountdown(std::nullopt);
        if (isCurrent(attempt))
            startCapture(attempt);
    });
}

void RecordingController::startCapture(std::shared_ptr<Attempt> attempt)
{
    attempt->subject = currentSubject_;
    attempt->startInFlight = true;
    const QString folder = kivosFolder();
    QPointer<RecordingController> self(this);
    // Reported on the main thread; a report of an attempt that is no longer the
    // controller's must not finish the recording that replaced it.
    CaptureSession::EarlyStopHandler onEarlyStop
        = [self, weak = std::weak_ptr<Attempt>(attempt)](const KivoFailure& failure) {
              const auto attempt = weak.lock();
              if (!self || !attempt || self->session_ != attempt)
                  return;
              const Phase::Kind kind = self->phase_.kind();
              if (kind == Phase::Kind::starting || kind == Phase::Kind::rolling)
                  self->finishRolling(failure);
          };
    queue().post([self, attempt, subject = attempt->subject, folder, onEarlyStop] {
        auto result = attempt->session->start(subject, folder, onEarlyStop);
        platform::tasks::onMainThread([self, attempt, result = std::move(result)] {
            if (self)
                self->captureStarted(attempt, result);
        });
    });
}

void RecordingController::captureStarted(
    std::shared_ptr<Attempt> attempt, const std::expected<QString, CaptureSession::StartError>& result)
{
    attempt->startInFlight = false;
    const bool mine = session_ == attempt && phase_.kind() == Phase::Kind::starting;
    if (result) {
        if (mine) {
            setPhase(Phase::rolling());
            startTicker();
            enableMarkHotkey(true);
            return;
        }
    } else if (mine) {
        session_.reset();
        clearNoticeAhead();
        const auto* failure = std::get_if<KivoFailure>(&result.error());
        setPhase(Phase::failed(failure ? *failure : KivoFailure::writerFailed(describe(result.error()))));
        settleWaitingQuit();
        return;
    }
    if (attempt->wasCancelled) {
        discardThenSettle(attempt);
        return;
    }
    settleWaitingQuit();
}

void RecordingController::discardThenSettle(std::shared_ptr<Attempt> attempt)
{
    QPointer<RecordingController> self(this);
    queue().post([self, attempt] {
        attempt->session->discard();
        platform::tasks::onMainThread([self, attempt] {
            if (!self)
                return;
            if (attempt->holdsQuit) {
                attempt->holdsQuit = false;
                self->cancelledStartsInFlight_ = std::max(0, self->cancelledStartsInFlight_ - 1);
            }
            self->settleWaitingQuit();
        });
    });
}

void RecordingController::cancelStart()
{
    if (phase_.kind() != Phase::Kind::starting || !session_)
        return;
    const auto attempt = session_;
    attempt->wasCancelled = true;
    if (attempt->startInFlight) {
        // A device start may wait for its first frame; end that wait so the cleanup
        // comes soon, and hold any quit until it has.
        attempt->session->cancelStart();
        attempt->holdsQuit = true;
        ++cancelledStartsInFlight_;
        std::erase_if(cancelledStarts_, [](const std::weak_ptr<Attempt>& a) { return a.expired(); });
        cancelledStarts_.push_back(attempt);
    }
    session_.reset();
    setCountdown(std::nullopt);
    setAwaitingPermission(false);
    clearNoticeAhead();
    setPhase(Phase::idle());
}

void RecordingController::togglePause()
{
    if (phase_.kind() != Phase::Kind::rolling || !session_)
        return;
    const auto session = session_->session;
    if (isPaused_) {
        queue().post([session] { session->resume(); });
        setIsPaused(false);
    } else {
        queue().post([session] { session->pause(); });
        setIsPaused(true);
    }
}

void RecordingController::mark()
{
    if (phase_.kind() != Phase::Kind::rolling || isPaused_)
        return;
    if (session_) {
        const auto session = session_->session;
        queue().post([session] { session->mark(); });
    }
    setMarkCount(markCount_ + 1);
}

void RecordingController::retake()
{
    if (phase_.kind() != Phase::Kind::rolling || !session_)
        return;
    stopTicker();
    enableMarkHotkey(false);
    setIsPaused(false);
    const auto attempt = std::exchange(session_, nullptr);
    setPhase(Phase::staging());
    QPointer<RecordingController> self(this);
    queue().post([self, attempt] {
        attempt->session->discard();
        platform::tasks::onMainThread([self] {
            if (!self)
                return;
            self->setPhase(Phase::idle());
            if (self->quitCompletion_)
                self->settleWaitingQuit();
            else
                self->record(std::nullopt);
        });
    });
}

void RecordingController::dismissFailure()
{
    if (phase_.kind() == Phase::Kind::failed)
        setPhase(Phase::idle());
}

void RecordingController::startTicker()
{
    stopTicker();
    ticker_ = std::make_unique<QTimer>();
    ticker_->setInterval(500);
    QObject::connect(ticker_.get(), &QTimer::timeout, this, [this] {
        if (session_)
            setElapsed(session_->session->elapsed());
    });
    ticker_->start();
}

void RecordingController::stopTicker()
{
    ticker_.reset();
}

void RecordingController::enableMarkHotkey(bool on)
{
    if (const auto enable = services().enableMarkHotkey)
        enable(on);
}

// MARK: finishing and the hand-off

void RecordingController::finishRolling(const std::optional<KivoFailure>& early)
{
    if (!session_)
        return;
    const Phase::Kind kind = phase_.kind();
    if (!(kind == Phase::Kind::rolling || (early && kind == Phase::Kind::starting)))
        return;
    stopTicker();
    enableMarkHotkey(false);
    setIsPaused(false);
    setPhase(Phase::staging());

    const auto attempt = std::exchange(session_, nullptr);
    finishing_ = attempt;
    const auto troubles = attempt->session->inputTroubles();
    if (troubles.empty())
        setInputNotice(std::nullopt);
    else
        setInputNotice(InputNotice { InputTrouble::Moment::lastKivo, troubles });

    QPointer<RecordingController> self(this);
    queue().post([self, attempt] {
        const CaptureSession::Outcome outcome = attempt->session->stop();
        platform::tasks::onMainThread([self, attempt, outcome] {
            if (!self)
                return;
            if (self->finishing_ == attempt)
                self->finishing_.reset();
            switch (outcome.kind()) {
            case CaptureSession::Outcome::Kind::cut:
                self->onKivoFinished()(*outcome.kivo(), std::nullopt, attempt->subject);
                break;
            case CaptureSession::Outcome::Kind::endedEarly:
                self->onKivoFinished()(*outcome.kivo(), outcome.failure(), attempt->subject);
                break;
            case CaptureSession::Outcome::Kind::never:
                self->setInputNotice(std::nullopt);
                self->setPhase(Phase::failed(failureOfNothingRecorded(*outcome.failure())));
                self->settleWaitingQuit();
                break;
            }
        });
    });
}

void RecordingController::stage(
    const RawKivo& kivo, const std::optional<KivoFailure>& failure, const CaptureSubject& recorded)
{
    setStagingProgress(0);
    noteFinished(kivo, recorded);
    const std::optional<QString> wallpaper = platform::desktop::wallpaperPath();
    const StageSpec spec = stageSpec();
    const auto render = services().stage;

    auto rendered = std::make_shared<std::promise<void>>();
    staging_ = rendered->get_future().share();
    QPointer<RecordingController> self(this);
    std::thread([self, kivo, failure, wallpaper, spec, render, rendered] {
        const auto progress = [self](double value) {
            platform::tasks::onMainThread([self, value] {
                if (self)
                    self->setStagingProgress(value);
            });
        };
        const std::expected<QString, QString> result = render
            ? render(kivo, spec, wallpaper, progress)
            : std::unexpected(QStringLiteral("Nothing in this build can stage a recording."));
        rendered->set_value();
        platform::tasks::onMainThread([self, kivo, failure, result] {
            if (!self)
                return;
            // A pointer track the folder would not take at the stop is said with whatever
            // else is said, unless the folder has taken it since.
            if (result) {
                self->lastStagedURL_ = *result;
                emit self->lastStagedURLChanged();
                if (!self->keepRawOriginals())
                    deleteRawOriginal(kivo.movieURL);
                self->refreshLibraryEntry(kivo.movieURL);
                self->settleAfterKivo(withUnwrittenTrack(kivo, failure));
                return;
            }
            self->refreshLibraryEntry(kivo.movieURL);
            self->settleAfterKivo(
                withUnwrittenTrack(kivo, failure ? *failure : KivoFailure::stagingFailed(result.error())));
        });
    }).detach();
}

std::optional<KivoFailure> RecordingController::withUnwrittenTrack(
    const RawKivo& kivo, std::optional<KivoFailure> shown)
{
    if (!kivo.trackUnwritten || UnwrittenTracks::writeKept() == 0 || !UnwrittenTracks::isKept(kivo.movieURL))
        return shown;
    return shown ? shown->noting(*kivo.trackUnwritten) : KivoFailure::trackUnwritten(*kivo.trackUnwritten);
}

struct RecordingController::BesideStaging {
    RawKivo kivo;
    std::function<bool()> mayRemoveOriginal;
    bool trackSaid = false;
};

std::function<void()> RecordingController::stageBeside(
    const RawKivo& kivo, std::function<bool()> mayRemoveOriginal, bool trackSaid)
{
    auto staging = std::make_shared<BesideStaging>(BesideStaging { kivo, std::move(mayRemoveOriginal), trackSaid });
    pendingBeside_.push_back(staging);
    // A quit already under way does not wait for a start that may never come.
    if (quitCompletion_)
        startStagingBeside(staging);
    QPointer<RecordingController> self(this);
    return [self, weak = std::weak_ptr(staging)] {
        if (const auto staging = weak.lock(); staging && self)
            self->startStagingBeside(staging);
    };
}

void RecordingController::startStagingBeside(const std::shared_ptr<BesideStaging>& staging)
{
    if (std::erase(pendingBeside_, staging) == 0)
        return;
    const std::optional<QString> wallpaper = platform::desktop::wallpaperPath();
    const StageSpec spec = stageSpec();
    const auto render = services().stage;
    ++stagingsBeside_;
    std::erase_if(besideRenders_, [](const std::shared_future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    auto rendered = std::make_shared<std::promise<void>>();
    besideRenders_.push_back(rendered->get_future().share());
    QPointer<RecordingController> self(this);
    std::thread([self, staging, wallpaper, spec, render, rendered] {
        const std::expected<QString, QString> result = render
            ? render(staging->kivo, spec, wallpaper, [](double) {})
            : std::unexpected(QStringLiteral("Nothing in this build can stage a recording."));
        rendered->set_value();
        platform::tasks::onMainThread([self, staging, result] {
            if (!self)
                return;
            const QString movie = staging->kivo.movieURL;
            if (result) {
                self->lastStagedURL_ = *result;
                emit self->lastStagedURLChanged();
                // Only once the staged movie is there: until then the raw one is all there is.
                if (!self->keepRawOriginals() && (!staging->mayRemoveOriginal || staging->mayRemoveOriginal()))
                    deleteRawOriginal(movie);
            } else {
                platform::log::write(QStringLiteral("Kivo: the staged movie of %1 could not be made (%2); the "
                                                    "recording is kept as it is.")
                                         .arg(QFileInfo(movie).fileName(), result.error()));
            }
            self->refreshLibraryEntry(movie);
            --self->stagingsBeside_;
            // A pointer track its folder still refuses, and the failure shown at the stop did
            // not say, is said on its own once nothing else is under way.
            if (!staging->trackSaid && self->phase_.kind() == Phase::Kind::idle)
                if (const auto alone = withUnwrittenTrack(staging->kivo, std::nullopt))
                    self->setPhase(Phase::failed(*alone));
            self->settleWaitingQuit();
        });
    }).detach();
}

void RecordingController::refreshLibraryEntry(const QString& movieURL)
{
    if (const auto refresh = services().refreshLibraryEntry)
        refresh(QFileInfo(movieURL).completeBaseName());
}

void RecordingController::noteFinished(const RawKivo& kivo, const CaptureSubject& recorded)
{
    lastKivo_ = kivo;
    emit lastKivoChanged();
    if (const auto record = services().recordKivo)
        record(QFileInfo(kivo.movieURL).completeBaseName(), kivo.duration, recorded);
}

void RecordingController::settleAfterKivo(const std::optional<KivoFailure>& failure)
{
    setPhase(failure ? Phase::failed(*failure) : Phase::idle());
    settleWaitingQuit();
}

// MARK: quitting

bool RecordingController::needsFinalizeBeforeQuit() const
{
    const Phase::Kind kind = phase_.kind();
    return kind == Phase::Kind::starting || kind == Phase::Kind::rolling || kind == Phase::Kind::staging
        || cancelledStartsInFlight_ > 0 || !pendingBeside_.empty() || stagingsBeside_ > 0;
}

void RecordingController::settleWaitingQuit()
{
    if (!quitCompletion_ || needsFinalizeBeforeQuit())
        return;
    startCleanupDeadline_.reset();
    const auto completion = std::exchange(quitCompletion_, nullptr);
    completion();
    watchForARefusedTermination();
}

void RecordingController::beginQuit(std::function<void()> completion)
{
    quitCompletion_ = std::move(completion);
    terminationWatchdog_.reset();
    setIsTerminating(true);
}

void RecordingController::finalizeForQuit(std::function<void()> completion)
{
    beginQuit(std::move(completion));
    for (const auto& staging : std::vector(pendingBeside_))
        startStagingBeside(staging);
    switch (phase_.kind()) {
    case Phase::Kind::staging:
        break;
    case Phase::Kind::starting:
        cancelStart();
        QTimer::singleShot(0, this, [this] { settleWaitingQuit(); });
        break;
    case Phase::Kind::rolling:
        finishRolling(std::nullopt);
        break;
    case Phase::Kind::idle:
    case Phase::Kind::failed:
        settleWaitingQuit();
        break;
    }
    if (quitCompletion_ && cancelledStartsInFlight_ > 0 && !startCleanupDeadline_) {
        // A start that never returns must not hold the quit for ever.
        startCleanupDeadline_ = std::make_unique<QTimer>();
        startCleanupDeadline_->setSingleShot(true);
        QObject::connect(startCleanupDeadline_.get(), &QTimer::timeout, this, [this] {
            platform::log::write(QStringLiteral(
                "Kivo: a recording that was still starting did not end within %1 seconds; quitting without it.")
                                     .arg(startCleanupLimit.count() / 1000));
            cancelledStartsInFlight_ = 0;
            // The start goes on while the program ends; what it wrote does not stay behind
            // half made.
            for (const auto& weak : std::exchange(cancelledStarts_, {}))
                if (const auto attempt = weak.lock(); attempt && attempt->holdsQuit) {
                    attempt->holdsQuit = false;
                    attempt->session->abandon();
                }
            QTimer::singleShot(0, this, [this] { settleWaitingQuit(); });
        });
        startCleanupDeadline_->start(startCleanupLimit);
    }
}

void RecordingController::finishAtOnce()
{
    stopTicker();
    std::shared_ptr<Attempt> attempt = std::exchange(finishing_, nullptr);
    if (phase_.kind() == Phase::Kind::rolling && session_)
        attempt = std::exchange(session_, nullptr);
    if (attempt) {
        // Joins a stop already under way on the queue.
        const CaptureSession::Outcome outcome = attempt->session->stop();
        if (const auto& kivo = outcome.kivo()) {
            if (const auto record = services().recordKivo)
                record(QFileInfo(kivo->movieURL).completeBaseName(), kivo->duration, attempt->subject);
            if (const auto render = services().stage) {
                const auto staged = render(*kivo, stageSpec(), platform::desktop::wallpaperPath(), [](double) {});
                if (staged && !keepRawOriginals())
                    deleteRawOriginal(kivo->movieURL);
            }
        }
    }
    if (staging_.valid())
        staging_.wait();
    for (const std::shared_future<void>& render : besideRenders_)
        render.wait();
    // Those not started yet are made here; their raw originals stay.
    if (const auto render = services().stage)
        for (const auto& staging : std::exchange(pendingBeside_, {}))
            (void)render(staging->kivo, stageSpec(), platform::desktop::wallpaperPath(), [](double) {});
}

void RecordingController::watchForARefusedTermination()
{
    terminationWatchdog_ = std::make_unique<QTimer>();
    terminationWatchdog_->setSingleShot(true);
    terminationWatchdog_->setTimerType(Qt::PreciseTimer);
    QObject::connect(terminationWatchdog_.get(), &QTimer::timeout, this, [this] { noteTerminationVetoed(); });
    terminationWatchdog_->start(terminationVetoGrace);
}

void RecordingController::noteTerminationVetoed()
{
    if (!isTerminating_)
        return;
    setIsTerminating(false);
    platform::log::write(QStringLiteral("Kivo: the quit Kivo agreed to did not happen (a cancelled logout or "
                                        "shutdown) and Kivo is still running, so failure messages are on again."));
}

void RecordingController::noteStillRunning()
{
    if (quitCompletion_)
        return;
    terminationWatchdog_.reset();
    setIsTerminating(false);
}
