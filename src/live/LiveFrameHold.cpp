#include "live/LiveFrameHold.h"

#include <algorithm>

LiveFrameHold::LiveFrameHold(int limit)
    : limit_(std::max(limit, 0))
{
}

bool LiveFrameHold::keep(const LiveFrame& frame)
{
    {
        std::lock_guard guard(lock_);
        if (int(frames_.size()) < limit_) {
            frames_.push_back(frame);
            held_.store(int(frames_.size()), std::memory_order_release);
            refusedInARow_.store(0, std::memory_order_release);
            return true;
        }
    }
    noteRefused();
    return false;
}

std::optional<LiveFrame> LiveFrameHold::take()
{
    std::lock_guard guard(lock_);
    if (frames_.empty())
        return std::nullopt;
    LiveFrame frame = std::move(frames_.front());
    frames_.pop_front();
    held_.store(int(frames_.size()), std::memory_order_release);
    return frame;
}

void LiveFrameHold::clear()
{
    std::deque<LiveFrame> released;
    {
        std::lock_guard guard(lock_);
        released.swap(frames_);
        held_.store(0, std::memory_order_release);
    }
    // The images are let go outside the lock.
}

void LiveFrameHold::noteRefused()
{
    refusedInARow_.fetch_add(1, std::memory_order_acq_rel);
    refusedTotal_.fetch_add(1, std::memory_order_acq_rel);
}
