#pragma once

#include "live/values/LiveFrameBox.h"
#include "platform/devices/VideoDevices.h"
#include "platform/media/MovieWriter.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace platform
{
class Defaults;
}

// Runs the camera for the camera bubble. During a recording it writes the camera
// movie beside the screen movie (the movie's name with "camera.mov" in place of its
// extension); for Go live it writes nothing and drops every frame into `liveBox`.
// Frames arrive on the camera's own thread; one object serves one recording or one
// live session.
class CameraCapture
{
public:
    enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

    CameraCapture() = default;
    ~CameraCapture(); // stops
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    // Set before starting; every frame is put into it.
    void setLiveBox(std::shared_ptr<LiveFrameBox> box) { liveBox = std::move(box); }

    // Starts the picked camera and writes the camera movie beside `movieURL`; false
    // when nothing was started. A file already at the camera movie's name is never
    // removed: the camera movie is then left out, with a log line.
    bool start(const QString& movieURL);
    // Starts the camera for the live pipeline only.
    bool startLive();
    // Finishes the camera movie if one is being written, then stops the camera.
    void stop();

    // The capture session pauses and resumes the camera movie with the recording:
    // frames while paused are left out and later ones are moved back by the pause.
    void pause();
    void resume();

    std::optional<QString> deviceName() const { return deviceName_; }
    // The camera movie being written; empty once stopped.
    const QString& fileURL() const { return fileURL_; }
    // The uptime when the camera movie was asked to start; 0 until then.
    double startUptime() const { return startUptime_; }
    // The camera movie's time zero once it was stopped: its first frame's capture
    // time on the uptime clock, pauses left out. None when no picture was written.
    std::optional<double> firstFrameTime() const { return firstFrameTime_; }

    // "Kivo 2024-05-01 at 10.00.00.mov" -> "Kivo 2024-05-01 at 10.00.00.camera.mov".
    static QString cameraMovieURL(const QString& movieURL);

    // Camera access: granted when a camera can be listed.
    static AuthorizationStatus requestAccessIfNeeded();
    // Every camera, in the system's order, without Kivo's own virtual camera.
    static std::vector<platform::devices::CaptureDevice> availableCameras();
    // The first camera that is not virtual.
    static std::optional<platform::devices::CaptureDevice> bestPhysicalCamera();
    // The camera stored under "cameraDeviceUID" when it is listed; else the best one.
    static std::optional<platform::devices::CaptureDevice> pickCamera(const platform::Defaults& defaults);
    static std::optional<QString> preferredUID(const platform::Defaults& defaults);
    static void setPreferredUID(const std::optional<QString>& uid, platform::Defaults& defaults);

private:
    bool open();
    void onFrame(const QImage& frame, double uptime);

    std::unique_ptr<platform::devices::VideoSource> session;
    std::shared_ptr<LiveFrameBox> liveBox;
    std::optional<QString> deviceName_;
    QString fileURL_;
    double startUptime_ = 0;
    std::optional<double> firstFrameTime_;

    std::mutex outputLock; // guards the output and the pause state between the camera thread and callers
    std::unique_ptr<platform::media::MovieWriter> output;
    bool paused = false;
    double pausedAt = 0;
    double pausedTotal = 0;
};
