#pragma once

#include "platform/devices/CaptureDevice.h"

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform::devices
{

// The picture a video source delivers.
struct VideoFormat {
    int width = 0;
    int height = 0;
    double framesPerSecond = 30;
    bool operator==(const VideoFormat&) const = default;
};

// Why a running source stopped on its own.
struct StreamEnd {
    enum class Kind {
        deviceGone = 1, // the device went away: unplugged
        failed, // the device or its driver reported an error
    };
    Kind kind = Kind::failed;
    QString detail; // what failed, for the log
};

// One opened video device. Frames arrive on the source's own thread as premultiplied
// ARGB32 images, each with the uptime (platform/tasks/Uptime.h) at which it was
// captured. One source feeds one consumer; whoever needs the frames twice (a movie
// and a preview) fans them out itself.
class VideoSource
{
public:
    using Delivery = std::function<void(const QImage& frame, double captureUptime)>;
    using Ended = std::function<void(const StreamEnd& end)>;

    virtual ~VideoSource() = default;
    virtual VideoFormat format() const = 0;
    virtual QString name() const = 0;
    // Starts delivering; a sentence when the device will not stream.
    virtual std::expected<void, QString> start(Delivery delivery) = 0;
    // Stops; when it returns no delivery runs or will run. Not from inside a delivery.
    virtual void stop() = 0;
    // Before start: `ended` is called once, on the source's thread, when the stream stops
    // on its own (the device failed or went away); no delivery follows it. Never after
    // a stop.
    void setEnded(Ended ended) { ended_ = std::move(ended); }

protected:
    Ended ended_;
};

// Where video devices come from: the machine's V4L2 devices, or a fake in tests.
// `changed` is emitted (on the provider's thread) when a device was plugged in or out.
class VideoDeviceProvider : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    // Every video-capture device, cameras and plugged-in devices alike, in the
    // system's order.
    virtual std::vector<CaptureDevice> devices() = 0;
    virtual std::expected<std::unique_ptr<VideoSource>, QString> open(const CaptureDevice& device) = 0;

signals:
    void changed();
};

namespace VideoDevices
{
// The provider capture uses: the V4L2 one unless a test put another in place.
std::shared_ptr<VideoDeviceProvider> current();
// Puts `provider` in place (null: back to V4L2). For tests.
void setCurrent(std::shared_ptr<VideoDeviceProvider> provider);
// A provider over /dev/video* with hot-plug through udev; made on first use.
std::shared_ptr<VideoDeviceProvider> v4l2();
// Opens one V4L2 device node as a source, as the V4L2 provider's `open` does.
std::expected<std::unique_ptr<VideoSource>, QString> openV4L2(const CaptureDevice& device);
} // namespace VideoDevices

// A stand-in for a camera or a plugged-in device where none can exist (tests): it
// lists the devices it is given and opens each as a source that draws numbered
// frames at the declared rate. Frame n is filled with `FakeVideoProvider::shade(n)`.
class FakeVideoProvider : public VideoDeviceProvider
{
    Q_OBJECT
public:
    explicit FakeVideoProvider(VideoFormat format = {}, QObject* parent = nullptr);
    ~FakeVideoProvider() override;

    // Replaces the list and emits `changed`, as a plug or unplug would.
    void setDevices(std::vector<CaptureDevice> devices);
    std::vector<CaptureDevice> devices() override;
    std::expected<std::unique_ptr<VideoSource>, QString> open(const CaptureDevice& device) override;

    // The colour frame `index` is filled with: every frame has its own, so a test can
    // tell which frame it reads back.
    static QRgb shade(int index);
    // How many frames every source opened so far delivered.
    int framesDelivered() const { return delivered_->load(); }
    // Sources opened from now on send their first frame only `seconds` after they
    // start, as a camera that takes its time to warm up.
    void setFirstFrameDelay(double seconds);
    // The capture time of the first frame of the source that last sent one.
    std::optional<double> lastFirstFrameUptime() const;

private:
    VideoFormat format_;
    std::mutex mutex_;
    std::vector<CaptureDevice> devices_;
    std::shared_ptr<std::atomic<int>> delivered_ = std::make_shared<std::atomic<int>>(0);
    double firstFrameDelay_ = 0; // guarded by mutex_
    std::shared_ptr<std::atomic<double>> firstFrameUptime_ = std::make_shared<std::atomic<double>>(0);
};

} // namespace platform::devices
