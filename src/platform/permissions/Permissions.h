#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace platform::permissions
{

// What Linux can tell about the access a recording needs. Nothing here asks the
// person: a "request" would answer with the same status.
enum class Status { notDetermined, denied, granted };

// Screen recording: the X display is reachable and offers MIT-SHM and Composite.
Status screenRecording();
// Input Monitoring: the X display offers XInput 2 raw events.
Status inputMonitoring();
// Microphone: the sound server is reachable and has an input.
Status microphone();
// Camera: denied only when video devices exist and none can be opened for reading;
// no device at all is not a refusal.
Status camera();

// Why screen recording is refused, for the sentence that tells the fix: the display
// could not be reached, or it lacks these extensions. Nothing when it is granted.
struct ScreenRefusal {
    QString display; // $DISPLAY as set, empty when unset
    bool unreachable = false;
    QStringList missingExtensions; // "MIT-SHM", "Composite", in that order
    bool operator==(const ScreenRefusal&) const = default;
};
std::optional<ScreenRefusal> screenRefusal();

// Why the camera is refused: the first video node this account may not read and the
// group that may (empty when the node's group is root's or unknown). Nothing when
// one node can be read or there is none.
struct CameraRefusal {
    QString node; // "/dev/video0"
    QString group; // "video"
    bool operator==(const CameraRefusal&) const = default;
};
std::optional<CameraRefusal> cameraRefusal();

} // namespace platform::permissions
