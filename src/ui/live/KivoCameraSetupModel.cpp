#include "ui/live/KivoCameraSetupModel.h"

#include "live/CameraExtensionInstaller.h"
#include "live/LiveSession.h"

namespace Surfaces
{

KivoCameraSetupModel::KivoCameraSetupModel(
    CameraExtensionInstaller& installer, std::function<bool()> isBundled, bool reduceMotion, QObject* parent)
    : QObject(parent)
    , goLive([] { LiveSession::shared().goLive(CaptureSubject::display()); })
    , installer_(installer)
    , isBundled_(std::move(isBundled))
    , reduceMotion_(reduceMotion)
{
    connect(&installer_, &CameraExtensionInstaller::standingChanged, this, &KivoCameraSetupModel::refresh);
    refresh();
}

void KivoCameraSetupModel::refresh()
{
    const bool bundled = isBundled_ ? isBundled_() : false;
    const KivoCameraSetupState next = KivoCameraSetupState::make(
        installer_.standing(), bundled, !bundled && whatIsMissing ? whatIsMissing() : QString());
    if (next == state_)
        return;
    state_ = next;
    emit stateChanged();
}

QString KivoCameraSetupModel::stepName(SetupStep step)
{
    switch (step) {
    case SetupStep::waiting:
        return QStringLiteral("waiting");
    case SetupStep::todo:
        return QStringLiteral("todo");
    case SetupStep::done:
        return QStringLiteral("done");
    case SetupStep::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("waiting");
}

void KivoCameraSetupModel::pressAdd()
{
    // Only while the step offers its button; a build without the camera asks for nothing.
    if (state_.add == SetupStep::todo || state_.add == SetupStep::failed)
        installer_.install();
}

void KivoCameraSetupModel::pressNotNow()
{
    close();
}

void KivoCameraSetupModel::pressGoLive()
{
    if (!state_.canGoLive)
        return;
    close();
    if (goLive)
        goLive();
}

} // namespace Surfaces
