#pragma once

#include "platform/media/MediaTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace platform::tasks
{
class SerialQueue;
}

// The tick source that drives the live render.
class LiveClock
{
public:
    // Receives the tick's host time and the seconds since the previous tick.
    using TickHandler = std::function<void(platform::media::MediaTime time, double dt)>;

    virtual ~LiveClock() = default;

    // From now on `tick` runs on `queue` once per tick. Starting again replaces the
    // rate, the queue and the handler. The queue must outlive the run.
    virtual void start(int fps, platform::tasks::SerialQueue& queue, TickHandler tick) = 0;

    // No tick is delivered after it returns (a tick running on the queue at that moment
    // is waited for, unless stop() is called from that tick itself).
    virtual void stop() = 0;
};

// The application's clock: a strict timer on a timerfd with a nanosecond interval, so
// that ticks keep the cadence of a video stream instead of a millisecond timer's.
// Times are CLOCK_MONOTONIC, the clock that capture sources stamp their pictures with.
class HostLiveClock final : public LiveClock
{
public:
    HostLiveClock();
    ~HostLiveClock() override; // stops the clock

    HostLiveClock(const HostLiveClock&) = delete;
    HostLiveClock& operator=(const HostLiveClock&) = delete;

    // A rate below 1 counts as 1: at most one tick a second, never a division by zero.
    void start(int fps, platform::tasks::SerialQueue& queue, TickHandler tick) override;
    void stop() override;

    bool isRunning() const;
    // Host time in seconds of the previous tick; absent before the first tick of a run.
    std::optional<double> lastHostTime() const;

    // The host clock now, as a media time in nanoseconds and in seconds.
    static platform::media::MediaTime hostTime();
    static double hostSeconds();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// A clock that never ticks by itself; tests step it by hand.
class SteppedLiveClock final : public LiveClock
{
public:
    void start(int fps, platform::tasks::SerialQueue& queue, TickHandler tick) override;
    void stop() override;

    // Delivers one tick on the queue and waits until it has run: the time moves on by
    // `dt` (one interval without it) and the handler receives that dt. Answers false,
    // delivering nothing, while stopped.
    bool step();
    bool step(double dt);
    // Delivers `count` ticks of one interval each.
    void stepTimes(int count);

    bool isStarted() const { return static_cast<bool>(handler); }

    TickHandler handler;
    platform::tasks::SerialQueue* queue = nullptr;
    double interval = 1.0;
    int ticksDelivered = 0;
    // Seconds of the next tick's time; starts well away from zero like an uptime.
    double now = 1000.0;
};
