#pragma once

#include "live/LiveClock.h"
#include "live/LiveFormat.h"
#include "live/LiveFramePool.h"
#include "live/LiveFrameSink.h"
#include "live/values/LiveFrameBox.h"
#include "stage/StageMoment.h"
#include "stage/StageRenderer.h"

#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace platform::tasks
{
class SerialQueue;
}

// The real-time render loop of Go live: on every clock tick it takes the newest screen
// picture, asks the moment source for the stage moment, draws the dressed picture into
// a pooled buffer and hands the frame to each sink in turn. It never waits for a sink
// or for the pool: a tick that gets no buffer makes no frame, and the loss is counted.
//
// start(), stop() and setRate() are called from one owning thread (the main thread);
// every tick and every sink's consume() and close() run on the render queue.
class LivePipeline
{
public:
    // What one run draws.
    struct SceneBundle {
        std::shared_ptr<StageRenderer> renderer;
        // Mutated by every tick, on the render queue only.
        std::shared_ptr<StageMomentSource> momentSource;
        // Composited over every rendered picture when present.
        std::optional<QImage> overlay;
        // Each tick reads the screen box for the source picture.
        bool usesScreen = true;
    };

    struct Stats {
        uint64_t framesDelivered = 0;
        LiveBackpressure backpressure;
        // The sink that held the most buffers the last time the pool ran dry.
        std::optional<QString> poolHog;

        friend bool operator==(const Stats&, const Stats&) = default;
    };

    struct SinkHealth {
        QString name;
        LiveSinkHealth health;

        friend bool operator==(const SinkHealth&, const SinkHealth&) = default;
    };

    explicit LivePipeline(LiveFormat format = LiveFormat::standard(),
        std::shared_ptr<LiveClock> clock = std::make_shared<HostLiveClock>());
    ~LivePipeline(); // stops

    LivePipeline(const LivePipeline&) = delete;
    LivePipeline& operator=(const LivePipeline&) = delete;

    // The box the screen capture fills; handed to the capture as its tap.
    const std::shared_ptr<LiveFrameBox>& screenBox() const { return screenBox_; }
    const LiveFormat& format() const { return format_; }
    LiveClock& clock() { return *clock_; }
    platform::tasks::SerialQueue& queue() { return *queue_; }

    // Stops a run in progress, opens the sinks (one that fails is left out of this
    // run without a word) and starts the clock at the format's rate.
    void start(SceneBundle scene, std::vector<std::shared_ptr<LiveFrameSink>> sinks);
    // Closes every sink of the run once, drops the scene and the pool and clears the
    // screen box. A second stop does nothing.
    void stop();
    // A rate below 1 counts as 1; a change restarts the clock, from the next tick on.
    void setRate(int fps);

    bool isRunning() const;
    int currentFPS() const;
    // One entry per sink of the current run, in sink order; empty while stopped.
    std::vector<SinkHealth> sinkHealths() const;
    Stats stats() const;

private:
    void tick(platform::media::MediaTime time, double dt);
    LiveClock::TickHandler tickHandler();

    std::shared_ptr<LiveFrameBox> screenBox_;
    std::unique_ptr<platform::tasks::SerialQueue> queue_;
    std::shared_ptr<LiveClock> clock_;
    LiveFormat format_;

    // Changed only inside synchronous hand-overs to the render queue, issued by the
    // owning thread, so that thread may read `sinks_` at any time.
    std::optional<SceneBundle> scene_;
    std::vector<std::shared_ptr<LiveFrameSink>> sinks_;
    uint64_t sequence_ = 0;
    std::optional<platform::media::MediaTime> sessionStart_;
    std::unique_ptr<LiveFramePool> pool_;
    bool running_ = false;
    int currentFPS_ = 60;

    mutable std::mutex statsLock_;
    Stats statsStorage_;
};
