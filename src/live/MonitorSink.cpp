#include "live/MonitorSink.h"

#include "platform/tasks/MainThread.h"

#include <limits>

std::shared_ptr<MonitorSink> MonitorSink::make()
{
    return std::shared_ptr<MonitorSink>(new MonitorSink());
}

QString MonitorSink::name() const
{
    return QStringLiteral("Monitor");
}

LiveSinkHealth MonitorSink::health() const
{
    std::lock_guard guard(lock);
    if (!opened)
        return LiveSinkHealth::idle();
    if (!latest)
        return LiveSinkHealth::opening();
    return LiveSinkHealth::running(gaps);
}

int MonitorSink::buffersHeld() const
{
    std::lock_guard guard(lock);
    const bool showsAnother = !shown.isNull() && (!latest || latest->pixelBuffer.constBits() != shown.constBits());
    return (latest ? 1 : 0) + (showsAnother ? 1 : 0);
}

std::expected<void, QString> MonitorSink::open(const LiveFormat&)
{
    std::lock_guard guard(lock);
    opened = true;
    latest.reset();
    lastSequence.reset();
    gaps = 0;
    return {};
}

void MonitorSink::consume(const LiveFrame& frame)
{
    std::optional<LiveFrame> released; // the previous frame lets go of its buffer outside the lock
    {
        std::lock_guard guard(lock);
        if (lastSequence && frame.sequence > *lastSequence + 1) {
            // Saturates: a counter that wraps would read as frames found again.
            const uint64_t skipped = frame.sequence - *lastSequence - 1;
            const uint64_t room = uint64_t(std::numeric_limits<int>::max() - gaps);
            gaps += int(std::min(skipped, room));
        }
        lastSequence = frame.sequence;
        released = std::exchange(latest, frame);
        if (publishPending || !onFrame)
            return;
        publishPending = true;
    }
    publish();
}

void MonitorSink::publish()
{
    // The block shows the newest frame when it runs, not the one that queued it, so a
    // busy main thread skips frames instead of piling up hand-overs.
    platform::tasks::onMainThread([weak = weak_from_this()] {
        const std::shared_ptr<MonitorSink> sink = weak.lock();
        if (!sink)
            return;
        QImage image;
        FrameHandler handler;
        {
            std::lock_guard guard(sink->lock);
            sink->publishPending = false;
            if (sink->latest)
                image = sink->latest->pixelBuffer;
            handler = sink->onFrame;
            if (handler && !image.isNull())
                sink->shown = image;
        }
        if (handler && !image.isNull())
            handler(image);
    });
}

void MonitorSink::close()
{
    std::optional<LiveFrame> released;
    QImage wasShown;
    std::lock_guard guard(lock);
    opened = false;
    released = std::exchange(latest, std::nullopt);
    wasShown = std::exchange(shown, QImage());
    lastSequence.reset();
}

void MonitorSink::setOnFrame(FrameHandler handler)
{
    QImage wasShown; // let go of outside the lock
    std::lock_guard guard(lock);
    onFrame = std::move(handler);
    if (!onFrame)
        wasShown = std::exchange(shown, QImage());
}
