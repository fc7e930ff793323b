#include "platform/devices/VideoDevices.h"

#include "support/TestSupport.h"

#include <mutex>

using platform::devices::CaptureDevice;
using platform::devices::FakeVideoProvider;
using platform::devices::VideoDevices::v4l2;

// No V4L2 device exists on the build machines: the real layer says so cleanly.
TEST(VideoDevices, TheRealLayerReportsNoDeviceCleanly)
{
    for (const CaptureDevice& device : v4l2()->devices())
        EXPECT_TRUE(device.path.startsWith("/dev/video")) << device.path.toStdString();
    CaptureDevice gone { "usb-0000:00:14.0-1:USB Camera", "USB Camera", CaptureDevice::Kind::camera,
        kivo::test::freshFolder() + "/video9", "uvcvideo", false };
    auto opened = v4l2()->open(gone);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error(), "No device \"USB Camera\" is connected.");
}

TEST(VideoDevices, TheFakeSourceDeliversNumberedFramesAtItsRate)
{
    auto provider = std::make_shared<FakeVideoProvider>(platform::devices::VideoFormat { 64, 48, 50 });
    const CaptureDevice device { "fake", "Fake", CaptureDevice::Kind::pluggedIn, {}, "fake", false };
    EXPECT_FALSE(provider->open(device).has_value()); // not plugged in yet
    provider->setDevices({ device });
    auto source = provider->open(device);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ((*source)->format(), (platform::devices::VideoFormat { 64, 48, 50 }));
    std::mutex mutex;
    std::vector<std::pair<QRgb, double>> frames;
    ASSERT_TRUE((*source)->start([&](const QImage& frame, double at) {
        std::lock_guard lock(mutex);
        frames.emplace_back(frame.pixel(0, 0), at);
    }));
    ASSERT_TRUE(kivo::test::waitUntil([&] {
        std::lock_guard lock(mutex);
        return frames.size() >= 10;
    }));
    (*source)->stop();
    std::lock_guard lock(mutex);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].first, FakeVideoProvider::shade(int(i)));
        if (i > 0) {
            EXPECT_NEAR(frames[i].second - frames[i - 1].second, 0.02, 0.015);
        }
    }
    EXPECT_EQ(provider->framesDelivered(), int(frames.size()));
}
