#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform::tasks
{

// The cancellation of one piece of work, as its awaiting side sees it: cancel() may
// come from any thread, once or many times; handlers run once, on the thread that
// cancels, outside the lock. A handler installed after the cancel runs at once.
class Cancellation
{
public:
    void cancel();
    bool isCancelled() const;

    // Returns an id for remove(); the handler has already run when cancelled.
    int onCancel(std::function<void()> handler) const;
    void remove(int id) const;

    // Waits up to `seconds` (0 for NaN or less); true when the time passed, false
    // when cancelled first.
    bool sleep(double seconds) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable wake_;
    bool cancelled_ = false;
    mutable int nextId_ = 0;
    mutable std::map<int, std::function<void()>> handlers_;
};

// A piece of work on a thread of its own that nobody joins: it ends when its job
// returns. Its handle cancels it; the job watches the cancellation it is given.
class DetachedTask
{
public:
    static std::shared_ptr<Cancellation> start(std::function<void(const Cancellation&)> job);
};

} // namespace platform::tasks
