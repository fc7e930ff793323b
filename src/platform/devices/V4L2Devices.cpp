#include "platform/devices/VideoDevices.h"

#include "platform/log/Log.h"
#include "platform/tasks/Uptime.h"

#include <QDir>
#include <QSocketNotifier>

#include <libudev.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace platform::devices
{

namespace
{

// The largest picture taken from a device, so a driver's answer cannot make us
// allocate without bound.
constexpr uint32_t kMaxSide = 16384;
constexpr uint32_t kBufferCount = 4;

int xioctl(int fd, unsigned long request, void* argument)
{
    int result;
    do
        result = ioctl(fd, request, argument);
    while (result < 0 && errno == EINTR);
    return result;
}

QString text(const __u8* bytes, size_t size)
{
    return QString::fromUtf8(
        reinterpret_cast<const char*>(bytes), int(strnlen(reinterpret_cast<const char*>(bytes), size)));
}

std::optional<CaptureDevice> describe(const QString& path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    v4l2_capability caps {};
    const bool ok = xioctl(fd, VIDIOC_QUERYCAP, &caps) == 0;
    ::close(fd);
    if (!ok)
        return std::nullopt;
    const uint32_t capabilities = (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
    // Metadata and output nodes of the same device are left out.
    if (!(capabilities & V4L2_CAP_VIDEO_CAPTURE) || !(capabilities & V4L2_CAP_STREAMING))
        return std::nullopt;
    CaptureDevice device;
    device.name = text(caps.card, sizeof(caps.card));
    device.driver = text(caps.driver, sizeof(caps.driver));
    device.path = path;
    device.kind
        = device.driver == QLatin1String("uvcvideo") ? CaptureDevice::Kind::camera : CaptureDevice::Kind::pluggedIn;
    device.isVirtual = device.driver == QLatin1String("vivid");
    device.uniqueID = device.name == QLatin1String("Kivo Camera")
        ? kKivoCameraDeviceUID
        : text(caps.bus_info, sizeof(caps.bus_info)) + QLatin1Char(':') + device.name;
    return device;
}

uint8_t clamp8(int value)
{
    return uint8_t(std::clamp(value, 0, 255));
}

// BT.601 limited range, the usual form of a webcam's YUYV.
void yuyvToBgra(const uint8_t* in, int width, int height, int stride, QImage& out)
{
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = in + size_t(y) * size_t(stride);
        auto* dst = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = 0; x + 1 < width; x += 2) {
            const int y0 = row[x * 2] - 16, u = row[x * 2 + 1] - 128, y1 = row[x * 2 + 2] - 16,
                      v = row[x * 2 + 3] - 128;
            for (int k = 0; k < 2; ++k) {
                const int c = 298 * (k == 0 ? y0 : y1);
                dst[x + k] = qRgb(clamp8((c + 409 * v + 128) >> 8), clamp8((c - 100 * u - 208 * v + 128) >> 8),
                    clamp8((c + 516 * u + 128) >> 8));
            }
        }
    }
}

class V4L2Source : public VideoSource
{
public:
    V4L2Source(CaptureDevice device, int fd)
        : device_(std::move(device))
        , fd_(fd)
    {
    }
    ~V4L2Source() override
    {
        stop();
        for (auto& buffer : buffers_)
            if (buffer.start != MAP_FAILED)
                munmap(buffer.start, buffer.length);
        ::close(fd_);
    }

    std::expected<void, QString> configure()
    {
        v4l2_format format {};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_G_FMT, &format) < 0)
            return std::unexpected(
                QStringLiteral("The device \"%1\" does not say its picture format.").arg(device_.name));
        for (uint32_t wanted : { uint32_t(V4L2_PIX_FMT_YUYV), uint32_t(V4L2_PIX_FMT_MJPEG) }) {
            v4l2_format attempt = format;
            attempt.fmt.pix.pixelformat = wanted;
            if (xioctl(fd_, VIDIOC_S_FMT, &attempt) == 0 && attempt.fmt.pix.pixelformat == wanted) {
                format = attempt;
                break;
            }
        }
        pixelFormat_ = format.fmt.pix.pixelformat;
        const uint32_t width = format.fmt.pix.width, height = format.fmt.pix.height;
        if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide
            || (pixelFormat_ != V4L2_PIX_FMT_YUYV && pixelFormat_ != V4L2_PIX_FMT_MJPEG))
            return std::unexpected(
                QStringLiteral("The device \"%1\" sends a picture format Kivo does not read.").arg(device_.name));
        format_.width = int(width);
        format_.height = int(height);
        stride_ = std::max<uint32_t>(format.fmt.pix.bytesperline, width * 2);
        v4l2_streamparm parm {};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_G_PARM, &parm) == 0 && parm.parm.capture.timeperframe.numerator > 0)
            format_.framesPerSecond
                = double(parm.parm.capture.timeperframe.denominator) / double(parm.parm.capture.timeperframe.numerator);
        v4l2_requestbuffers request {};
        request.count = kBufferCount;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd_, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
            return std::unexpected(QStringLiteral("The device \"%1\" will not stream.").arg(device_.name));
        for (uint32_t i = 0; i < std::min(request.count, kBufferCount); ++i) {
            v4l2_buffer buffer {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd_, VIDIOC_QUERYBUF, &buffer) < 0)
                return std::unexpected(QStringLiteral("The device \"%1\" will not stream.").arg(device_.name));
            void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
            buffers_.push_back({ start, buffer.length });
            if (start == MAP_FAILED)
                return std::unexpected(QStringLiteral("The device \"%1\" will not stream.").arg(device_.name));
        }
        return {};
    }

    VideoFormat format() const override { return format_; }
    QString name() const override { return device_.name; }

    std::expected<void, QString> start(Delivery delivery) override
    {
        if (thread_.joinable())
            return std::unexpected(QStringLiteral("The device is already streaming."));
        for (uint32_t i = 0; i < buffers_.size(); ++i) {
            v4l2_buffer buffer {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = i;
            if (xioctl(fd_, VIDIOC_QBUF, &buffer) < 0)
                return std::unexpected(QStringLiteral("The device \"%1\" will not stream.").arg(device_.name));
        }
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd_, VIDIOC_STREAMON, &type) < 0)
            return std::unexpected(QStringLiteral("The device \"%1\" will not stream.").arg(device_.name));
        stopping_ = false;
        thread_ = std::thread([this, delivery = std::move(delivery)] { run(delivery); });
        return {};
    }

    void stop() override
    {
        stopping_ = true;
        if (thread_.joinable()) {
            thread_.join();
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd_, VIDIOC_STREAMOFF, &type);
        }
    }

private:
    void run(const Delivery& delivery)
    {
        while (!stopping_) {
            pollfd pfd { fd_, POLLIN, 0 };
            const int ready = poll(&pfd, 1, 100);
            if (ready < 0 && errno != EINTR)
                return end(errno, "waiting for a picture failed");
            if (ready <= 0)
                continue;
            if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
                // An unplugged device answers every request with ENODEV; one still
                // there answers, and its stream has failed.
                v4l2_capability caps {};
                return end(xioctl(fd_, VIDIOC_QUERYCAP, &caps) < 0 ? errno : 0,
                    (pfd.revents & POLLHUP) ? "the device hung up" : "the device reported an error");
            }
            v4l2_buffer buffer {};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            if (xioctl(fd_, VIDIOC_DQBUF, &buffer) < 0) {
                if (errno == EAGAIN)
                    continue;
                return end(errno, "a picture could not be taken from the device");
            }
            const bool monotonic = (buffer.flags & V4L2_BUF_FLAG_TIMESTAMP_MASK) == V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
            const double uptime = monotonic && (buffer.timestamp.tv_sec || buffer.timestamp.tv_usec)
                ? double(buffer.timestamp.tv_sec) + double(buffer.timestamp.tv_usec) * 1e-6
                : tasks::uptimeSeconds();
            if (buffer.index < buffers_.size()) {
                QImage frame = convert(buffers_[buffer.index], buffer.bytesused);
                if (!frame.isNull())
                    delivery(frame, uptime);
            }
            xioctl(fd_, VIDIOC_QBUF, &buffer);
        }
    }

    // The stream stopped on its own: says why, once, and hands it on unless a stop
    // is under way (the stop's own STREAMOFF can wake the poll).
    void end(int error, const char* what)
    {
        if (stopping_)
            return;
        const bool gone = error == ENODEV || error == ENXIO;
        const char* code = error ? strerrorname_np(error) : nullptr;
        const QString detail
            = QString::fromLatin1(what) + (code ? QStringLiteral(" (%1)").arg(QString::fromLatin1(code)) : QString());
        log::write(QStringLiteral("Kivo: the device \"%1\" stopped streaming: %2.").arg(device_.name, detail));
        if (ended_)
            ended_({ gone ? StreamEnd::Kind::deviceGone : StreamEnd::Kind::failed, detail });
    }

    struct Mapped {
        void* start = MAP_FAILED;
        size_t length = 0;
    };

    QImage convert(const Mapped& mapped, uint32_t bytesUsed) const
    {
        const size_t used = std::min<size_t>(bytesUsed, mapped.length);
        const auto* bytes = static_cast<const uint8_t*>(mapped.start);
        if (pixelFormat_ == V4L2_PIX_FMT_MJPEG) {
            QImage decoded;
            if (!decoded.loadFromData(bytes, int(std::min<size_t>(used, size_t(INT32_MAX))), "JPEG"))
                return {};
            return decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        }
        // A short buffer (a frame cut off) is not read past its end.
        if (used < size_t(stride_) * size_t(format_.height))
            return {};
        QImage frame(format_.width, format_.height, QImage::Format_ARGB32_Premultiplied);
        yuyvToBgra(bytes, format_.width, format_.height, int(stride_), frame);
        return frame;
    }

    CaptureDevice device_;
    int fd_;
    VideoFormat format_;
    uint32_t pixelFormat_ = 0;
    uint32_t stride_ = 0;
    std::vector<Mapped> buffers_;
    std::atomic<bool> stopping_ { false };
    std::thread thread_;
};

// The machine's devices, with plugs and unplugs reported through udev.
class V4L2Provider : public VideoDeviceProvider
{
public:
    V4L2Provider()
    {
        udev_ = udev_new();
        if (!udev_)
            return;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (!monitor_)
            return;
        udev_monitor_filter_add_match_subsystem_devtype(monitor_, "video4linux", nullptr);
        if (udev_monitor_enable_receiving(monitor_) < 0)
            return;
        notifier_ = new QSocketNotifier(udev_monitor_get_fd(monitor_), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            if (udev_device* event = udev_monitor_receive_device(monitor_)) {
                udev_device_unref(event);
                emit changed();
            }
        });
    }
    ~V4L2Provider() override
    {
        delete notifier_;
        if (monitor_)
            udev_monitor_unref(monitor_);
        if (udev_)
            udev_unref(udev_);
    }

    std::vector<CaptureDevice> devices() override
    {
        std::vector<CaptureDevice> found;
        const QDir dev(QStringLiteral("/dev"));
        QStringList names = dev.entryList({ QStringLiteral("video*") }, QDir::System | QDir::Files);
        // /dev/video2 before /dev/video10.
        std::sort(names.begin(), names.end(),
            [](const QString& a, const QString& b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
        for (const QString& name : names)
            if (auto device = describe(dev.filePath(name)))
                found.push_back(*device);
        return found;
    }

    std::expected<std::unique_ptr<VideoSource>, QString> open(const CaptureDevice& device) override
    {
        return VideoDevices::openV4L2(device);
    }

private:
    udev* udev_ = nullptr;
    udev_monitor* monitor_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
};

std::mutex& providerMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<VideoDeviceProvider>& installed()
{
    static std::shared_ptr<VideoDeviceProvider> provider;
    return provider;
}

} // namespace

namespace VideoDevices
{

std::shared_ptr<VideoDeviceProvider> v4l2()
{
    static std::shared_ptr<VideoDeviceProvider> provider = std::make_shared<V4L2Provider>();
    return provider;
}

std::expected<std::unique_ptr<VideoSource>, QString> openV4L2(const CaptureDevice& device)
{
    const int fd = ::open(device.path.toLocal8Bit().constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(QStringLiteral("No device \"%1\" is connected.").arg(device.name));
    auto source = std::make_unique<V4L2Source>(device, fd);
    if (auto configured = source->configure(); !configured)
        return std::unexpected(configured.error());
    return source;
}

std::shared_ptr<VideoDeviceProvider> current()
{
    {
        std::lock_guard lock(providerMutex());
        if (installed())
            return installed();
    }
    return v4l2();
}

void setCurrent(std::shared_ptr<VideoDeviceProvider> provider)
{
    std::lock_guard lock(providerMutex());
    installed() = std::move(provider);
}

} // namespace VideoDevices

} // namespace platform::devices
