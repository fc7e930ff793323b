#include "platform/player/FrameStream.h"

#include <QMetaObject>

#include <limits>

namespace platform::player
{

FrameStream::FrameStream(QObject* parent)
    : QObject(parent)
    , seconds_(std::numeric_limits<double>::quiet_NaN())
{
}

void FrameStream::publish(QImage image, double seconds)
{
    bool notify = false;
    {
        QMutexLocker lock(&mutex_);
        image_ = std::move(image);
        seconds_ = seconds;
        ++serial_;
        // One queued notice at a time: a fast producer does not flood the main thread.
        notify = !signalPending_;
        signalPending_ = true;
    }
    if (notify) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                {
                    QMutexLocker lock(&mutex_);
                    signalPending_ = false;
                }
                emit frameChanged();
            },
            Qt::QueuedConnection);
    }
}

QImage FrameStream::latest() const
{
    QMutexLocker lock(&mutex_);
    return image_;
}

QImage FrameStream::latest(quint64& serial) const
{
    QMutexLocker lock(&mutex_);
    serial = serial_;
    return image_;
}

double FrameStream::latestSeconds() const
{
    QMutexLocker lock(&mutex_);
    return seconds_;
}

quint64 FrameStream::serial() const
{
    QMutexLocker lock(&mutex_);
    return serial_;
}

} // namespace platform::player
