#include "app/AppRuntime.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "render/StageCLI.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace AppRuntime
{

QString installedBinary() { return QStringLiteral(KIVO_INSTALLED_BINARY); }

bool isBundledApp(const QString& runningBinary, const QString& installed)
{
    const QString running = QFileInfo(runningBinary).canonicalFilePath();
    return !running.isEmpty() && running == QFileInfo(installed).canonicalFilePath();
}

bool isBundledApp() { return isBundledApp(QCoreApplication::applicationFilePath(), installedBinary()); }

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

QByteArray autostartEntry(const QString& binary)
{
    // Exec's quoting: inside double quotes a quote, backquote or dollar takes a
    // backslash, a backslash is doubled, and the file's own escaping doubles every
    // backslash again; a percent sign is doubled (field codes).
    QString quoted;
    for (const QChar c : binary) {
        if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Kivo\n"
                          "Exec=\"%1\"\n"
                          "Icon=com.norrix.kivo\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(quoted)
        .toUtf8();
}

void applyOnce(bool freshInstall, platform::Defaults& defaults, const QString& binary)
{
    const bool applied = defaults.boolValue(kAppliedKey).value_or(false);
    defaults.set(kAppliedKey, true);
    const QString path = autostartFile();
    if (!freshInstall || applied || QFileInfo::exists(path))
        return;
    QString error;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        error = QStringLiteral("the folder %1 could not be made").arg(QFileInfo(path).absolutePath());
    } else {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(autostartEntry(binary)) < 0 || !file.commit())
            error = file.errorString();
    }
    if (error.isEmpty())
        platform::log::write(QStringLiteral(
            "Kivo: added Kivo to your login items (Settings › General › Open Kivo when you log in turns it off)."));
    else
        platform::log::write(QStringLiteral("Kivo: could not add Kivo to your login items (") + error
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
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return QStringLiteral("the folder %1 could not be made").arg(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(autostartEntry(binary)) < 0 || !file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace LoginItemDefault
