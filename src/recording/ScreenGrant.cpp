#include "recording/ScreenGrant.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/permissions/Permissions.h"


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

ScreenGrant::ScreenGrant(bool grantedAtLaunch, platform::Defaults& defaults, QObject* parent)
    : QObject(parent)
    , usable(grantedAtLaunch)
    , memory_ { &defaults }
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
            "Kivo: Screen Recording was not granted to this process at launch: this X display lacks its MIT-SHM or "
            "Composite extension, so a recording says so rather than record nothing."));
        return;
    case ScreenGrantMemory::Launch::askedAwaitingLaunch:
    case ScreenGrantMemory::Launch::askedAfterReset:
        setStale(Stale::manualSteps);
        break;
    }
    platform::log::write(QStringLiteral(
        "Kivo: Screen Recording is still not granted after Kivo asked for it and relaunched: this X display lacks "
        "its MIT-SHM or Composite extension, which no relaunch adds; the record panel says how to turn them on."));
}
