#include "platform/tasks/Cancellation.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace platform::tasks
{

void Cancellation::cancel()
{
    std::map<int, std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_)
            return;
        cancelled_ = true;
        handlers.swap(handlers_);
    }
    wake_.notify_all();
    for (auto& [id, handler] : handlers)
        handler();
}

bool Cancellation::isCancelled() const
{
    std::lock_guard lock(mutex_);
    return cancelled_;
}

int Cancellation::onCancel(std::function<void()> handler) const
{
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) {
            const int id = ++nextId_;
            handlers_.emplace(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

void Cancellation::remove(int id) const
{
    std::lock_guard lock(mutex_);
    handlers_.erase(id);
}

bool Cancellation::sleep(double seconds) const
{
    // Truncated to whole nanoseconds; anything not above 0 does not wait.
    const double clamped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, 1e9);
    const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(int64_t(clamped * 1e9));
    std::unique_lock lock(mutex_);
    return !wake_.wait_until(lock, until, [this] { return cancelled_; });
}

std::shared_ptr<Cancellation> DetachedTask::start(std::function<void(const Cancellation&)> job)
{
    auto cancellation = std::make_shared<Cancellation>();
    std::thread([cancellation, job = std::move(job)] { job(*cancellation); }).detach();
    return cancellation;
}

} // namespace platform::tasks
