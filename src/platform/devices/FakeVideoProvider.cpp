#include "platform/devices/VideoDevices.h"

#include "platform/tasks/Uptime.h"

#include <chrono>
#include <cmath>
#include <condition_variable>

namespace platform::devices
{

namespace
{

class FakeVideoSource : public VideoSource
{
public:
    FakeVideoSource(CaptureDevice device, VideoFormat format, std::shared_ptr<std::atomic<int>> delivered,
        double firstFrameDelay, std::shared_ptr<std::atomic<double>> firstFrameUptime)
        : device_(std::move(device))
        , format_(format)
        , delivered_(std::move(delivered))
        , firstFrameDelay_(firstFrameDelay)
        , firstFrameUptime_(std::move(firstFrameUptime))
    {
    }
    ~FakeVideoSource() override { stop(); }

    VideoFormat format() const override { return format_; }
    QString name() const override { return device_.name; }

    std::expected<void, QString> start(Delivery delivery) override
    {
        if (thread_.joinable())
            return std::unexpected(QStringLiteral("The device is already streaming."));
        stopping_ = false;
        thread_ = std::thread([this, delivery = std::move(delivery)] { run(delivery); });
        return {};
    }

    void stop() override
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

private:
    void run(const Delivery& delivery)
    {
        const double fps = format_.framesPerSecond > 0 ? format_.framesPerSecond : 30;
        const auto period = std::chrono::duration<double>(1.0 / fps);
        // A camera warming up: the first frame comes only after the delay.
        auto next = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(firstFrameDelay_));
        const double started = tasks::uptimeSeconds() + firstFrameDelay_;
        {
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return stopping_; }))
                return;
        }
        firstFrameUptime_->store(started);
        for (int index = 0;; ++index) {
            QImage frame(format_.width, format_.height, QImage::Format_ARGB32_Premultiplied);
            frame.fill(FakeVideoProvider::shade(index));
            // Stamped with when it was due, as a camera's driver stamps the moment of
            // capture, however late a busy machine hands it over.
            delivery(frame, started + double(index) / fps);
            delivered_->fetch_add(1);
            next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(period);
            std::unique_lock lock(mutex_);
            if (wake_.wait_until(lock, next, [this] { return stopping_; }))
                return;
        }
    }

    CaptureDevice device_;
    VideoFormat format_;
    std::shared_ptr<std::atomic<int>> delivered_;
    double firstFrameDelay_ = 0;
    std::shared_ptr<std::atomic<double>> firstFrameUptime_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace

FakeVideoProvider::FakeVideoProvider(VideoFormat format, QObject* parent)
    : VideoDeviceProvider(parent)
    , format_(format.width > 0 && format.height > 0 ? format : VideoFormat { 320, 240, format.framesPerSecond })
{
}

FakeVideoProvider::~FakeVideoProvider() = default;

void FakeVideoProvider::setDevices(std::vector<CaptureDevice> devices)
{
    {
        std::lock_guard lock(mutex_);
        devices_ = std::move(devices);
    }
    emit changed();
}

std::vector<CaptureDevice> FakeVideoProvider::devices()
{
    std::lock_guard lock(mutex_);
    return devices_;
}

std::expected<std::unique_ptr<VideoSource>, QString> FakeVideoProvider::open(const CaptureDevice& device)
{
    std::lock_guard lock(mutex_);
    for (const CaptureDevice& listed : devices_)
        if (listed.uniqueID == device.uniqueID)
            return std::make_unique<FakeVideoSource>(listed, format_, delivered_, firstFrameDelay_, firstFrameUptime_);
    return std::unexpected(QStringLiteral("The device \"%1\" is not connected.").arg(device.name));
}

void FakeVideoProvider::setFirstFrameDelay(double seconds)
{
    std::lock_guard lock(mutex_);
    firstFrameDelay_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}

std::optional<double> FakeVideoProvider::lastFirstFrameUptime() const
{
    const double at = firstFrameUptime_->load();
    return at > 0 ? std::optional<double>(at) : std::nullopt;
}

QRgb FakeVideoProvider::shade(int index)
{
    // Steps far enough apart to survive lossy encoding, cycling after 64 frames.
    const int step = index % 64;
    return qRgb(32 + (step % 4) * 60, 32 + ((step / 4) % 4) * 60, 32 + (step / 16) * 60);
}

} // namespace platform::devices
