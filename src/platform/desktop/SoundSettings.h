#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform::desktop
{

// A settings program of the desktop, as it is started.
struct SettingsProgram {
    QString program; // its path, found on PATH
    QStringList arguments;
    bool operator==(const SettingsProgram&) const = default;
};

// The desktop's sound settings: PulseAudio's volume control, else GNOME's Settings on
// its Sound page; none when neither is installed. Only these fixed programs are looked
// for, by name, on PATH.
std::optional<SettingsProgram> soundSettings();

// Starts the sound settings as a process of their own; false when none are installed or
// they did not start (logged).
bool openSoundSettings();

} // namespace platform::desktop
