#include "ui/live/KivoCameraSetupState.h"

namespace Surfaces
{

QString KivoCameraSetupState::cleaned(const QString& sentence)
{
    QString text = sentence;
    text.replace(QStringLiteral(" \u2014 "), QStringLiteral(": "));
    text.replace(QChar(0x2014), QStringLiteral(", "));
    text.remove(QChar(0x2026));
    return text;
}

KivoCameraSetupState KivoCameraSetupState::make(
    const CameraExtensionInstaller::Standing& standing, bool isBundled, const QString& missing)
{
    using Kind = CameraExtensionInstaller::Standing::Kind;
    KivoCameraSetupState state;
    state.addButton = QStringLiteral("Add");
    if (!isBundled) {
        state.message = QStringLiteral("This copy of Kivo does not carry Kivo Camera, so it cannot go live. Download "
                                       "Kivo again from its website, open it from the desktop's app menu, then try "
                                       "again.");
        if (!missing.isEmpty())
            *state.message += u' ' + missing;
        state.isProblem = true;
        return state;
    }
    switch (standing.kind()) {
    case Kind::installed:
        state.add = SetupStep::done;
        state.allow = SetupStep::done;
        state.canGoLive = true;
        break;
    case Kind::working:
        state.add = SetupStep::done;
        state.allow = SetupStep::todo;
        state.message = cleaned(standing.sentence());
        state.busy = true;
        break;
    case Kind::needsReboot:
        state.add = SetupStep::done;
        state.allow = SetupStep::done;
        state.message = cleaned(standing.sentence()) + QStringLiteral(" Restart your computer, then go live.");
        state.isProblem = true;
        break;
    case Kind::failed:
        state.add = SetupStep::failed;
        state.message = cleaned(standing.sentence());
        state.addButton = QStringLiteral("Try again");
        state.isProblem = true;
        break;
    case Kind::unknown:
        state.message = QStringLiteral("Checking whether Kivo Camera is on this computer");
        state.busy = true;
        break;
    case Kind::notInstalled:
        state.add = SetupStep::todo;
        break;
    }
    return state;
}

} // namespace Surfaces
