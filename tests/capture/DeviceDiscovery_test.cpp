#include "capture/DeviceDiscovery.h"

#include <gtest/gtest.h>

using platform::devices::CaptureDevice;
using platform::devices::FakeVideoProvider;

namespace
{

CaptureDevice device(
    const QString& id, CaptureDevice::Kind kind = CaptureDevice::Kind::pluggedIn, bool isVirtual = false)
{
    return { id, id + " name", kind, "/dev/fake", "fake", isVirtual };
}

std::vector<QString> ids(const DeviceDiscovery& discovery)
{
    std::vector<QString> out;
    for (const auto& d : discovery.devices())
        out.push_back(d.uniqueID);
    return out;
}

} // namespace

TEST(DeviceDiscovery, FollowsPlugsAndUnplugsPublishingOnlyChanges)
{
    auto provider = std::make_shared<FakeVideoProvider>();
    provider->setDevices({ device("capture-card") });
    DeviceDiscovery discovery(provider);
    EXPECT_EQ(ids(discovery), (std::vector<QString> { "capture-card" }));
    int published = 0;
    QObject::connect(&discovery, &DeviceDiscovery::devicesChanged, [&] { ++published; });

    struct Step {
        const char* what;
        std::vector<CaptureDevice> plugged;
        std::vector<QString> listed;
        int published; // so far
    };
    const Step steps[] = {
        { "a phone loopback plugged in", { device("capture-card"), device("phone") }, { "capture-card", "phone" }, 1 },
        { "the same devices as new objects", { device("capture-card"), device("phone") }, { "capture-card", "phone" },
            1 },
        { "two devices swap places", { device("phone"), device("capture-card") }, { "phone", "capture-card" }, 2 },
        { "cameras, virtual devices and our own camera are left out",
            { device("phone"), device("capture-card"), device("webcam", CaptureDevice::Kind::camera),
                device("vivid", CaptureDevice::Kind::pluggedIn, true),
                device(platform::devices::kKivoCameraDeviceUID) },
            { "phone", "capture-card" }, 2 },
        { "the phone unplugged", { device("capture-card") }, { "capture-card" }, 3 },
        { "everything unplugged", {}, {}, 4 },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        provider->setDevices(step.plugged);
        EXPECT_EQ(ids(discovery), step.listed);
        EXPECT_EQ(published, step.published);
    }
}

TEST(DeviceDiscovery, TheMachineWithoutDevicesListsNone)
{
    // No V4L2 device exists here: the real path answers with an empty list.
    EXPECT_TRUE(DeviceDiscovery::shared().devices().empty());
}
