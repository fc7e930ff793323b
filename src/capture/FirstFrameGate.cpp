#include "capture/FirstFrameGate.h"

#include <QPromise>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

struct FirstFrameGate::State {
    // Touched only on the gate's queue.
    std::function<void(std::optional<QSize>)> claim;
    int generation = 0;

    void answer(std::optional<QSize> size)
    {
        // Cleared before it is called, so no second answer can reach the same wait.
        auto pending = std::move(claim);
        claim = nullptr;
        if (pending)
            pending(size);
    }
};

// Runs jobs at their time on one thread; jobs still waiting when it is destroyed
// are dropped.
class FirstFrameGate::Timer
{
public:
    Timer()
        : thread([this] { run(); })
    {
    }
    ~Timer()
    {
        {
            std::lock_guard guard(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }

    void schedule(double seconds, std::function<void()> job)
    {
        const auto due = std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(std::max(seconds, 0.0)));
        {
            std::lock_guard guard(mutex);
            jobs.emplace(due, std::move(job));
        }
        wake.notify_all();
    }

private:
    void run()
    {
        std::unique_lock guard(mutex);
        while (!stopping) {
            if (jobs.empty()) {
                wake.wait(guard);
                continue;
            }
            const auto due = jobs.begin()->first;
            if (std::chrono::steady_clock::now() < due) {
                wake.wait_until(guard, due);
                continue;
            }
            auto job = std::move(jobs.begin()->second);
            jobs.erase(jobs.begin());
            guard.unlock();
            job();
            guard.lock();
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> jobs;
    bool stopping = false;
    std::thread thread;
};

FirstFrameGate::FirstFrameGate(platform::tasks::SerialQueue& queue, Scheduler scheduler)
    : queue(queue)
    , state(std::make_shared<State>())
    , after(std::move(scheduler))
{
    if (!after) {
        timer = std::make_unique<Timer>();
        after = [timer = timer.get()](
                    double seconds, std::function<void()> job) { timer->schedule(seconds, std::move(job)); };
    }
}

FirstFrameGate::~FirstFrameGate()
{
    // The queue first: a wait posted a moment ago still schedules its time limit on
    // the timer, which must then still be there. A time limit that fires after this
    // finds its wait answered and does nothing: it holds the state, not the gate.
    auto pending = state;
    queue.sync([pending] { pending->answer(std::nullopt); });
    timer.reset();
}

QFuture<std::optional<QSize>> FirstFrameGate::wait(double timeout)
{
    auto promise = std::make_shared<QPromise<std::optional<QSize>>>();
    QFuture<std::optional<QSize>> future = promise->future();
    promise->start();
    auto shared = state;
    auto& target = queue;
    auto schedule = after;
    queue.post([shared, promise, timeout, &target, schedule] {
        shared->answer(std::nullopt);
        const int number = ++shared->generation;
        shared->claim = [promise](std::optional<QSize> size) {
            promise->addResult(size);
            promise->finish();
        };
        schedule(timeout, [shared, number, &target] {
            target.post([shared, number] {
                if (shared->generation == number && shared->claim)
                    shared->answer(std::nullopt);
            });
        });
    });
    return future;
}

bool FirstFrameGate::offer(const VideoSampleBuffer& sampleBuffer)
{
    if (!state->claim)
        return false;
    if (sampleBuffer.image.isNull())
        return false;
    state->answer(sampleBuffer.image.size());
    return true;
}

void FirstFrameGate::cancel()
{
    auto shared = state;
    queue.post([shared] { shared->answer(std::nullopt); });
}
