#include "ui/settings/Settings4General.h"

#include "live/CameraExtensionInstaller.h"
#include "platform/defaults/Defaults.h"
#include "suite/SuiteInstallID.h"

namespace Surfaces
{

using suite::SuiteInstallID;

QString cameraValueText(int standingKind, const QString& sentence)
{
    using Kind = CameraExtensionInstaller::Standing::Kind;
    switch (Kind(standingKind)) {
    case Kind::installed:
        return QStringLiteral("Installed");
    case Kind::working:
    case Kind::needsReboot:
    case Kind::failed:
        return sentence;
    case Kind::unknown:
        return QStringLiteral("Checking this computer");
    case Kind::notInstalled:
        return QStringLiteral("Not installed");
    }
    return {};
}

Settings4General::Settings4General(platform::Defaults& defaults, CameraExtensionInstaller* camera, QObject* parent)
    : QObject(parent)
    , defaults_(defaults)
    , camera_(camera)
{
    if (camera)
        connect(camera, &CameraExtensionInstaller::standingChanged, this, &Settings4General::cameraChanged);
    connect(&defaults, &platform::Defaults::changed, this, [this](const QString& key) {
        if (key == SuiteInstallID::sharingKey)
            emit shareInstallCountChanged();
    });
}

QString Settings4General::cameraValue() const
{
    const auto standing = camera_ ? camera_->standing() : CameraExtensionInstaller::Standing::unknown();
    return cameraValueText(int(standing.kind()), standing.sentence());
}

bool Settings4General::cameraInstalled() const
{
    return camera_ && camera_->standing().kind() == CameraExtensionInstaller::Standing::Kind::installed;
}

QString Settings4General::versionTitle() const
{
    return QStringLiteral("Kivo ") + version;
}

bool Settings4General::shareInstallCount() const
{
    return defaults_.boolValue(SuiteInstallID::sharingKey).value_or(true);
}

QString Settings4General::shareTitle() const
{
    return SuiteInstallID::settingTitle;
}

QString Settings4General::shareExplanation() const
{
    return SuiteInstallID::settingExplanation;
}

void Settings4General::refreshCamera()
{
    if (camera_)
        camera_->refresh();
}

void Settings4General::removeCamera()
{
    if (camera_)
        camera_->remove();
}

void Settings4General::setInstallsUpdates(bool on)
{
    if (!hasController || !hasController() || !checksAutomatically || !setChecksAutomatically)
        return;
    if (checksAutomatically() == on)
        return;
    if (announceChange)
        announceChange();
    setChecksAutomatically(on);
    emit updaterChanged();
}

void Settings4General::checkForUpdates()
{
    if (checkNow)
        checkNow();
}

void Settings4General::setShareInstallCount(bool on)
{
    defaults_.set(SuiteInstallID::sharingKey, on);
    SuiteInstallID(defaults_).setSharing(on);
    emit shareInstallCountChanged();
}

} // namespace Surfaces
