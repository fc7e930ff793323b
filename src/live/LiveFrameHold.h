#pragma once

#include "live/LiveFrame.h"
#include "live/LiveFrameSink.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

// The frames a sink keeps by reference until it passes them on (a queue toward a
// stream, the picture a preview shows). It keeps at most `limit` of them, the pool's
// size less two by default, so that a sink that stops passing frames on cannot dry the
// pipeline's pool: frames beyond the limit are refused and counted, and the sink keeps
// being offered frames, so its count of refusals in a row can tell that it stalled.
//
// Safe from any thread: the render queue keeps and the sink's own thread takes and
// clears, while anyone reads `held()` (an atomic count, never the queue itself).
class LiveFrameHold
{
public:
    explicit LiveFrameHold(int limit = liveSinkHoldLimit);

    // Keeps the frame, or refuses it when `limit` frames are held.
    bool keep(const LiveFrame& frame);
    // The oldest frame kept, which leaves the hold.
    std::optional<LiveFrame> take();
    // Lets go of every frame (when the sink closes).
    void clear();

    // Counts a frame that never reached the hold as refused (a frame the pipeline
    // could not make because this sink held the most of its buffers).
    void noteRefused();

    int held() const { return held_.load(std::memory_order_acquire); }
    int limit() const { return limit_; }
    // Refusals since the last frame kept, and since the hold was made.
    int refusedInARow() const { return refusedInARow_.load(std::memory_order_acquire); }
    int refusedTotal() const { return refusedTotal_.load(std::memory_order_acquire); }

private:
    const int limit_;
    mutable std::mutex lock_;
    std::deque<LiveFrame> frames_;
    std::atomic<int> held_ = 0;
    std::atomic<int> refusedInARow_ = 0;
    std::atomic<int> refusedTotal_ = 0;
};
