#include "capture/DeviceDiscovery.h"

#include <QMetaObject>

using platform::devices::CaptureDevice;

DeviceDiscovery& DeviceDiscovery::shared()
{
    static DeviceDiscovery* instance = new DeviceDiscovery(platform::devices::VideoDevices::current());
    return *instance;
}

DeviceDiscovery::DeviceDiscovery(std::shared_ptr<platform::devices::VideoDeviceProvider> provider, QObject* parent)
    : QObject(parent)
    , provider(std::move(provider))
{
    refresh();
    // A plug or unplug may be reported on another thread; the list changes on ours.
    connect(this->provider.get(), &platform::devices::VideoDeviceProvider::changed, this, &DeviceDiscovery::refresh,
        Qt::AutoConnection);
}

std::vector<CaptureDevice> DeviceDiscovery::currentExternalDevices(platform::devices::VideoDeviceProvider& provider)
{
    std::vector<CaptureDevice> found;
    for (CaptureDevice& device : provider.devices())
        if (device.kind == CaptureDevice::Kind::pluggedIn && !device.isVirtual
            && device.uniqueID != platform::devices::kKivoCameraDeviceUID)
            found.push_back(std::move(device));
    return found;
}

void DeviceDiscovery::refresh()
{
    std::vector<CaptureDevice> fresh = currentExternalDevices(*provider);
    const bool same = std::equal(fresh.begin(), fresh.end(), devices_.begin(), devices_.end(),
        [](const CaptureDevice& a, const CaptureDevice& b) { return a.uniqueID == b.uniqueID; });
    if (same)
        return;
    devices_ = std::move(fresh);
    emit devicesChanged();
}
