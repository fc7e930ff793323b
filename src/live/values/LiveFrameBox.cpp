#include "live/values/LiveFrameBox.h"

void LiveFrameBox::put(const QImage& frame, double at)
{
    QImage released;
    {
        std::lock_guard guard(lock);
        if (buffer)
            released = std::move(*buffer);
        buffer = frame;
        arrivedAtUptime = at;
        hasEverReceived = true;
    }
    // The previous frame's pixels are freed here, outside the lock.
}

LiveFrameBox::Snapshot LiveFrameBox::snapshot() const
{
    std::lock_guard guard(lock);
    return { buffer, arrivedAtUptime, hasEverReceived };
}

void LiveFrameBox::clear()
{
    QImage released;
    {
        std::lock_guard guard(lock);
        if (buffer)
            released = std::move(*buffer);
        buffer.reset();
        arrivedAtUptime.reset();
        hasEverReceived = false;
    }
}
