#pragma once

#include "live/CameraExtensionInstaller.h"

#include <QString>

#include <optional>

namespace Surfaces
{

// The progress of one step of the camera setup.
enum class SetupStep {
    waiting, // cannot start yet: dimmed, numbered, no button
    todo, // next, waiting for the person: numbered, with the row's button
    done, // complete: a green check, no button
    failed, // failed and may be tried again: numbered, with the row's button
};

// Every flag and text the camera setup panel shows, derived from the installer's standing.
struct KivoCameraSetupState {
    SetupStep add = SetupStep::waiting; // step 1: adding Kivo Camera
    SetupStep allow = SetupStep::waiting; // step 2: Kivo Camera running
    std::optional<QString> message; // the status sentence under the steps
    bool busy = false; // a small spinner before the message
    bool canGoLive = false;
    QString addButton;
    bool isProblem = false; // the message is a problem (drawn orange)

    bool operator==(const KivoCameraSetupState&) const = default;

    // `isBundled`: this Kivo carries the camera program; when it does not, the standing
    // is not looked at, and `missing` says what is missing and where it was looked for.
    static KivoCameraSetupState make(
        const CameraExtensionInstaller::Standing& standing, bool isBundled, const QString& missing = {});
    // An installer's sentence as the panel shows it: " — " becomes ": ", any other em
    // dash ", ", and ellipses go.
    static QString cleaned(const QString& sentence);
};

} // namespace Surfaces
