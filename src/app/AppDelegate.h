#pragma once

#include "platform/update/Updater.h"
#include "recording/FailureAlert.h"
#include "recording/RecBeacon.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class AppQuit;
class RecordingController;

namespace platform
{
class Defaults;
}

// Kivo's launch and life as a desktop app: what starts in which order, which window comes
// up first, what a reopen (a second launch) brings forward, and the app's menus.
// Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    // The one-time work before anything reads the library: the older kivos folder moved
    // (the installed app only), and the updater's hold logged.
    // `ranBefore`: read before anything of this launch wrote a default.
    AppDelegate(RecordingController& controller, AppQuit& quit, const QStringList& arguments, bool ranBefore);
    ~AppDelegate() override;

    // The launch, in its order; ends with the first window.
    void applicationDidFinishLaunching();
    // The app came forward again: the menus repaired, the recording controller told.
    void applicationDidBecomeActive();
    // A second launch (or the tray's Open) asked for Kivo: the first-run window while it is
    // up, else the main window.
    void reopen();

    // With KIVO_PROBE_MAIN_MENU set to "1": 1.5 s later the menus are printed to standard
    // output, one line per item, and the app ends with status 0. Whether it is so set.
    static bool probeMainMenuIfAsked();
    // Whether this run is the menu probe.
    static bool probesMainMenu();

    // Whether this is a later launch rather than a first one: the defaults hold a key an
    // earlier run of the app wrote.
    static bool ranBefore(const platform::Defaults& defaults);

    // Whether the first run opens at this launch, given `ranBefore`: the first run's policy
    // over the app's defaults and the screen's access.
    std::function<bool(bool ranBefore)> firstRunPolicy;

private:
    void rebuildMenus();
    void addMenusToTray();

    RecordingController& controller_;
    AppQuit& quit_;
    bool ranBefore_;
    std::unique_ptr<platform::update::Updater> updater_;
    std::unique_ptr<RecBeacon> beacon_;
    std::unique_ptr<FailureAlertPresenter> alerts_;
};
