#include "platform/desktop/SoundSettings.h"

#include "platform/log/Log.h"

#include <QProcess>
#include <QStandardPaths>

namespace platform::desktop
{

std::optional<SettingsProgram> soundSettings()
{
    if (const QString path = QStandardPaths::findExecutable(QStringLiteral("pavucontrol")); !path.isEmpty())
        return SettingsProgram { path, {} };
    if (const QString path = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center")); !path.isEmpty())
        return SettingsProgram { path, { QStringLiteral("sound") } };
    return std::nullopt;
}

bool openSoundSettings()
{
    const auto settings = soundSettings();
    if (!settings)
        return false;
    QProcess process;
    process.setProgram(settings->program);
    process.setArguments(settings->arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    if (process.startDetached())
        return true;
    platform::log::write(QStringLiteral("Kivo: the sound settings (%1) did not start: %2")
                             .arg(settings->program, process.errorString()));
    return false;
}

} // namespace platform::desktop
