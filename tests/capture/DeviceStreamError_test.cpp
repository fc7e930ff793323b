// A plugged-in device whose stream fails while it is recorded, read by the real V4L2
// reader. No V4L2 device exists on the build machines, so this program plays the driver
// of a stand-in device node (a memory file): ioctl and poll on that node are answered
// here, every other call goes on to the C library.

#include "XScene.h"

#include "capture/CaptureSession.h"
#include "platform/devices/VideoDevices.h"

#include <dlfcn.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <deque>
#include <mutex>
#include <thread>

using kivo::test::kEventCeiling;
using namespace capture_test;
using platform::devices::CaptureDevice;

namespace
{

constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 48;
constexpr uint32_t kBytesPerLine = kWidth * 2; // YUYV
constexpr uint32_t kImageSize = kBytesPerLine * kHeight;
constexpr uint32_t kBuffers = 4;
constexpr off_t kBufferStride = 8192; // each buffer on its own pages
constexpr double kFramesPerSecond = 30;

enum class Trouble { none, pollError, hangUp, dequeueFails, unplugged };

// The stand-in driver: a memory file holds the buffers the reader maps.
class Driver
{
public:
    Driver()
    {
        file = memfd_create("kivo-stand-in-video", 0);
        EXPECT_GE(file, 0);
        EXPECT_EQ(ftruncate(file, kBufferStride * kBuffers), 0);
        struct stat st = {};
        fstat(file, &st);
        device = st.st_dev;
        inode = st.st_ino;
    }
    ~Driver() { ::close(file); }

    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(file); }
    bool owns(int fd) const
    {
        struct stat st = {};
        return fstat(fd, &st) == 0 && st.st_dev == device && st.st_ino == inode;
    }

    int control(unsigned long request, void* argument)
    {
        const Trouble now = trouble.load();
        switch (request) {
        case VIDIOC_QUERYCAP: {
            if (now == Trouble::unplugged)
                return fail(ENODEV);
            auto* caps = static_cast<v4l2_capability*>(argument);
            *caps = {};
            std::strcpy(reinterpret_cast<char*>(caps->driver), "stand-in");
            std::strcpy(reinterpret_cast<char*>(caps->card), "Stand-in");
            caps->capabilities = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
            return 0;
        }
        case VIDIOC_G_FMT:
        case VIDIOC_S_FMT: {
            auto* format = static_cast<v4l2_format*>(argument);
            format->fmt.pix.width = kWidth;
            format->fmt.pix.height = kHeight;
            format->fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV; // the only one it offers
            format->fmt.pix.bytesperline = kBytesPerLine;
            format->fmt.pix.sizeimage = kImageSize;
            return 0;
        }
        case VIDIOC_G_PARM: {
            auto* parm = static_cast<v4l2_streamparm*>(argument);
            parm->parm.capture.timeperframe = { 1, uint32_t(kFramesPerSecond) };
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* request = static_cast<v4l2_requestbuffers*>(argument);
            request->count = std::min(request->count, kBuffers);
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* buffer = static_cast<v4l2_buffer*>(argument);
            if (buffer->index >= kBuffers)
                return fail(EINVAL);
            buffer->length = kImageSize;
            buffer->m.offset = uint32_t(buffer->index * kBufferStride);
            return 0;
        }
        case VIDIOC_QBUF: {
            std::lock_guard guard(lock);
            queued.push_back(static_cast<v4l2_buffer*>(argument)->index);
            return 0;
        }
        case VIDIOC_STREAMON:
        case VIDIOC_STREAMOFF:
            return 0;
        case VIDIOC_DQBUF:
            if (now == Trouble::unplugged)
                return fail(ENODEV);
            if (now == Trouble::dequeueFails)
                return fail(EIO);
            return dequeue(*static_cast<v4l2_buffer*>(argument));
        default:
            return fail(ENOTTY);
        }
    }

    // What poll says of the node: always ready, or the trouble's events.
    short events() const
    {
        switch (trouble.load()) {
        case Trouble::pollError:
            return POLLERR;
        case Trouble::hangUp:
            return POLLHUP;
        case Trouble::unplugged:
            return POLLERR | POLLHUP;
        default:
            return POLLIN;
        }
    }

    std::atomic<Trouble> trouble { Trouble::none };

private:
    static int fail(int error)
    {
        errno = error;
        return -1;
    }

    // One mid-grey frame at the device's own pace.
    int dequeue(v4l2_buffer& buffer)
    {
        std::this_thread::sleep_for(std::chrono::microseconds(int(1e6 / kFramesPerSecond)));
        uint32_t index = 0;
        {
            std::lock_guard guard(lock);
            if (queued.empty())
                return fail(EAGAIN);
            index = queued.front();
            queued.pop_front();
        }
        const std::vector<uint8_t> grey(kImageSize, 128);
        if (pwrite(file, grey.data(), grey.size(), off_t(index) * kBufferStride) != ssize_t(grey.size()))
            return fail(EIO);
        timespec now {};
        clock_gettime(CLOCK_MONOTONIC, &now);
        buffer.index = index;
        buffer.bytesused = kImageSize;
        buffer.flags = V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
        buffer.timestamp = { now.tv_sec, now.tv_nsec / 1000 };
        return 0;
    }

    int file = -1;
    dev_t device = 0;
    ino_t inode = 0;
    std::mutex lock;
    std::deque<uint32_t> queued;
};

std::atomic<Driver*> driver { nullptr };

// Lists the stand-in device and opens it through the real V4L2 layer.
class StandInProvider : public platform::devices::VideoDeviceProvider
{
public:
    explicit StandInProvider(CaptureDevice device)
        : device(std::move(device))
    {
    }
    std::vector<CaptureDevice> devices() override { return { device }; }
    std::expected<std::unique_ptr<platform::devices::VideoSource>, QString> open(const CaptureDevice& d) override
    {
        return platform::devices::VideoDevices::openV4L2(d);
    }

private:
    CaptureDevice device;
};

} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) __THROW
{
    va_list list;
    va_start(list, request);
    void* argument = va_arg(list, void*);
    va_end(list);
    Driver* d = driver.load();
    if (d && _IOC_TYPE(request) == 'V' && d->owns(fd))
        return d->control(request, argument);
    static const auto next = reinterpret_cast<int (*)(int, unsigned long, ...)>(dlsym(RTLD_NEXT, "ioctl"));
    return next(fd, request, argument);
}

// The C library declares poll's array as written only, though poll reads every fd.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    Driver* d = driver.load();
    if (d && count == 1 && d->owns(fds[0].fd)) {
        fds[0].revents = d->events();
        return 1;
    }
    static const auto next = reinterpret_cast<int (*)(pollfd*, nfds_t, int)>(dlsym(RTLD_NEXT, "poll"));
    return next(fds, count, timeout);
}

TEST(DeviceStreamError, EndsTheRecordingEarlyAsAnUnplugDoes)
{
    setCaptureDefaults();
    const struct {
        const char* name;
        Trouble trouble;
        QString reason;
    } cases[] = {
        { "poll reports an error", Trouble::pollError, QStringLiteral("The device capture failed.") },
        { "poll reports a hang-up", Trouble::hangUp, QStringLiteral("The device capture failed.") },
        { "a dequeue fails", Trouble::dequeueFails, QStringLiteral("The device capture failed.") },
        { "the node answers that the device is gone", Trouble::unplugged, QStringLiteral("Stand-in was unplugged.") },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Driver stand;
        driver = &stand;
        const CaptureDevice device { QStringLiteral("stand-in:Stand-in"), QStringLiteral("Stand-in"),
            CaptureDevice::Kind::pluggedIn, stand.path(), QStringLiteral("stand-in"), false };
        platform::devices::VideoDevices::setCurrent(std::make_shared<StandInProvider>(device));
        const QString folder = kivo::test::freshFolder(QString::fromLatin1(c.name).replace(' ', '-'));

        auto session = CaptureSession::make();
        std::optional<KivoFailure> early;
        auto movie = session->start(CaptureSubject::device(device), folder, [&](const KivoFailure& f) { early = f; });
        ASSERT_TRUE(movie.has_value());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return session->appendedFrames() >= 10; }, kEventCeiling));
        stand.trouble = c.trouble;
        ASSERT_TRUE(kivo::test::waitUntil([&] { return early.has_value(); }, kEventCeiling));
        EXPECT_EQ(early->kind(), KivoFailure::Kind::captureStopped);
        EXPECT_EQ(early->reason(), c.reason);

        // The movie up to the failure is kept.
        const auto outcome = session->stop();
        ASSERT_EQ(outcome.kind(), CaptureSession::Outcome::Kind::endedEarly);
        EXPECT_EQ(outcome.failure(), early);
        const auto frames = readFrames(*movie);
        EXPECT_GE(frames.size(), 10u);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().image.size(), QSize(kWidth, kHeight));
        EXPECT_TRUE(near(frames.back().image.pixel(kWidth / 2, kHeight / 2), QColor(130, 130, 130)));

        platform::devices::VideoDevices::setCurrent(nullptr);
        driver = nullptr;
    }
}
