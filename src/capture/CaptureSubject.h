#pragma once

#include "platform/devices/CaptureDevice.h"
#include "platform/screen/ShareableWindow.h"

#include <QRectF>

#include <variant>

// What one recording records. Carries no identity beyond its payload.
class CaptureSubject
{
public:
    enum class Kind {
        window, // one window on its own, whatever covers it
        area, // a rectangle in root pixels, whatever displays it covers
        device, // a plugged-in capture device
        display, // the main display (or the first one when the main one cannot be recorded)
    };

    static CaptureSubject window(const platform::screen::ShareableWindow& window) { return CaptureSubject(window); }
    static CaptureSubject area(const QRectF& rect) { return CaptureSubject(rect); }
    static CaptureSubject device(const platform::devices::CaptureDevice& device) { return CaptureSubject(device); }
    static CaptureSubject display() { return CaptureSubject(Display {}); }

    Kind kind() const { return Kind(payload_.index()); }

    // The payload of the matching kind; null for another kind.
    const platform::screen::ShareableWindow* window() const
    {
        return std::get_if<platform::screen::ShareableWindow>(&payload_);
    }
    const QRectF* area() const { return std::get_if<QRectF>(&payload_); }
    const platform::devices::CaptureDevice* device() const
    {
        return std::get_if<platform::devices::CaptureDevice>(&payload_);
    }

private:
    struct Display {
    };
    // Alternatives in the order of Kind.
    using Payload = std::variant<platform::screen::ShareableWindow, QRectF, platform::devices::CaptureDevice, Display>;

    explicit CaptureSubject(Payload payload)
        : payload_(std::move(payload))
    {
    }

    Payload payload_;
};
