#pragma once

#include <QImage>

#include <mutex>
#include <optional>

// The box into which a capture source drops its newest frame for the live pipeline.
// Only the newest frame is kept; the live render takes it when it draws. Safe from
// any thread: the lock is held only around copies of the shared image.
class LiveFrameBox
{
public:
    struct Snapshot {
        std::optional<QImage> buffer; // the newest frame
        std::optional<double> arrivedAtUptime; // seconds since boot when it arrived
        bool hasEverReceived = false;
    };

    // Replaces the frame (the old one is released), notes its arrival time and that
    // the box has received a frame. Never fails; never blocks beyond the lock.
    void put(const QImage& buffer, double at);

    // Drops the frame and its time; the box reads as never having received one.
    void clear();

    Snapshot snapshot() const;

private:
    mutable std::mutex lock;
    std::optional<QImage> buffer;
    std::optional<double> arrivedAtUptime;
    bool hasEverReceived = false;
};
