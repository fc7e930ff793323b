#include "app/AppRuntime.h"

#include "live/CameraExtensionInstaller.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/paths/InstallLayout.h"
#include "render/StageCLI.h"
#include "ui/settings/Settings4Model.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace AppRuntime
{

QString installedBinary()
{
    return platform::paths::InstallLayout::current().binFolder + QStringLiteral("/kivo");
}

bool isBundledApp(const QString& runningBinary, const QString& installed)
{
    const QString running = QFileInfo(runningBinary).canonicalFilePath();
    return !running.isEmpty() && running == QFileInfo(installed).canonicalFilePath();
}

bool isBundledApp()
{
    return isBundledApp(QCoreApplication::applicationFilePath(), installedBinary());
}

std::optional<QString> updaterHold(const QStringList& arguments, const QString& runningBinary, const QString& installed)
{
    if (StageCLI::requestedRender(arguments))
        return QStringLiteral("this process is a headless render (--stage / --reframe)");
    if (isBundledApp(runningBinary, installed))
        return std::nullopt;
    const QString running = QFileInfo(runningBinary).absoluteFilePath();
    return QStringLiteral("this process is not the installed app (it runs %1)")
        .arg(running.isEmpty() ? QStringLiteral("unbundled") : running);
}

std::optional<QString> updaterHold(const QStringList& arguments)
{
    return updaterHold(arguments, QCoreApplication::applicationFilePath(), installedBinary());
}

} // namespace AppRuntime

namespace LoginItemDefault
{

QString autostartFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart/com.norrix.kivo.desktop"));
}

std::optional<QByteArray> autostartEntry(const QString& binary)
{
    // Quoted as the camera's own entry is; a path with a line break or another control
    // character could add lines of its own to the entry, so it gets none.
    const std::optional<QString> quoted = CameraExtensionInstaller::quotedForDesktopEntry(binary);
    if (!quoted)
        return std::nullopt;
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kivo\n"
                          "Exec=%1\n"
                          "Icon=com.norrix.kivo\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(*quoted)
        .toUtf8();
}

namespace
{

bool programThere(const QString& binary)
{
    const QFileInfo program(binary);
    return program.isFile() && program.isExecutable();
}

// Writes the entry for `binary`; the reason when it could not be written.
std::optional<QString> writeEntry(const QString& path, const QString& binary)
{
    const std::optional<QByteArray> entry = autostartEntry(binary);
    if (!entry)
        return QStringLiteral("the program's path is not a full path free of control characters, so it cannot stand "
                              "in a login entry");
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("the folder %1 could not be made").arg(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*entry) < 0 || !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace

void applyOnce(bool freshInstall, platform::Defaults& defaults, const QString& binary)
{
    const bool applied = defaults.boolValue(kAppliedKey).value_or(false);
    defaults.set(kAppliedKey, true);
    const QString path = autostartFile();
    if (!freshInstall || applied || QFileInfo::exists(path))
        return;
    const std::optional<QString> error = writeEntry(path, binary);
    if (!error)
        platform::log::write(QStringLiteral(
            "Kivo: added Kivo to your login items (Settings › General › Open Kivo when you log in turns it off)."));
    else
        platform::log::write(QStringLiteral("Kivo: could not add Kivo to your login items (") + *error
            + QStringLiteral("); Settings › General shows it off, and your desktop's Settings can add it to "
                             "the apps that start at login by hand."));
}

bool isEnabled()
{
    QFile file(autostartFile());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An entry the desktop skips (hidden, or switched off in GNOME's list) opens nothing.
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false")
            return false;
    }
    return true;
}

std::optional<QString> setEnabled(bool on, const QString& binary)
{
    const QString path = autostartFile();
    if (!on) {
        QFile file(path);
        if (!file.exists() || file.remove())
            return std::nullopt;
        return file.errorString();
    }
    // A person's own entry is never written over, even one that is switched off.
    if (QFileInfo::exists(path))
        return isEnabled()
            ? std::nullopt
            : std::optional<QString>(QStringLiteral("an entry of your own at %1 is switched off").arg(path));
    // An entry for a program that is not there opens nothing at login.
    if (autostartEntry(binary) && !programThere(binary))
        return std::nullopt;
    return writeEntry(path, binary);
}

Surfaces::LoginItems items(const QString& binary)
{
    Surfaces::LoginItems made;
    made.status = [binary] {
        if (!programThere(binary))
            return Surfaces::LoginStatus::notFound;
        return isEnabled() ? Surfaces::LoginStatus::enabled : Surfaces::LoginStatus::notRegistered;
    };
    made.change = [binary](bool on) { return setEnabled(on, binary); };
    return made;
}

} // namespace LoginItemDefault
