#pragma once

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

} // namespace platform::permissions
