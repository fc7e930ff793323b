#pragma once

#include <QImage>
#include <QMutex>
#include <QObject>

namespace platform::player
{

// The newest picture of one stream of pictures (a player, a camera, a monitor), shared by
// every frame item that shows it: each publish swaps one CPU image in, and every item
// uploads that same image once per render of its window, never a copy of its own.
//
// Threads: publish() from any thread (the producer's); latest() from any thread; the
// signal is delivered in the stream's own thread (the main thread).
class FrameStream : public QObject
{
    Q_OBJECT

public:
    explicit FrameStream(QObject* parent = nullptr);

    // Shows `image` (Format_ARGB32_Premultiplied) as the stream's picture, stamped with
    // the stream time it stands for; a null image clears the stream.
    void publish(QImage image, double seconds);
    QImage latest() const;
    // The latest picture with its serial, read together.
    QImage latest(quint64& serial) const;
    // The stream time of the latest picture; NaN before the first.
    double latestSeconds() const;
    // Counts publishes; an item compares it with the serial it uploaded last.
    quint64 serial() const;

signals:
    void frameChanged();

private:
    mutable QMutex mutex_;
    QImage image_;
    double seconds_;
    quint64 serial_ = 0;
    bool signalPending_ = false;
};

} // namespace platform::player
