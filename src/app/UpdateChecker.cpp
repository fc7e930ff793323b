#include "app/UpdateChecker.h"

#include "app/AppRuntime.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "updates/Changelog.h"
#include "updates/UpdateSentences.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QThread>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

using platform::update::AppcastItem;
using platform::update::UpdateError;
namespace codes = platform::update::codes;

namespace
{

QString withSite(QString text)
{
    return text.replace(QStringLiteral("{site}"), UpdateSentences::site());
}

bool onMainThread()
{
    return !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

const QString& UpdateChecker::recordingSentence()
{
    static const QString sentence
        = QStringLiteral("Kivo is recording. It will look for updates once your kivo is finished.");
    return sentence;
}

UpdateChecker& UpdateChecker::shared()
{
    static UpdateChecker* checker = new UpdateChecker(platform::Defaults::standard());
    return *checker;
}

UpdateChecker::UpdateChecker(platform::Defaults& defaults, QObject* parent)
    : QObject(parent)
    , installID_(defaults)
{
}

UpdateChecker::~UpdateChecker()
{
    QObject::disconnect(phaseFollower_);
}

void UpdateChecker::setStatus(Status status)
{
    if (!onMainThread()) {
        QMetaObject::invokeMethod(
            this, [this, status] { setStatus(status); }, Qt::QueuedConnection);
        return;
    }
    if (status_.kind == Status::Kind::blocked && status.kind != Status::Kind::blocked)
        return;
    if (status == status_)
        return;
    status_ = std::move(status);
    emit statusChanged();
}

void UpdateChecker::stampChecked()
{
    if (!onMainThread()) {
        QMetaObject::invokeMethod(
            this, [this] { stampChecked(); }, Qt::QueuedConnection);
        return;
    }
    lastCheckedAt_ = QDateTime::currentDateTime();
    emit lastCheckedAtChanged();
    emit statusChanged(); // the status line carries the time
}

void UpdateChecker::attach(platform::update::Updater* controller)
{
    attach(controller, AppRuntime::isBundledApp());
}

void UpdateChecker::attach(platform::update::Updater* controller, bool isInstalledApp)
{
    controller_ = controller;
    const QString bundlePath = controller ? controller->settings().prefix : QString();
    // An update is written beside the prefix before it is swapped into it: both must
    // take writes, or the install fails halfway with nothing gained.
    const bool readOnly = volumeIsReadOnly(bundlePath) || (controller && volumeIsReadOnly(controller->stagingParent()));
    if (const std::optional<QString> reason = selfUpdateBlocker(bundlePath, readOnly, isInstalledApp)) {
        platform::log::write(QStringLiteral("Kivo: updates unavailable: ") + *reason);
        setStatus(Status::blocked(*reason));
    }
    emit checksAutomaticallyChanged();
    emit statusChanged();
}

void UpdateChecker::failedToStart(const UpdateError& error)
{
    platform::log::write(QStringLiteral("Kivo: Kivo's updater did not start: %1 %2 %3")
                             .arg(error.domain)
                             .arg(error.code)
                             .arg(error.description));
    setStatus(Status::blocked(QStringLiteral("Kivo's updater could not start, so this copy cannot update itself: ")
        + humanReason(error) + withSite(QStringLiteral(" Download the current Kivo from {site}/kivo."))));
}

void UpdateChecker::followRecordingState(RecordingController& recording)
{
    QObject::disconnect(phaseFollower_);
    QPointer<RecordingController> source(&recording);
    phaseFollower_ = connect(&recording, &RecordingController::phaseChanged, this, [this, source] {
        if (source)
            notePhase(source->phase().kind());
    });
    notePhase(recording.phase().kind());
}

void UpdateChecker::notePhase(RecordingController::Phase::Kind phase)
{
    using Kind = RecordingController::Phase::Kind;
    if (phase == Kind::starting || phase == Kind::rolling || phase == Kind::staging) {
        recordingInProgress_ = true;
        return;
    }
    recordingInProgress_ = false;
    if (status_.kind == Status::Kind::deferred)
        setStatus(Status::idle());
    if (postponedRelaunch) {
        auto relaunch = std::move(postponedRelaunch);
        postponedRelaunch = nullptr;
        platform::log::write(
            QStringLiteral("Kivo: the kivo is finished, letting the pending update relaunch Kivo now."));
        relaunch();
    }
}

QString UpdateChecker::statusLine() const
{
    const QString current = Changelog::currentVersion();
    switch (status_.kind) {
    case Status::Kind::available:
        return QStringLiteral("Kivo ") + status_.version + QStringLiteral(" is available. You have ") + current
            + QStringLiteral(".");
    case Status::Kind::checking:
        return withSite(QStringLiteral("Looking for a newer Kivo at {site}…"));
    case Status::Kind::upToDate: {
        QString tail;
        if (lastCheckedAt_)
            tail = QStringLiteral(" Checked at ")
                + QLocale(QLocale::English, QLocale::UnitedStates)
                      .toString(lastCheckedAt_->time(), QLocale::ShortFormat)
                + QStringLiteral(".");
        return QStringLiteral("Kivo ") + current + QStringLiteral(" is the newest version.") + tail;
    }
    case Status::Kind::idle:
        if (!controller_)
            return QStringLiteral(
                "Kivo's updater is not running in this copy of the app, so it cannot look for updates.");
        if (controller_->automaticallyChecksForUpdates())
            return QStringLiteral("Kivo looks for updates on its own, once a day. You can also look right now.");
        return QStringLiteral("Kivo only looks for updates when you ask it to.");
    case Status::Kind::updating:
    case Status::Kind::failed:
    case Status::Kind::blocked:
    case Status::Kind::deferred:
        return status_.sentence;
    }
    return {};
}

bool UpdateChecker::checksAutomatically() const
{
    return controller_ && controller_->automaticallyChecksForUpdates();
}

void UpdateChecker::setChecksAutomatically(bool on)
{
    if (!controller_ || on == checksAutomatically())
        return;
    emit checksAutomaticallyChanged();
    controller_->setAutomaticallyChecksForUpdates(on);
    emit statusChanged();
}

void UpdateChecker::check(bool silently)
{
    if (status_.kind == Status::Kind::blocked)
        return;
    if (status_.kind == Status::Kind::updating || status_.kind == Status::Kind::checking)
        return;
    if (recordingInProgress_) {
        setStatus(Status::deferred(recordingSentence()));
        return;
    }
    if (!controller_) {
        setStatus(Status::blocked(withSite(QStringLiteral("Kivo's updater did not start in this copy of the app, so it "
                                                          "cannot look for updates. Download the current Kivo from "
                                                          "{site}/kivo."))));
        return;
    }
    if (controller_->sessionInProgress()) {
        controller_->checkForUpdates();
        return;
    }
    if (!controller_->canCheckForUpdates()) {
        setStatus(Status::blocked(withSite(QStringLiteral("Kivo's updater is not running, so it cannot look for "
                                                          "updates. Quit and open Kivo again, or download the current "
                                                          "Kivo from {site}/kivo."))));
        return;
    }
    if (silently) {
        controller_->checkForUpdatesInBackground();
        return;
    }
    cycleIsUserInitiated_ = true;
    setStatus(Status::checking());
    controller_->checkForUpdates();
}

void UpdateChecker::checkFromMenu()
{
    check(false);
    QString message;
    if (status_.kind == Status::Kind::blocked)
        message = QStringLiteral("Kivo cannot update itself");
    else if (status_.kind == Status::Kind::deferred)
        message = QStringLiteral("Kivo is recording");
    else
        return;
    if (showAlert)
        showAlert(message, status_.sentence);
    else
        platform::log::write(QStringLiteral("Kivo: ") + message + QStringLiteral(": ") + status_.sentence);
}

void UpdateChecker::installUpdate()
{
    if (status_.kind != Status::Kind::available)
        return;
    const QString version = status_.version;
    if (recordingInProgress_) {
        setStatus(Status::deferred(recordingSentence()));
        return;
    }
    if (!controller_)
        return;
    cycleIsUserInitiated_ = true;
    setStatus(Status::updating(QStringLiteral("Opening the update window for Kivo ") + version + QStringLiteral("…")));
    controller_->checkForUpdates();
}

QString UpdateChecker::shortVersion(const QString& version)
{
    const QStringList pieces = version.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (pieces.size() == 3 && pieces[2] == QLatin1String("0"))
        return pieces[0] + QLatin1Char('.') + pieces[1];
    return version;
}

std::optional<QString> UpdateChecker::selfUpdateBlocker(
    const QString& bundlePath, bool volumeIsReadOnly, bool isInstalledApp)
{
    if (volumeIsReadOnly)
        return QStringLiteral("Kivo is running from a read only disk, so it cannot update itself. Move Kivo onto a "
                              "disk you can write to, such as your home folder.");
    if (!isInstalledApp)
        return withSite(QStringLiteral("This copy of Kivo is not an installed app, so it cannot update itself. "
                                       "Download the current Kivo from {site}/kivo."));
    return std::nullopt;
}

bool UpdateChecker::volumeIsReadOnly(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QByteArray name = QFile::encodeName(path);
    struct statvfs info {
    };
    if (::statvfs(name.constData(), &info) == 0 && (info.f_flag & ST_RDONLY))
        return true;
    // A prefix this user may not write to is read only to the updater; a failed question
    // (a path that is not there) counts as writable. Asked as the process writes, with its
    // effective rights.
    if (::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0
        && (errno == EACCES || errno == EROFS || errno == EPERM))
        return true;
    return false;
}

QString UpdateChecker::humanReason(const UpdateError& error)
{
    return UpdateSentences::humanReason(error);
}

UpdateError UpdateChecker::kivoError(const QString& sentence)
{
    return UpdateError { kErrorDomain, 1, sentence, {}, 0, nullptr };
}

// The framework's callbacks.

QList<UpdateChecker::Parameter> UpdateChecker::feedParameters()
{
    return installID_.feedParameters();
}

std::optional<UpdateError> UpdateChecker::mayPerformCheck(int kind)
{
    cycleIsUserInitiated_ = kind == platform::update::checkKind::userInitiated;
    if (status_.kind == Status::Kind::blocked)
        return kivoError(status_.sentence);
    if (recordingInProgress_) {
        setStatus(Status::deferred(recordingSentence()));
        return kivoError(recordingSentence());
    }
    return std::nullopt;
}

void UpdateChecker::didFindValidUpdate(const AppcastItem& item)
{
    willShowUpdate(true, item, 0);
}

void UpdateChecker::didNotFindUpdate(const std::optional<UpdateError>& error)
{
    settleNoUpdate(error);
}

void UpdateChecker::willDownloadUpdate(const AppcastItem& item)
{
    setStatus(Status::updating(QStringLiteral("Downloading Kivo ") + item.displayVersion + QStringLiteral("…")));
}

void UpdateChecker::didDownloadUpdate(const AppcastItem& item)
{
    setStatus(
        Status::updating(QStringLiteral("Downloaded Kivo ") + item.displayVersion + QStringLiteral(". Unpacking it…")));
}

void UpdateChecker::failedToDownloadUpdate(const AppcastItem&, const UpdateError& error)
{
    report(error, QStringLiteral("download"));
}

void UpdateChecker::userDidCancelDownload()
{
    setStatus(Status::idle());
}

void UpdateChecker::willInstallUpdate(const AppcastItem& item)
{
    setStatus(Status::updating(
        QStringLiteral("Installing Kivo ") + item.displayVersion + QStringLiteral(". Kivo will relaunch itself.")));
}

void UpdateChecker::userDidMakeChoice(int choice, const AppcastItem& item, int stage)
{
    namespace choices = platform::update::choice;
    if (choice == choices::skip)
        setStatus(Status::idle());
    else if (choice == choices::install)
        userChoseInstall(item.displayVersion, stage);
    else if (choice == choices::later)
        userChoseLater(item.displayVersion, stage);
}

void UpdateChecker::didAbort(const UpdateError& error)
{
    aborted(error);
}

void UpdateChecker::didFinishCycle(int, const std::optional<UpdateError>& error)
{
    finishedCycle(error);
}

bool UpdateChecker::shouldShowScheduledUpdate(const AppcastItem&, bool)
{
    return !recordingInProgress_;
}

void UpdateChecker::willShowUpdate(bool, const AppcastItem& item, int)
{
    stampChecked();
    if (status_.kind != Status::Kind::updating)
        setStatus(Status::available(item.displayVersion));
}

bool UpdateChecker::holdRelaunch(std::function<void()> relaunch)
{
    // An update that finished installing while a recording runs relaunches once the kivo is done.
    if (!recordingInProgress_)
        return false;
    postponedRelaunch = std::move(relaunch);
    return true;
}

// The checker's own steps.

void UpdateChecker::settleNoUpdate(const std::optional<UpdateError>& error)
{
    stampChecked();
    if (error && error->noUpdateReason >= 3 && error->noUpdateReason <= 5) {
        setStatus(Status::failed(error->recoverySuggestion.isEmpty()
                ? QStringLiteral("A newer Kivo exists, but this computer cannot run it.")
                : error->recoverySuggestion));
        return;
    }
    setStatus(Status::upToDate());
}

void UpdateChecker::userChoseInstall(const QString& v, int stage)
{
    if (stage == 2)
        setStatus(
            Status::updating(QStringLiteral("Installing Kivo ") + v + QStringLiteral(". Kivo will relaunch itself.")));
    else if (stage == 1)
        setStatus(Status::updating(QStringLiteral("Downloaded Kivo ") + v + QStringLiteral(". Unpacking it…")));
    else if (stage == 0)
        setStatus(Status::updating(QStringLiteral("Downloading Kivo ") + v + QStringLiteral("…")));
    else
        setStatus(Status::updating(QStringLiteral("Updating to Kivo ") + v + QStringLiteral("…")));
}

void UpdateChecker::userChoseLater(const QString& v, int stage)
{
    if (stage == 2)
        setStatus(Status::updating(
            QStringLiteral("Kivo ") + v + QStringLiteral(" is ready. It installs the next time you quit Kivo.")));
    else
        setStatus(Status::available(v));
}

void UpdateChecker::report(const UpdateError& error, const QString& phase)
{
    const QString reason = humanReason(error);
    platform::log::write(
        QStringLiteral("Kivo: update %1 failed (%2): %3 %4 %5")
            .arg(
                phase, cycleIsUserInitiated_ ? QStringLiteral("user asked") : QStringLiteral("scheduled"), error.domain)
            .arg(error.code)
            .arg(error.description));
    if (cycleIsUserInitiated_ || status_.kind == Status::Kind::updating || status_.kind == Status::Kind::checking)
        setStatus(Status::failed(reason));
}

void UpdateChecker::aborted(const UpdateError& error)
{
    if (status_.kind == Status::Kind::deferred)
        return;
    if (error.domain == kErrorDomain)
        return;
    if (error.domain != platform::update::kUpdaterDomain) {
        report(error, QStringLiteral("cycle"));
        return;
    }
    if (error.code == codes::installCancelled || error.code == codes::installPutOff)
        setStatus(Status::idle());
    else if (error.code != codes::noUpdate)
        report(error, QStringLiteral("cycle"));
}

void UpdateChecker::finishedCycle(const std::optional<UpdateError>& error)
{
    if (status_.kind != Status::Kind::checking)
        return;
    if (!error || error->domain == kErrorDomain
        || (error->domain == platform::update::kUpdaterDomain && error->code == codes::noUpdate)) {
        stampChecked();
        setStatus(Status::upToDate());
        return;
    }
    report(*error, QStringLiteral("cycle"));
}
