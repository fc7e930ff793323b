#include "capture/CameraCapture.h"

#include "capture/SampleBuffer.h"
#include "platform/defaults/Defaults.h"
#include "platform/files/Files.h"
#include "platform/log/Log.h"
#include "platform/tasks/Uptime.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

using platform::devices::CaptureDevice;
using platform::media::MediaTime;
using platform::media::MovieWriter;

namespace
{

const QString kCameraDeviceUIDKey = QStringLiteral("cameraDeviceUID");

} // namespace

CameraCapture::~CameraCapture()
{
    stop();
}

QString CameraCapture::cameraMovieURL(const QString& movieURL)
{
    return platform::files::sidecarPath(movieURL, QStringLiteral("camera.mov"));
}

std::vector<CaptureDevice> CameraCapture::availableCameras()
{
    std::vector<CaptureDevice> cameras;
    for (CaptureDevice& device : platform::devices::VideoDevices::current()->devices())
        if (device.kind == CaptureDevice::Kind::camera && device.uniqueID != platform::devices::kKivoCameraDeviceUID)
            cameras.push_back(std::move(device));
    return cameras;
}

std::optional<CaptureDevice> CameraCapture::bestPhysicalCamera()
{
    for (const CaptureDevice& device : availableCameras())
        if (!device.isVirtual)
            return device;
    return std::nullopt;
}

std::optional<CaptureDevice> CameraCapture::pickCamera(const platform::Defaults& defaults)
{
    if (const auto uid = preferredUID(defaults))
        for (const CaptureDevice& device : availableCameras())
            if (device.uniqueID == *uid)
                return device;
    return bestPhysicalCamera();
}

std::optional<QString> CameraCapture::preferredUID(const platform::Defaults& defaults)
{
    return defaults.stringValue(kCameraDeviceUIDKey);
}

void CameraCapture::setPreferredUID(const std::optional<QString>& uid, platform::Defaults& defaults)
{
    if (uid)
        defaults.set(kCameraDeviceUIDKey, *uid);
    else
        defaults.remove(kCameraDeviceUIDKey);
}

CameraCapture::AuthorizationStatus CameraCapture::requestAccessIfNeeded()
{
    return availableCameras().empty() ? AuthorizationStatus::denied : AuthorizationStatus::authorized;
}

bool CameraCapture::open()
{
    if (session)
        return false;
    const auto camera = pickCamera(platform::Defaults::standard());
    if (!camera)
        return false;
    auto opened = platform::devices::VideoDevices::current()->open(*camera);
    if (!opened) {
        platform::log::write(QStringLiteral("Kivo camera: ") + opened.error());
        return false;
    }
    session = std::move(*opened);
    deviceName_ = camera->name;
    return true;
}

bool CameraCapture::start(const QString& movieURL)
{
    if (!open())
        return false;
    const QString url = cameraMovieURL(movieURL);
    const platform::devices::VideoFormat format = session->format();
    MovieWriter::Settings settings;
    settings.path = url;
    // Never over a file that is already there: with unique movie names it cannot be
    // this recording's, so it is someone else's and stays.
    settings.origin = MovieWriter::FileOrigin::createExclusive;
    MovieWriter::VideoTrack video;
    video.width = format.width;
    video.height = format.height;
    video.framesPerSecond = std::clamp(int(std::lround(format.framesPerSecond)), 1, 240);
    video.averageBitRate = std::max<int64_t>(4LL * format.width * format.height, 2'000'000);
    settings.tracks.push_back(video);
    startUptime_ = platform::tasks::uptimeSeconds();
    auto writer = MovieWriter::start(settings);
    if (!writer) {
        if (QFileInfo::exists(url))
            platform::log::write(QStringLiteral("Kivo camera: ") + QFileInfo(url).fileName()
                + QStringLiteral(" already exists and was not made by this recording; it is kept and this kivo "
                                 "records no camera movie."));
        else
            platform::log::write(
                QStringLiteral("Kivo camera: the camera movie could not be written: ") + writer.error().message);
        session.reset();
        deviceName_.reset();
        return false;
    }
    {
        std::lock_guard guard(outputLock);
        output = std::move(*writer);
    }
    fileURL_ = url;
    auto started = session->start([this](const QImage& frame, double uptime) { onFrame(frame, uptime); });
    if (!started) {
        platform::log::write(QStringLiteral("Kivo camera: ") + started.error());
        std::unique_ptr<MovieWriter> unused;
        {
            std::lock_guard guard(outputLock);
            unused = std::move(output);
        }
        // The empty camera movie was made by this recording a moment ago.
        unused->cancel();
        unused.reset();
        QFile::remove(url);
        fileURL_.clear();
        session.reset();
        return false;
    }
    return true;
}

bool CameraCapture::startLive()
{
    if (!open())
        return false;
    auto started = session->start([this](const QImage& frame, double uptime) { onFrame(frame, uptime); });
    if (!started) {
        platform::log::write(QStringLiteral("Kivo camera: ") + started.error());
        session.reset();
        return false;
    }
    return true;
}

void CameraCapture::onFrame(const QImage& frame, double uptime)
{
    if (liveBox)
        liveBox->put(frame, platform::tasks::uptimeSeconds());
    std::lock_guard guard(outputLock);
    if (!output || paused)
        return;
    const MediaTime time = MediaTime::fromSeconds(uptime - pausedTotal, kUptimeTimescale);
    if (time.isValid())
        output->appendVideo(frame, time);
}

void CameraCapture::pause()
{
    std::lock_guard guard(outputLock);
    if (paused)
        return;
    paused = true;
    pausedAt = platform::tasks::uptimeSeconds();
}

void CameraCapture::resume()
{
    std::lock_guard guard(outputLock);
    if (!paused)
        return;
    paused = false;
    pausedTotal += platform::tasks::uptimeSeconds() - pausedAt;
}

void CameraCapture::stop()
{
    // The camera stops first, so no frame arrives while the movie is being closed.
    if (session)
        session->stop();
    std::unique_ptr<MovieWriter> finishing;
    {
        std::lock_guard guard(outputLock);
        finishing = std::move(output);
    }
    if (finishing) {
        if (finishing->statistics().videoFramesAccepted == 0)
            finishing->cancel();
        else if (auto finished = finishing->finish(); !finished)
            platform::log::write(
                QStringLiteral("Kivo camera: recording ended with error: ") + finished.error().message);
        const auto first = finishing->firstVideoTime();
        if (first && finishing->statistics().videoFramesEncoded > 0)
            firstFrameTime_ = first->seconds();
    }
    session.reset();
    fileURL_.clear();
}
