#pragma once

#include <QString>

namespace platform::devices
{

// A plugged-in video capture device (a capture card, a phone-mirroring
// loopback) as discovery lists it.
struct CaptureDevice {
    QString uniqueID; // V4L2 bus info plus card name
    QString name; // the name shown to the person
    bool operator==(const CaptureDevice&) const = default;
};

} // namespace platform::devices
