#pragma once

#include <QString>

namespace platform::devices
{

// A video capture device as discovery lists it: a camera (driven by uvcvideo) or a
// plugged-in device (a capture card, a phone-mirroring loopback).
struct CaptureDevice {
    enum class Kind { camera = 1, pluggedIn };

    QString uniqueID; // V4L2 bus info plus card name
    QString name; // the name shown to the person
    Kind kind = Kind::pluggedIn;
    QString path; // the device node, "/dev/video0"
    QString driver; // the kernel driver's name
    // No hardware behind it: the kernel's test-pattern generator (vivid).
    bool isVirtual = false;

    bool operator==(const CaptureDevice&) const = default;
};

// The unique id under which Kivo's own virtual camera appears; capture never lists it.
inline const QString kKivoCameraDeviceUID = QStringLiteral("com.norrix.kivo.camera.device");

} // namespace platform::devices
