#pragma once

#include "platform/devices/VideoDevices.h"
#include "platform/player/FrameStream.h"
#include "platform/tasks/SerialQueue.h"

#include <QString>

#include <functional>
#include <memory>

namespace Surfaces
{

// One live preview before a recording: the camera's self-view, or the screen of a
// plugged-in device. It opens the device on the main thread and starts and stops its
// stream on a queue of its own ("kivo.selfview"), because both block; its pictures go
// into `stream`, which any number of frame items show. Main thread only, but for its
// queue.
class SelfViewSession
{
public:
    // Called on the main thread when the stream would not start (the device is busy
    // or went away between the open and the start).
    using Failed = std::function<void()>;

    // A session that is starting, or null (after a log line naming the device) when the
    // device cannot be opened. `failed` runs at most once, on the main thread, while the
    // session object is still alive.
    static std::unique_ptr<SelfViewSession> open(const platform::devices::CaptureDevice& device, Failed failed = {});

    ~SelfViewSession(); // waits for a queued start or stop; callers stop first
    SelfViewSession(const SelfViewSession&) = delete;
    SelfViewSession& operator=(const SelfViewSession&) = delete;

    // Asks the stream to stop; returns at once. A stop right after the open runs after
    // the start.
    void stop();

    const QString& deviceID() const { return deviceID_; }
    platform::player::FrameStream* stream() const;
    // The stream is running (started and not stopped); read on the main thread.
    bool isRunning() const;

    static inline const QString kQueueLabel = QStringLiteral("kivo.selfview");

private:
    struct Core;
    SelfViewSession() = default;

    QString deviceID_;
    std::shared_ptr<Core> core_;
    // Last, so it is drained and joined before the core goes.
    std::unique_ptr<platform::tasks::SerialQueue> queue_;
};

} // namespace Surfaces
