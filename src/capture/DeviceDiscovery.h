#pragma once

#include "platform/devices/VideoDevices.h"

#include <QObject>

#include <memory>
#include <vector>

// The app-wide list of plugged-in devices that can be recorded as a subject (capture
// cards, phone-mirroring loopbacks), kept current as devices are plugged in or out.
// Kivo's own virtual camera and every virtual device are never listed. Lives on the
// main thread.
class DeviceDiscovery : public QObject
{
    Q_OBJECT
public:
    static DeviceDiscovery& shared();

    // Watches `provider` (the machine's devices unless a test gives its own).
    explicit DeviceDiscovery(
        std::shared_ptr<platform::devices::VideoDeviceProvider> provider, QObject* parent = nullptr);

    const std::vector<platform::devices::CaptureDevice>& devices() const { return devices_; }

    // Re-reads the devices; publishes them only when their unique ids changed.
    void refresh();

    // The provider's devices that may be listed, in its order.
    static std::vector<platform::devices::CaptureDevice> currentExternalDevices(
        platform::devices::VideoDeviceProvider& provider);

signals:
    void devicesChanged();

private:
    std::shared_ptr<platform::devices::VideoDeviceProvider> provider;
    std::vector<platform::devices::CaptureDevice> devices_;
};
