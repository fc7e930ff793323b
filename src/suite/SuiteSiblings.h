#pragma once

#include "suite/SuiteApp.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Finding the suite's apps on this computer, telling whether they run, opening them,
// and the folder a sibling takes dropped files in. An app is installed when a desktop
// file named after its bundle id ("com.norrix.quennet.desktop") is found through
// XDG_DATA_HOME and XDG_DATA_DIRS, and running while it owns its bundle id as a name on
// the session bus. Keeps no state; any thread.
namespace suite::SuiteSiblings
{

inline const QString rootDefaultsKey = QStringLiteral("rootPath");

// The app's desktop file, or none (also when the file hides the app with Hidden=true).
std::optional<QString> appURL(SuiteApp app);
bool isInstalled(SuiteApp app);
// In the order of allSuiteApps().
QList<SuiteApp> installed();

bool isRunning(SuiteApp app);
// Whether the name has an owner on the session bus; letter case counts.
bool isRunning(const QString& bundleID);

// Opens the app: by bus activation when its desktop file says DBusActivatable=true,
// else by its Exec line, started with an argument list and never through a shell.
// `completion` learns whether the app was started; it is called at once with false
// when the app is not installed, otherwise later on the main thread.
void open(SuiteApp app, std::function<void(bool)> completion = {});

// An Exec value (already read as a desktop-file string) split by the Desktop Entry
// rules: double quotes group, backslash escapes inside them, field codes (%f, %U, %i,
// ...) removed, "%%" kept as "%". None for an unterminated quote, an unknown field code
// or nothing to run.
std::optional<QStringList> execArguments(const QString& exec);

// The root folder the app's person chose ("rootPath" in its preferences), or none.
std::optional<QString> preferenceRootPath(SuiteApp app);

// The folder `name` inside the app's root: its chosen root ("~" and "~/" expanded to the
// home folder), on any disk the person chose it, else `defaultRootRelativeToHome` inside
// the home folder (none when that leads out of it). None for a relative chosen root (it
// names no folder of its own), for a name that is not exactly one path component, and
// when the app is not installed. Creates nothing.
std::optional<QString> dropFolder(SuiteApp app, const QString& name, const QString& defaultRootRelativeToHome);

} // namespace suite::SuiteSiblings
