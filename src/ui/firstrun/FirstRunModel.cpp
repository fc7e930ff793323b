#include "ui/firstrun/FirstRunModel.h"

#include "capture/CameraCapture.h"
#include "capture/MicCapture.h"
#include "library/folders/StorageRoot.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "recording/FailureAdvice.h"
#include "recording/RecordingController.h"
#include "recording/ScreenGrant.h"

#include <QCoreApplication>
#include <QMetaType>

namespace Surfaces
{

namespace PermissionKinds
{

const std::vector<PermissionKind>& allCases()
{
    static const std::vector<PermissionKind> cases { PermissionKind::screen, PermissionKind::mic,
        PermissionKind::camera };
    return cases;
}

QString rawValue(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::screen:
        return QStringLiteral("screen");
    case PermissionKind::mic:
        return QStringLiteral("mic");
    case PermissionKind::camera:
        return QStringLiteral("camera");
    }
    return {};
}

std::optional<PermissionKind> fromRawValue(const QString& raw)
{
    for (PermissionKind kind : allCases())
        if (rawValue(kind) == raw)
            return kind;
    return std::nullopt;
}

QString title(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::screen:
        return QStringLiteral("Screen Recording");
    case PermissionKind::mic:
        return QStringLiteral("Microphone");
    case PermissionKind::camera:
        return QStringLiteral("Camera");
    }
    return {};
}

} // namespace PermissionKinds

QString PermissionRows::name(PermissionRow row)
{
    switch (row) {
    case PermissionRow::ask:
        return QStringLiteral("ask");
    case PermissionRow::on:
        return QStringLiteral("on");
    case PermissionRow::off:
        return QStringLiteral("off");
    case PermissionRow::reopen:
        return QStringLiteral("reopen");
    case PermissionRow::removeAndAdd:
        return QStringLiteral("removeAndAdd");
    case PermissionRow::missing:
        return QStringLiteral("missing");
    }
    return {};
}

PermissionRow FirstRunState::row(PermissionKind kind) const
{
    switch (kind) {
    case PermissionKind::screen:
        return screen;
    case PermissionKind::mic:
        return mic;
    case PermissionKind::camera:
        return camera;
    }
    return screen;
}

std::optional<QString> FirstRunState::recordFootnote() const
{
    switch (screen) {
    case PermissionRow::ask:
        return QStringLiteral("Allow Screen Recording first. It is the one thing Kivo needs.");
    case PermissionRow::on:
        return std::nullopt;
    case PermissionRow::off:
        return QStringLiteral("Turn on the X server's MIT-SHM and Composite extensions, then come back.");
    case PermissionRow::reopen:
        return QStringLiteral("Relaunch Kivo: it can see your screen now, and only a fresh start uses it.");
    case PermissionRow::removeAndAdd:
        return removeAndAddSentence;
    case PermissionRow::missing: // a screen is never missing
        break;
    }
    return std::nullopt;
}

QString FirstRunState::fixSentence(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::screen:
        return QStringLiteral("Kivo can’t see your screen, so it can’t record yet. Turn on the X server's MIT-SHM "
                              "and Composite extensions and restart the desktop session.");
    case PermissionKind::mic:
        return QStringLiteral("Off. The sound server offers no input. Open the desktop's Sound settings and pick one.");
    case PermissionKind::camera:
        return QStringLiteral("Off. This account may not read the camera: add it to the video group, then log out "
                              "and in again.");
    }
    return {};
}

QString FirstRunState::missingSentence(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::mic:
        return QStringLiteral("No microphone found. Plug one in.");
    case PermissionKind::camera:
        return QStringLiteral("No camera found. Plug one in.");
    case PermissionKind::screen:
        break;
    }
    return {};
}

namespace
{

using Status = platform::permissions::Status;

PermissionRow inputRow(Status status)
{
    switch (status) {
    case Status::granted:
        return PermissionRow::on;
    case Status::denied:
        return PermissionRow::off;
    case Status::notDetermined:
        return PermissionRow::ask;
    }
    return PermissionRow::ask;
}

InputService inputService(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::screen:
        return InputService::screen;
    case PermissionKind::mic:
        return InputService::mic;
    case PermissionKind::camera:
        return InputService::camera;
    }
    return InputService::screen;
}

} // namespace

FirstRunModel::FirstRunModel(platform::Defaults& defaults, ScreenGrant& screenGrant, QObject* parent)
    : QObject(parent)
    , readScreen([] { return platform::permissions::screenRecording() == Status::granted; })
    // The desktop never prompts for these: asking answers with what it can tell now.
    , requestScreen([] {})
    , readMic(&platform::permissions::microphone)
    , readCamera(&platform::permissions::camera)
    , requestMic([] { (void)MicCapture::requestAccessIfNeeded(); })
    , requestCamera([] { (void)CameraCapture::requestAccessIfNeeded(); })
    , micPresent([] { return !MicCapture::availableMics().empty(); })
    , cameraPresent([] { return !CameraCapture::availableCameras().empty(); })
    , settingsPaneExists([](PermissionKind kind) { return InputServices::canOpenSettings(inputService(kind)); })
    , openSettingsPane([](PermissionKind kind) { InputServices::openSettings(inputService(kind)); })
    , relaunch([] { return RecordingController::shared().relaunch(); })
    , close([] {})
    , bringForward([] {})
    , onFinish([] {})
    , defaults(defaults)
    , screenGrant(&screenGrant)
{
}

FirstRunModel::~FirstRunModel() = default;

void FirstRunModel::setStep(int step)
{
    if (step == state_.step)
        return;
    FirstRunState next = state_;
    next.step = step;
    publish(next);
}

QString FirstRunModel::kivosCrumb() const
{
    return kivosFolder.isEmpty() ? QString() : StorageRoot::crumb(kivosFolder);
}

void FirstRunModel::setKivosFolder(const QString& folder)
{
    if (folder == kivosFolder)
        return;
    kivosFolder = folder;
    emit kivosFolderChanged();
}

void FirstRunModel::publish(const FirstRunState& next)
{
    if (next == state_)
        return;
    state_ = next;
    emit stateChanged();
}

void FirstRunModel::start()
{
    // Only the integer 1 resumes: a stored 1.0 or "1" is not what a relaunch writes.
    const std::optional<QVariant> resume = defaults.object(kResumeStep);
    const bool resuming = resume && (resume->typeId() == QMetaType::LongLong || resume->typeId() == QMetaType::Int)
        && resume->toLongLong() == 1;
    const bool done = defaults.boolValue(kDone).value_or(false);
    FirstRunState next = state_;
    next.step = done || resuming ? 1 : 0;
    next.relaunchFailed = false;
    publish(next);
    refresh();

    poll_ = std::make_unique<QTimer>();
    poll_->setInterval(1000);
    QObject::connect(poll_.get(), &QTimer::timeout, this, &FirstRunModel::refresh);
    poll_->start();
}

void FirstRunModel::refresh()
{
    const bool granted = readScreen();
    if (!granted && screenGrant && screenGrant->usableInThisProcess())
        screenGrant->withdraw();
    const bool usable = screenGrant && screenGrant->usableInThisProcess();
    const bool asked = defaults.boolValue(kAskedScreen).value_or(false);
    const std::optional<ScreenGrant::Stale> stale = screenGrant ? screenGrant->stale() : std::nullopt;

    FirstRunState next = state_;
    if (granted) {
        next.screen = usable ? PermissionRow::on : PermissionRow::reopen;
    } else if (!stale) {
        next.screen = asked ? PermissionRow::off : PermissionRow::ask;
    } else {
        switch (*stale) {
        case ScreenGrant::Stale::manualSteps:
            next.screen = PermissionRow::removeAndAdd;
            break;
        }
    }
    next.mic = micPresent() ? inputRow(readMic()) : PermissionRow::missing;
    next.camera = cameraPresent() ? inputRow(readCamera()) : PermissionRow::missing;

    for (PermissionKind kind : PermissionKinds::allCases()) {
        if (next.row(kind) != state_.row(kind))
            platform::log::write(QStringLiteral("Kivo first run: %1 is now %2.")
                                     .arg(PermissionKinds::title(kind), PermissionRows::name(next.row(kind))));
    }
    const bool screenChangedOnPermissions = next.screen != state_.screen && state_.step == 1;
    publish(next);
    if (screenChangedOnPermissions)
        bringForward();
}

void FirstRunModel::markAskedAwaitingLaunch()
{
    if (screenGrant && !screenGrant->usableInThisProcess())
        defaults.set(ScreenGrantMemory::kAskedAwaitingLaunch, true);
}

void FirstRunModel::ask(PermissionKind kind)
{
    switch (kind) {
    case PermissionKind::screen:
        defaults.set(kAskedScreen, true);
        requestScreen();
        markAskedAwaitingLaunch();
        platform::log::write(QStringLiteral(
            "Kivo first run: Turn on pressed for Screen Recording; Linux shows no prompt, so Kivo read the display "
            "again."));
        refresh();
        return;
    case PermissionKind::mic:
    case PermissionKind::camera: {
        QPointer<FirstRunModel> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, kind] {
                if (!self)
                    return;
                if (kind == PermissionKind::mic) {
                    self->requestMic();
                    if (self->readMic() == Status::granted)
                        self->defaults.set(kMicEnabled, true);
                } else {
                    self->requestCamera();
                }
                emit self->inputPermissionsChanged();
                self->refresh();
            },
            Qt::QueuedConnection);
        return;
    }
    }
}

void FirstRunModel::openSettings(PermissionKind kind)
{
    if (!settingsPaneExists(kind))
        return;
    if (kind == PermissionKind::screen) {
        requestScreen();
        markAskedAwaitingLaunch();
    }
    openSettingsPane(kind);
}

void FirstRunModel::ask(const QString& kind)
{
    if (const auto known = PermissionKinds::fromRawValue(kind))
        ask(*known);
}

void FirstRunModel::openSettings(const QString& kind)
{
    if (const auto known = PermissionKinds::fromRawValue(kind))
        openSettings(*known);
}

QString FirstRunModel::fixSentence(const QString& kind) const
{
    const auto known = PermissionKinds::fromRawValue(kind);
    return known ? FirstRunState::fixSentence(*known) : QString();
}

QString FirstRunModel::missingSentence(const QString& kind) const
{
    const auto known = PermissionKinds::fromRawValue(kind);
    return known ? FirstRunState::missingSentence(*known) : QString();
}

bool FirstRunModel::canOpenSettings(const QString& kind) const
{
    const auto known = PermissionKinds::fromRawValue(kind);
    return known && settingsPaneExists(*known);
}

void FirstRunModel::quitAndReopen()
{
    defaults.set(kResumeStep, qint64(1));
    // A scheduled relaunch also asks this run to end, once a recording is safe.
    if (relaunch())
        return;
    defaults.remove(kResumeStep);
    FirstRunState next = state_;
    next.relaunchFailed = true;
    publish(next);
    platform::log::write(QStringLiteral("Kivo: Quit & Reopen from the first run could not be scheduled; the first run "
                                        "says to quit and reopen by hand."));
}

void FirstRunModel::stopPolling()
{
    poll_.reset();
}

void FirstRunModel::finish()
{
    if (state_.screen != PermissionRow::on)
        return;
    defaults.set(kDone, true);
    defaults.remove(kResumeStep);
    stopPolling();
    close();
    onFinish();
}

void FirstRunModel::dismiss()
{
    if (defaults.boolValue(kDone).value_or(false))
        defaults.set(kPermissionsDismissedVersion, FirstRunPolicy::currentVersion());
    defaults.set(kDone, true);
    defaults.remove(kResumeStep);
    stopPolling();
}

namespace FirstRunPolicy
{

QString currentVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("unknown") : version;
}

bool shouldShowAtLaunch(platform::Defaults& defaults, bool ranBefore, bool screenGranted, const QString& version)
{
    const bool done = defaults.boolValue(FirstRunModel::kDone).value_or(false);
    const std::optional<QString> dismissed = defaults.stringValue(FirstRunModel::kPermissionsDismissedVersion);

    bool show = false;
    QString phrase;
    if (!done) {
        show = !ranBefore || !screenGranted;
        phrase = show ? QStringLiteral("the first run shows") : QStringLiteral("nothing to show");
    } else {
        show = !screenGranted && dismissed != version;
        phrase = show ? QStringLiteral("the permissions step shows") : QStringLiteral("nothing to show");
    }
    if (!show) {
        defaults.set(FirstRunModel::kDone, true);
        defaults.remove(FirstRunModel::kResumeStep);
    }
    platform::log::write(QStringLiteral("Kivo first run: %1 at launch (first run %2, Screen Recording %3).")
                             .arg(phrase, done ? QStringLiteral("done before") : QStringLiteral("not done"),
                                 screenGranted ? QStringLiteral("granted") : QStringLiteral("not granted")));
    return show;
}

} // namespace FirstRunPolicy

} // namespace Surfaces
