#include "live/LiveFramePool.h"

#include <atomic>

LiveFramePool::LiveFramePool(QSize size, QImage::Format format, int limit)
    : size_(size)
    , format_(format)
    , limit_(limit)
{
    buffers_.reserve(size_t(std::max(limit, 0)));
}

QImage* LiveFramePool::take()
{
    for (QImage& buffer : buffers_) {
        if (buffer.isDetached()) {
            // The last holder may have let go on another thread: its reads of the
            // pixels come before they are written again.
            std::atomic_thread_fence(std::memory_order_acquire);
            return &buffer;
        }
    }
    if (int(buffers_.size()) >= limit_)
        return nullptr;
    QImage fresh(size_, format_);
    if (fresh.isNull())
        return nullptr;
    buffers_.push_back(std::move(fresh));
    return &buffers_.back();
}

int LiveFramePool::out() const
{
    int held = 0;
    for (const QImage& buffer : buffers_)
        held += buffer.isDetached() ? 0 : 1;
    return held;
}
