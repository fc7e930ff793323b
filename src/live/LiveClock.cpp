#include "live/LiveClock.h"

#include "platform/tasks/SerialQueue.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

using platform::media::MediaTime;
using platform::tasks::SerialQueue;

namespace
{

constexpr int64_t nanosPerSecond = 1'000'000'000;

int64_t monotonicNanos()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * nanosPerSecond + now.tv_nsec;
}

} // namespace

// State shared between the clock, its timer thread and the tick jobs posted to the
// queue. Jobs hold it by shared pointer, so a clock released while jobs are queued
// leaves them nothing to call.
struct HostLiveClock::Shared {
    std::mutex mutex;
    std::condition_variable idle;

    // Every start and stop moves the run on; a job of an earlier run delivers nothing.
    uint64_t run = 0;
    bool running = false;
    // One tick job at most waits on the queue: firings that come while it waits are
    // merged into it, as a strict dispatch timer merges them, instead of piling up.
    bool jobPending = false;
    int delivering = 0;
    std::thread::id deliveringThread;

    std::shared_ptr<const TickHandler> handler;
    SerialQueue* queue = nullptr;
    double interval = 1.0;
    std::optional<double> lastHostTime;

    int timerFd = -1;
    int wakeFd = -1;
    std::thread timerThread;

    void deliver(uint64_t forRun)
    {
        std::shared_ptr<const TickHandler> tick;
        MediaTime time;
        double dt = 0;
        {
            std::lock_guard guard(mutex);
            if (forRun == run)
                jobPending = false;
            if (forRun != run || !running || !handler)
                return;
            const int64_t nanos = monotonicNanos();
            time = MediaTime(nanos, int32_t(nanosPerSecond));
            const double seconds = double(nanos) / double(nanosPerSecond);
            if (!lastHostTime || seconds <= *lastHostTime)
                dt = interval;
            else
                dt = seconds - *lastHostTime;
            lastHostTime = seconds;
            tick = handler;
            ++delivering;
            deliveringThread = std::this_thread::get_id();
        }
        (*tick)(time, dt);
        {
            std::lock_guard guard(mutex);
            --delivering;
        }
        idle.notify_all();
    }

    void fired(const std::shared_ptr<Shared>& self, uint64_t forRun)
    {
        std::lock_guard guard(mutex);
        if (forRun != run || !running || jobPending || !queue)
            return;
        jobPending = true;
        queue->post([self, forRun] { self->deliver(forRun); });
    }

    // The timer thread of one run: waits on the timerfd until woken to end.
    static void wait(std::shared_ptr<Shared> self, uint64_t forRun, int timerFd, int wakeFd)
    {
        pollfd fds[2] = { { timerFd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
        for (;;) {
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            if (fds[0].revents & POLLIN) {
                uint64_t expirations = 0;
                if (::read(timerFd, &expirations, sizeof expirations) == sizeof expirations && expirations > 0)
                    self->fired(self, forRun);
            }
        }
    }

    // Ends the timer thread and forgets the run; the caller holds no lock.
    void halt(std::unique_lock<std::mutex>& lock)
    {
        ++run;
        running = false;
        jobPending = false;
        lastHostTime.reset();
        std::thread thread = std::move(timerThread);
        const int timer = std::exchange(timerFd, -1);
        const int wake = std::exchange(wakeFd, -1);
        lock.unlock();
        if (wake >= 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const auto written = ::write(wake, &one, sizeof one);
        }
        if (thread.joinable())
            thread.join();
        if (timer >= 0)
            ::close(timer);
        if (wake >= 0)
            ::close(wake);
        lock.lock();
        // A tick running on the queue finishes before stop() returns, unless it is the
        // caller itself (a tick that stops or restarts its own clock).
        if (deliveringThread != std::this_thread::get_id())
            idle.wait(lock, [this] { return delivering == 0; });
    }
};

HostLiveClock::HostLiveClock()
    : shared_(std::make_shared<Shared>())
{
}

HostLiveClock::~HostLiveClock()
{
    stop();
}

void HostLiveClock::start(int fps, SerialQueue& queue, TickHandler tick)
{
    std::unique_lock lock(shared_->mutex);
    shared_->halt(lock);

    const int rate = std::max(fps, 1);
    const int64_t intervalNanos = nanosPerSecond / rate;
    shared_->interval = 1.0 / double(rate);
    shared_->handler = std::make_shared<const TickHandler>(std::move(tick));
    shared_->queue = &queue;

    const int timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (timer < 0 || wake < 0) {
        if (timer >= 0)
            ::close(timer);
        if (wake >= 0)
            ::close(wake);
        return;
    }
    itimerspec spec {};
    spec.it_interval.tv_sec = intervalNanos / nanosPerSecond;
    spec.it_interval.tv_nsec = intervalNanos % nanosPerSecond;
    spec.it_value = spec.it_interval; // the first deadline is one interval from now
    if (::timerfd_settime(timer, 0, &spec, nullptr) != 0) {
        ::close(timer);
        ::close(wake);
        return;
    }
    shared_->timerFd = timer;
    shared_->wakeFd = wake;
    shared_->running = true;
    const uint64_t run = ++shared_->run;
    shared_->timerThread = std::thread(&Shared::wait, shared_, run, timer, wake);
}

void HostLiveClock::stop()
{
    std::unique_lock lock(shared_->mutex);
    shared_->halt(lock);
    shared_->handler.reset();
    shared_->queue = nullptr;
}

bool HostLiveClock::isRunning() const
{
    std::lock_guard guard(shared_->mutex);
    return shared_->running;
}

std::optional<double> HostLiveClock::lastHostTime() const
{
    std::lock_guard guard(shared_->mutex);
    return shared_->lastHostTime;
}

MediaTime HostLiveClock::hostTime()
{
    return MediaTime(monotonicNanos(), int32_t(nanosPerSecond));
}

double HostLiveClock::hostSeconds()
{
    return double(monotonicNanos()) / double(nanosPerSecond);
}

void SteppedLiveClock::start(int fps, SerialQueue& onQueue, TickHandler tick)
{
    interval = 1.0 / double(std::max(fps, 1));
    queue = &onQueue;
    handler = std::move(tick);
}

void SteppedLiveClock::stop()
{
    handler = nullptr;
    queue = nullptr;
}

bool SteppedLiveClock::step()
{
    return step(interval);
}

bool SteppedLiveClock::step(double seconds)
{
    if (!handler || !queue)
        return false;
    now += seconds;
    const MediaTime time = MediaTime::fromSeconds(now, int32_t(nanosPerSecond));
    ++ticksDelivered;
    // A copy, so that a tick that stops the clock does not destroy the running handler.
    const TickHandler tick = handler;
    queue->sync([&] { tick(time, seconds); });
    return true;
}

void SteppedLiveClock::stepTimes(int count)
{
    for (int i = 0; i < count; ++i)
        step();
}
