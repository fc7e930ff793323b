#include "recording/ScreenGrant.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/permissions/Permissions.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace
{

const QString kBundleID = QStringLiteral("com.norrix.kivo");
const QString kTccutil = QStringLiteral("/usr/bin/tccutil");

} // namespace

ScreenGrantMemory::Launch ScreenGrantMemory::launch(bool granted) const
{
    if (granted) {
        defaults->remove(kAskedAwaitingLaunch);
        defaults->remove(kResetTried);
        return Launch::granted;
    }
    if (!defaults->boolValue(kAskedAwaitingLaunch).value_or(false))
        return Launch::neverAsked;
    return defaults->boolValue(kResetTried).value_or(false) ? Launch::askedAfterReset : Launch::askedAwaitingLaunch;
}

ScreenGrant::ScreenGrant(bool grantedAtLaunch, platform::Defaults& defaults, ResetRunner resetRunner,
    std::function<void()> requestAccess, QObject* parent)
    : QObject(parent)
    , usable(grantedAtLaunch)
    , memory_ { &defaults }
    , resetRunner(resetRunner ? std::move(resetRunner) : ResetRunner(&ScreenGrant::runTCCReset))
    , requestAccess(requestAccess ? std::move(requestAccess) : [] {})
{
}

ScreenGrant& ScreenGrant::shared()
{
    static ScreenGrant* instance
        = new ScreenGrant(platform::permissions::screenRecording() == platform::permissions::Status::granted,
            platform::Defaults::standard());
    return *instance;
}

QString ScreenGrant::name(Stale stale)
{
    switch (stale) {
    case Stale::offerReset:
        return QStringLiteral("offerReset");
    case Stale::resetting:
        return QStringLiteral("resetting");
    case Stale::resetDone:
        return QStringLiteral("resetDone");
    case Stale::manualSteps:
        return QStringLiteral("manualSteps");
    }
    return {};
}

void ScreenGrant::setStale(std::optional<Stale> value)
{
    if (stale_ == value)
        return;
    stale_ = value;
    emit staleChanged();
}

void ScreenGrant::withdraw()
{
    if (!usable)
        return;
    usable = false;
    emit usableChanged();
}

void ScreenGrant::start()
{
    switch (memory_.launch(usable)) {
    case ScreenGrantMemory::Launch::granted:
        platform::log::write(QStringLiteral("Kivo: Screen Recording was granted to this process at launch."));
        return;
    case ScreenGrantMemory::Launch::neverAsked:
        platform::log::write(QStringLiteral(
            "Kivo: Screen Recording was not granted to this process at launch. A grant switched on now applies to "
            "the NEXT launch, so Kivo will ask to relaunch rather than record nothing."));
        return;
    case ScreenGrantMemory::Launch::askedAwaitingLaunch:
        setStale(Stale::offerReset);
        break;
    case ScreenGrantMemory::Launch::askedAfterReset:
        setStale(Stale::manualSteps);
        break;
    }
    platform::log::write(QStringLiteral(
        "Kivo: Screen Recording is still not granted after Kivo asked for it and relaunched. If the switch in the "
        "desktop's Settings shows Kivo on, the system is holding a stale grant (another copy's signature) that no "
        "relaunch fixes; the record panel offers %1.")
                             .arg(stale_ == Stale::offerReset ? QStringLiteral("Reset Screen Recording for Kivo")
                                                              : QStringLiteral("the remove-and-add-again steps")));
}

void ScreenGrant::resetForThisApp()
{
    if (stale_ != Stale::offerReset)
        return;
    setStale(Stale::resetting);
    const QString bundle
        = QCoreApplication::organizationDomain().isEmpty() ? kBundleID : QCoreApplication::organizationDomain();
    platform::log::write(
        QStringLiteral("Kivo: resetting Screen Recording for %1 (tccutil reset ScreenCapture).").arg(bundle));
    if (const auto error = resetRunner(bundle)) {
        setStale(Stale::manualSteps);
        platform::log::write(
            QStringLiteral("Kivo: tccutil reset ScreenCapture %1 failed (%2); showing the remove-and-add-again steps.")
                .arg(bundle, *error));
        return;
    }
    memory_.defaults->set(ScreenGrantMemory::kResetTried, true);
    memory_.defaults->set(ScreenGrantMemory::kAskedAwaitingLaunch, true);
    setStale(Stale::resetDone);
    platform::log::write(QStringLiteral("Kivo: tccutil reset ScreenCapture %1 worked; asked the system for Screen "
                                        "Recording again. Switch Kivo on, then reopen it.")
                             .arg(bundle));
    requestAccess();
}

std::optional<QString> ScreenGrant::runTCCReset(const QString& bundleID)
{
    // Linux has no tccutil; the fix then falls back to the manual steps.
    if (!QFileInfo(kTccutil).isExecutable())
        return QStringLiteral("could not run tccutil: %1 is not on this system").arg(kTccutil);
    QProcess process;
    process.start(kTccutil, { QStringLiteral("reset"), QStringLiteral("ScreenCapture"), bundleID });
    if (!process.waitForStarted())
        return QStringLiteral("could not run tccutil: it did not start");
    process.waitForFinished(-1);
    const QString error = QString::fromUtf8(process.readAllStandardError()).trimmed();
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return std::nullopt;
    QString text = QStringLiteral("exit ") + QString::number(process.exitCode());
    if (!error.isEmpty())
        text += QStringLiteral(": ") + error;
    return text;
}
