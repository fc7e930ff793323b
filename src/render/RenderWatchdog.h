#pragma once

#include "platform/tasks/SerialQueue.h"

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// When a pump of an offline render last read a sample. Touched on the render queue,
// read on the watchdog queue. Measured on the monotonic clock, so that a machine that
// sleeps through a render does not wake up to a render called stalled.
class StallGauge
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static constexpr double kLimitSeconds = 60;

    explicit StallGauge(Clock clock = &std::chrono::steady_clock::now);

    void touch();
    double idleSeconds() const;
    double limit() const { return kLimitSeconds; }

private:
    Clock clock_;
    mutable std::mutex lock_;
    std::chrono::steady_clock::time_point lastActivity_;
};

// Lets exactly one of a render's ways of ending resume it: the fail step, the finish
// completion or the watchdog's tick. Safe from any thread.
class ResumeGate
{
public:
    // True for the first claim only.
    bool claim() { return shot_.fire(); }
    bool isClaimed() const { return shot_.hasFired(); }

private:
    platform::tasks::OneShot shot_;
};

// The stall timer of one render: every `period` on a thread of its own named after
// `label` ("kivo.staging.watchdog"), it reads the gauge; past the limit it claims the
// gate, stops ticking and calls `onStall` on that thread. Whichever completion step
// claims the gate cancels the timer.
class StallTimer
{
public:
    static constexpr std::chrono::milliseconds kPeriod { 10'000 };

    StallTimer(QString label, std::shared_ptr<StallGauge> gauge, std::shared_ptr<ResumeGate> gate,
        std::function<void()> onStall, std::chrono::milliseconds period = kPeriod);
    // Cancels and joins; never call from `onStall`.
    ~StallTimer();
    StallTimer(const StallTimer&) = delete;
    StallTimer& operator=(const StallTimer&) = delete;

    // The first tick comes one period after start.
    void start();
    // No tick runs after cancel returns, unless called from the tick itself.
    void cancel();

private:
    void run();

    QString label_;
    std::shared_ptr<StallGauge> gauge_;
    std::shared_ptr<ResumeGate> gate_;
    std::function<void()> onStall_;
    std::chrono::milliseconds period_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;
    std::thread thread_;
};
