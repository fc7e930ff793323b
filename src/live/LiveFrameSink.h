#pragma once

#include "live/LiveFormat.h"
#include "live/LiveFrame.h"

#include <QString>

#include <expected>

// The health of one frame sink, which the live session turns into its row's sentence.
class LiveSinkHealth
{
public:
    enum class Kind { running, degraded, failed, idle, opening };

    // Frames flow; `dropped` counts frames lost since the sink was opened.
    static LiveSinkHealth running(int dropped) { return { Kind::running, dropped, {} }; }
    // Frames flow with a problem, told in the sentence.
    static LiveSinkHealth degraded(QString sentence) { return { Kind::degraded, 0, std::move(sentence) }; }
    // Frames do not reach their destination; the sentence says why and how to fix it.
    static LiveSinkHealth failed(QString sentence) { return { Kind::failed, 0, std::move(sentence) }; }
    static LiveSinkHealth idle() { return { Kind::idle, 0, {} }; }
    static LiveSinkHealth opening() { return { Kind::opening, 0, {} }; }

    LiveSinkHealth() = default; // idle

    Kind kind() const { return kind_; }
    // The payload of running; 0 otherwise.
    int dropped() const { return dropped_; }
    // The payload of degraded and failed; empty otherwise.
    const QString& sentence() const { return sentence_; }

    bool isRunning() const { return kind_ == Kind::running; }
    bool isFailed() const { return kind_ == Kind::failed; }

    friend bool operator==(const LiveSinkHealth&, const LiveSinkHealth&) = default;

private:
    LiveSinkHealth(Kind kind, int dropped, QString sentence)
        : kind_(kind)
        , dropped_(dropped)
        , sentence_(std::move(sentence))
    {
    }

    Kind kind_ = Kind::idle;
    int dropped_ = 0;
    QString sentence_;
};

// Counters the live pipeline keeps since its last start.
struct LiveBackpressure {
    // A tick needed a screen picture and the screen box was empty.
    int sourceStarved = 0;
    // A tick took longer than one frame interval at the current rate.
    int renderOverran = 0;
    // The pool had no free buffer and could allocate no more.
    int poolExhausted = 0;
    // Sinks report refused frames through their own health; the pipeline leaves it 0.
    int sinkRefused = 0;

    friend bool operator==(const LiveBackpressure&, const LiveBackpressure&) = default;
};

// The live pipeline renders into a pool of at most this many buffers out at once. The
// monitor keeps at most two (the newest frame and the one on show) and the virtual
// camera copies every frame out, so no sink can dry the pool on its own.
inline constexpr int livePoolLimit = 6;

// A consumer of live frames (the monitor, the virtual camera). The live pipeline holds
// its sinks by shared pointer and calls them in this order: open() once per start on
// the starting thread, consume() once per produced frame on the render queue, close()
// once when it stops, on the render queue.
class LiveFrameSink
{
public:
    virtual ~LiveFrameSink() = default;

    // The title of the sink's row ("Monitor", "Virtual camera").
    virtual QString name() const = 0;

    // May be read from any thread at any time, also while frames flow.
    virtual LiveSinkHealth health() const = 0;

    // How many of the pipeline's buffers the sink still holds (images it kept).
    // Read on the render queue when the pool runs dry, and from any other thread: the
    // sink reads it under its own lock or keeps it as an atomic count.
    virtual int buffersHeld() const = 0;

    // Called once per pipeline start, before the first frame. A sink that answers an
    // error is left out of that run without any report.
    virtual std::expected<void, QString> open(const LiveFormat& format) = 0;

    // Called on the render queue in tick order; returns without waiting for anything
    // outside the sink.
    virtual void consume(const LiveFrame& frame) = 0;

    virtual void close() = 0;
};
