#include "capture/CameraCapture.h"

#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/media/MovieReader.h"
#include "support/TestSupport.h"

#include <QFile>

#include <thread>

using platform::devices::CaptureDevice;
using platform::devices::FakeVideoProvider;

namespace
{

CaptureDevice device(const QString& id, CaptureDevice::Kind kind, bool isVirtual = false)
{
    return { id, id + " name", kind, "/dev/fake", "fake", isVirtual };
}

// Puts a fake camera provider in place for one test.
class FakeCameras
{
public:
    explicit FakeCameras(std::vector<CaptureDevice> devices, platform::devices::VideoFormat format = { 160, 120, 30 })
        : provider(std::make_shared<FakeVideoProvider>(format))
    {
        provider->setDevices(std::move(devices));
        platform::devices::VideoDevices::setCurrent(provider);
        CameraCapture::setPreferredUID(std::nullopt, platform::Defaults::standard());
    }
    ~FakeCameras() { platform::devices::VideoDevices::setCurrent(nullptr); }

    std::shared_ptr<FakeVideoProvider> provider;
};

// The frame number a fake frame carries, from its colour.
int shadeIndex(const QImage& image)
{
    const QRgb seen = image.pixel(image.width() / 2, image.height() / 2);
    int best = -1, bestDistance = 1 << 30;
    for (int i = 0; i < 64; ++i) {
        const QRgb c = FakeVideoProvider::shade(i);
        const int d
            = std::abs(qRed(c) - qRed(seen)) + std::abs(qGreen(c) - qGreen(seen)) + std::abs(qBlue(c) - qBlue(seen));
        if (d < bestDistance)
            best = i, bestDistance = d;
    }
    return best;
}

} // namespace

TEST(CameraCapture, ThePickedCameraOrTheFirstPhysicalOne)
{
    FakeCameras fake({
        device(platform::devices::kKivoCameraDeviceUID, CaptureDevice::Kind::camera),
        device("virtual", CaptureDevice::Kind::camera, true),
        device("capture-card", CaptureDevice::Kind::pluggedIn),
        device("usb-webcam", CaptureDevice::Kind::camera),
        device("second-webcam", CaptureDevice::Kind::camera),
    });
    std::vector<QString> ids;
    for (const auto& camera : CameraCapture::availableCameras())
        ids.push_back(camera.uniqueID);
    EXPECT_EQ(ids, (std::vector<QString> { "virtual", "usb-webcam", "second-webcam" }));
    EXPECT_EQ(CameraCapture::bestPhysicalCamera()->uniqueID, "usb-webcam");

    struct Case {
        std::optional<QString> stored;
        QString picked;
    };
    const Case cases[] = {
        { std::nullopt, "usb-webcam" },
        { QStringLiteral("second-webcam"), "second-webcam" },
        { platform::devices::kKivoCameraDeviceUID, "usb-webcam" }, // never our own camera
        { QStringLiteral("unplugged"), "usb-webcam" },
    };
    for (const Case& c : cases) {
        CameraCapture::setPreferredUID(c.stored, platform::Defaults::standard());
        EXPECT_EQ(CameraCapture::preferredUID(platform::Defaults::standard()), c.stored);
        EXPECT_EQ(CameraCapture::pickCamera(platform::Defaults::standard())->uniqueID, c.picked);
    }

    FakeCameras none({ device("virtual", CaptureDevice::Kind::camera, true) });
    EXPECT_FALSE(CameraCapture::bestPhysicalCamera());
    CameraCapture camera;
    EXPECT_FALSE(camera.start(kivo::test::freshFolder() + "/Kivo a.mov"));
}

TEST(CameraCapture, WritesEveryFrameWithItsTimeAndFillsTheLiveBox)
{
    FakeCameras fake({ device("usb-webcam", CaptureDevice::Kind::camera) });
    const QString folder = kivo::test::freshFolder();
    const QString movie = folder + "/Kivo 2024-05-01 at 10.00.00.mov";
    auto box = std::make_shared<LiveFrameBox>();
    CameraCapture camera;
    camera.setLiveBox(box);
    ASSERT_TRUE(camera.start(movie));
    EXPECT_EQ(camera.fileURL(), folder + "/Kivo 2024-05-01 at 10.00.00.camera.mov");
    EXPECT_EQ(camera.deviceName(), "usb-webcam name");
    EXPECT_GT(camera.startUptime(), 0);
    const QString cameraMovie = camera.fileURL();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    camera.stop();
    EXPECT_TRUE(camera.fileURL().isEmpty());
    const int delivered = fake.provider->framesDelivered();
    ASSERT_GE(delivered, 15);

    // The live box saw every frame: it holds the last one.
    const auto snapshot = box->snapshot();
    EXPECT_TRUE(snapshot.hasEverReceived);
    ASSERT_TRUE(snapshot.buffer.has_value());
    EXPECT_EQ(shadeIndex(*snapshot.buffer), (delivered - 1) % 64);

    // The movie holds every frame in order, 1/30 s apart as they came.
    auto reader = platform::media::MovieReader::open(cameraMovie);
    ASSERT_TRUE(reader.has_value());
    std::vector<double> times;
    int index = 0;
    while (auto frame = (*reader)->nextVideoFrame()) {
        if (!frame->has_value())
            break;
        EXPECT_EQ(shadeIndex((*frame)->image), index % 64) << index;
        EXPECT_EQ((*frame)->image.size(), QSize(160, 120));
        times.push_back((*frame)->seconds);
        ++index;
    }
    EXPECT_EQ(index, delivered);
    for (size_t i = 1; i < times.size(); ++i)
        EXPECT_NEAR(times[i] - times[i - 1], 1.0 / 30, 0.012) << i;
}

TEST(CameraCapture, LiveOnlyWritesNoMovie)
{
    FakeCameras fake({ device("usb-webcam", CaptureDevice::Kind::camera) });
    auto box = std::make_shared<LiveFrameBox>();
    CameraCapture camera;
    camera.setLiveBox(box);
    ASSERT_TRUE(camera.startLive());
    ASSERT_TRUE(kivo::test::waitUntil([&] { return fake.provider->framesDelivered() >= 3; }));
    camera.stop();
    EXPECT_TRUE(box->snapshot().hasEverReceived);
    EXPECT_TRUE(camera.fileURL().isEmpty());
}

// A file already at the camera movie's name is not this recording's: it stays.
TEST(CameraCapture, NeverRemovesACameraMovieItDidNotMake)
{
    FakeCameras fake({ device("usb-webcam", CaptureDevice::Kind::camera) });
    const QString folder = kivo::test::freshFolder();
    kivo::test::put(folder + "/Kivo b.camera.mov", "someone else's movie");
    platform::log::Capture log;
    CameraCapture camera;
    EXPECT_FALSE(camera.start(folder + "/Kivo b.mov"));
    EXPECT_EQ(kivo::test::contents(folder + "/Kivo b.camera.mov"), "someone else's movie");
    EXPECT_TRUE(log.lines().contains("Kivo camera: Kivo b.camera.mov already exists and was not made by this "
                                     "recording; it is kept and this kivo records no camera movie."))
        << log.lines().join('\n').toStdString();
    camera.stop();
}

TEST(CameraCapture, PausedFramesAreLeftOutAndLaterOnesMovedBack)
{
    FakeCameras fake({ device("usb-webcam", CaptureDevice::Kind::camera) });
    const QString movie = kivo::test::freshFolder() + "/Kivo c.mov";
    CameraCapture camera;
    ASSERT_TRUE(camera.start(movie));
    const QString cameraMovie = camera.fileURL();
    // Measured rather than assumed: on a busy machine every sleep runs long.
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    const auto started = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto paused = Clock::now();
    camera.pause();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto resumed = Clock::now();
    camera.resume();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    camera.stop();
    const double pauseSeconds = seconds(resumed - paused);
    const double wholeSeconds = seconds(Clock::now() - started);
    auto reader = platform::media::MovieReader::open(cameraMovie);
    ASSERT_TRUE(reader.has_value());
    double previous = -1, largestStep = 0;
    int frames = 0;
    while (auto frame = (*reader)->nextVideoFrame()) {
        if (!frame->has_value())
            break;
        if (previous >= 0)
            largestStep = std::max(largestStep, (*frame)->seconds - previous);
        previous = (*frame)->seconds;
        ++frames;
    }
    EXPECT_LT(frames, fake.provider->framesDelivered() - 10); // the paused half second is not there
    // The pause leaves no hole, and the frames after it are moved back by it.
    EXPECT_LT(largestStep, pauseSeconds / 2);
    EXPECT_LT(previous, wholeSeconds - pauseSeconds / 2);
}
