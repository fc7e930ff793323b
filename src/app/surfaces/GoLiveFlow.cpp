#include "app/surfaces/GoLiveFlow.h"

#include "live/LiveSession.h"
#include "platform/log/Log.h"
#include "platform/permissions/Permissions.h"

#include <QObject>
#include <QTimer>

#include <memory>

namespace Surfaces
{

namespace
{

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

GoLiveFlow::Environment GoLiveFlow::Environment::app()
{
    Environment environment;
    environment.screenGranted
        = [] { return platform::permissions::screenRecording() == platform::permissions::Status::granted; };
    environment.usableInThisProcess = [] { return ScreenGrant::shared().usableInThisProcess(); };
    environment.stale = [] { return ScreenGrant::shared().stale(); };
    environment.installer = &CameraExtensionInstaller::shared();
    environment.bundledVersion = [] { return CameraExtensionInstaller::bundledVersion(); };
    environment.goLive = [] { LiveSession::shared().goLive(CaptureSubject::display()); };
    environment.present
        = [](const WindowRouter::Destination& destination) { WindowRouter::shared().presenter(destination); };
    return environment;
}

std::optional<QString> GoLiveFlow::screenBlock(
    bool granted, bool usableInThisProcess, std::optional<ScreenGrant::Stale> stale)
{
    if (!granted && !stale)
        return QStringLiteral("Screen Recording is not turned on for Kivo");
    if (!granted)
        return QStringLiteral("Screen Recording is still not granted after a relaunch (") + ScreenGrant::name(*stale)
            + QLatin1Char(')');
    if (!usableInThisProcess)
        return QStringLiteral("Screen Recording is on but applies after Kivo relaunches");
    return std::nullopt;
}

QString GoLiveFlow::describe(const CameraExtensionInstaller::Standing& standing)
{
    using Kind = CameraExtensionInstaller::Standing::Kind;
    switch (standing.kind()) {
    case Kind::installed:
        return QStringLiteral("installed(version: %1, build: %2)")
            .arg(quoted(standing.version()), quoted(standing.build()));
    case Kind::working:
        return QStringLiteral("working(%1)").arg(quoted(standing.sentence()));
    case Kind::needsReboot:
        return QStringLiteral("needsReboot(%1)").arg(quoted(standing.sentence()));
    case Kind::failed:
        return QStringLiteral("failed(%1)").arg(quoted(standing.sentence()));
    case Kind::unknown:
        return QStringLiteral("unknown");
    case Kind::notInstalled:
        return QStringLiteral("notInstalled");
    }
    return {};
}

void GoLiveFlow::start(std::function<void()> showSetup)
{
    start(std::move(showSetup), Environment::app());
}

void GoLiveFlow::start(std::function<void()> showSetup, const Environment& environment)
{
    if (const auto block
        = screenBlock(environment.screenGranted(), environment.usableInThisProcess(), environment.stale())) {
        platform::log::write(
            QStringLiteral("Kivo live: Go live cannot start: %1. The record panel shows why and the fix.").arg(*block));
        environment.present(WindowRouter::Destination::recordPanel());
        return;
    }
    CameraExtensionInstaller& installer = *environment.installer;
    const CameraExtensionInstaller::Standing standing = installer.standing();
    if (!environment.bundledVersion()) {
        showSetup();
        return;
    }
    using Kind = CameraExtensionInstaller::Standing::Kind;
    switch (standing.kind()) {
    case Kind::installed:
        environment.goLive();
        return;
    case Kind::working:
    case Kind::needsReboot:
    case Kind::failed:
    case Kind::notInstalled:
        showSetup();
        return;
    case Kind::unknown:
        break;
    }

    // Unknown: ask, and decide at the answer or after the wait, whichever comes first.
    // The waiter lives on the installer, so it goes with it.
    auto* waiter = new QObject(&installer);
    auto* deadline = new QTimer(waiter);
    deadline->setSingleShot(true);
    const auto decide = [waiter, deadline, &installer, showSetup, goLive = environment.goLive](bool timedOut) {
        const CameraExtensionInstaller::Standing now = installer.standing();
        if (!timedOut && now.kind() == Kind::unknown)
            return;
        // Decided once: neither a later answer nor the deadline reaches it again.
        deadline->stop();
        QObject::disconnect(&installer, nullptr, waiter, nullptr);
        waiter->deleteLater();
        if (now.kind() == Kind::installed) {
            goLive();
            return;
        }
        platform::log::write(
            QStringLiteral("Kivo live: Kivo Camera is not set up (%1); showing the setup.").arg(describe(now)));
        showSetup();
    };
    QObject::connect(deadline, &QTimer::timeout, waiter, [decide] { decide(true); });
    QObject::connect(&installer, &CameraExtensionInstaller::standingChanged, waiter, [decide] { decide(false); });
    deadline->start(answerWaitMs);
    installer.refresh();
}

} // namespace Surfaces
