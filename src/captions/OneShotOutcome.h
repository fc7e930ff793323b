#pragma once

#include "captions/CaptionFailure.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The record that makes a pass one-shot when its work, its timer and the caller's
// cancellation may all try to end it at once, from any threads. The first outcome
// wins; later ones are dropped. The lock is held only while fields are read or
// swapped, never while work is cancelled or the caller is resumed.
template <class T> class OneShotOutcome
{
public:
    using Outcome = CaptionOutcome<T>;
    using Continuation = std::shared_ptr<std::promise<Outcome>>;
    using Cancel = std::function<void()>;

    // Hands over the suspended caller; an outcome that came first resumes it at once.
    void arm(Continuation continuation)
    {
        std::unique_lock guard(lock_);
        if (!early_) {
            cont_ = std::move(continuation);
            return;
        }
        Outcome outcome = *early_;
        guard.unlock();
        continuation->set_value(std::move(outcome));
    }

    // Ends the pass with `outcome` unless it has ended: cancels all attached work
    // (the work that delivered it too), then resumes the caller.
    void finish(Outcome outcome)
    {
        std::unique_lock guard(lock_);
        if (done_)
            return;
        done_ = true;
        Continuation continuation = std::move(cont_);
        cont_.reset();
        std::vector<Cancel> handles = takeAll();
        if (!continuation)
            early_.emplace(outcome);
        guard.unlock();
        for (Cancel& cancel : handles) {
            if (cancel)
                cancel();
        }
        if (continuation)
            continuation->set_value(std::move(outcome));
    }

    bool isDone() const
    {
        std::lock_guard guard(lock_);
        return done_;
    }

protected:
    // Stores a handle in `slot` (replacing what was there), or cancels it at once when
    // the pass has already ended.
    void attach(Cancel& slot, Cancel cancel)
    {
        {
            std::lock_guard guard(lock_);
            if (!done_) {
                slot = std::move(cancel);
                return;
            }
        }
        if (cancel)
            cancel();
    }
    // The same for a list of handles.
    void attach(std::vector<Cancel>& slot, std::vector<Cancel> handles)
    {
        {
            std::lock_guard guard(lock_);
            if (!done_) {
                slot = std::move(handles);
                return;
            }
        }
        for (Cancel& cancel : handles) {
            if (cancel)
                cancel();
        }
    }
    // Takes every handle out, leaving none; called under the lock.
    virtual std::vector<Cancel> takeAll() = 0;

    mutable std::mutex lock_;

private:
    Continuation cont_;
    std::optional<Outcome> early_;
    bool done_ = false;
};
