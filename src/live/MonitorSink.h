#pragma once

#include "live/LiveFrameSink.h"

#include <QImage>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The sink behind the on-screen live preview: keeps the newest frame and hands it to
// the main thread for display, at most one hand-over waiting at a time, and counts the
// frames the pipeline failed to make from the gaps in their sequence numbers. The live
// session owns one for its whole life; hold it by shared pointer (a queued hand-over
// holds it weakly).
//
// consume() and close() run on the render queue, open() on the thread that starts the
// pipeline; health and buffersHeld may be read from any thread; the display handler
// runs on the main thread.
class MonitorSink : public LiveFrameSink, public std::enable_shared_from_this<MonitorSink>
{
public:
    // Receives the frame's image itself, not a copy: the pool leaves its buffer alone
    // while the handler (or a copy it keeps) holds it.
    using FrameHandler = std::function<void(const QImage&)>;

    static std::shared_ptr<MonitorSink> make();

    QString name() const override;
    LiveSinkHealth health() const override;
    // The newest frame it keeps, and the one on show when that is another buffer: the
    // preview holds the frame it shows until the next hand-over replaces it.
    int buffersHeld() const override;
    std::expected<void, QString> open(const LiveFormat& format) override;
    void consume(const LiveFrame& frame) override;
    void close() override;

    // Set by the live preview; none stops the hand-overs (the newest frame is still kept)
    // and lets go of the frame on show.
    void setOnFrame(FrameHandler handler);

private:
    MonitorSink() = default;
    void publish();

    mutable std::mutex lock; // guards every field below
    bool opened = false;
    std::optional<LiveFrame> latest;
    QImage shown; // the frame last handed to the preview, on show until the next hand-over
    std::optional<uint64_t> lastSequence;
    int gaps = 0;
    bool publishPending = false;
    FrameHandler onFrame;
};
