#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform
{
class Defaults;
}

namespace Surfaces
{
struct LoginItems;
}

// What kind of process this is: the installed app, or a copy run from elsewhere (a build
// folder), and whether automatic updates may run in it.
namespace AppRuntime
{

// Where `cmake --install` put kivo: the running kivo when it is an installed one, at
// whatever prefix; otherwise the kivo of the prefix this build was made for.
QString installedBinary();

// True exactly when this process runs the installed kivo.
bool isBundledApp();
bool isBundledApp(const QString& runningBinary, const QString& installed);

// Why automatic updates must not run in this process, or none.
std::optional<QString> updaterHold(const QStringList& arguments);
std::optional<QString> updaterHold(
    const QStringList& arguments, const QString& runningBinary, const QString& installed);

} // namespace AppRuntime

// Opening Kivo at login by default: once, on a fresh install, through the desktop's
// autostart folder.
namespace LoginItemDefault
{

inline const QString kAppliedKey = QStringLiteral("kivo4.loginItemDefaultApplied");

// The autostart entry that opens Kivo at login: com.norrix.kivo.desktop in the user's
// autostart folder ($XDG_CONFIG_HOME/autostart).
QString autostartFile();

// The entry's contents for the kivo at `binary`; none for a path that is not absolute
// or holds a control character.
std::optional<QByteArray> autostartEntry(const QString& binary);

// Sets the applied key whatever follows; only on a fresh install, with the key not set
// before and no autostart entry there yet, writes the entry for `binary` and logs how
// it went. A failure is not tried again at a later launch.
void applyOnce(bool freshInstall, platform::Defaults& defaults, const QString& binary = AppRuntime::installedBinary());

// Whether the entry is there (Kivo opens at login).
bool isEnabled();
// Writes the entry for `binary` (true) or removes it (false); the error's description
// when that failed. A `binary` that is not there gets no entry, and no error either: the
// status then says the program is not found, which is what the person is told.
std::optional<QString> setEnabled(bool on, const QString& binary = AppRuntime::installedBinary());

// Settings › General's login item for the kivo at `binary`: not found while that program
// is not there, whatever entry there is; else enabled while the entry is.
Surfaces::LoginItems items(const QString& binary = AppRuntime::installedBinary());

} // namespace LoginItemDefault
