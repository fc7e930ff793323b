#pragma once

#include "app/WindowRouter.h"
#include "live/CameraExtensionInstaller.h"
#include "recording/ScreenGrant.h"

#include <QString>

#include <functional>
#include <optional>

namespace Surfaces
{

// The "Go live" entry: checks that the screen may be recorded and that Kivo Camera is
// set up, then goes live on the whole display, or opens the camera setup instead.
// Main thread only.
struct GoLiveFlow {
    // What the entry reads and starts; `app()` is the running Kivo's.
    struct Environment {
        std::function<bool()> screenGranted;
        std::function<bool()> usableInThisProcess;
        std::function<std::optional<ScreenGrant::Stale>()> stale;
        CameraExtensionInstaller* installer = nullptr;
        // The camera program this Kivo carries; none when it carries none.
        std::function<std::optional<QString>()> bundledVersion;
        // Goes live on the whole display; returns at once.
        std::function<void()> goLive;
        // Opens a window by its destination.
        std::function<void(const WindowRouter::Destination&)> present;

        static Environment app();
    };

    // How long an unknown standing is waited for before the setup opens, in milliseconds.
    static constexpr int answerWaitMs = 2000;

    static void start(std::function<void()> showSetup);
    static void start(std::function<void()> showSetup, const Environment& environment);

    // Why Screen Recording keeps Kivo from going live; none when it does not.
    static std::optional<QString> screenBlock(
        bool granted, bool usableInThisProcess, std::optional<ScreenGrant::Stale> stale);
    // A standing as the log prints it: its case name and values.
    static QString describe(const CameraExtensionInstaller::Standing& standing);
};

} // namespace Surfaces
