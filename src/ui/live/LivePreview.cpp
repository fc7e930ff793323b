#include "ui/live/LivePreview.h"

#include <QPointer>

namespace Surfaces
{

LivePreview::LivePreview(std::shared_ptr<MonitorSink> monitor, QObject* parent)
    : QObject(parent)
    , monitor_(std::move(monitor))
{
    if (!monitor_)
        return;
    // Runs on the main thread, where the stream lives; a preview already gone shows nothing.
    monitor_->setOnFrame([stream = QPointer<platform::player::FrameStream>(&frames_)](const QImage& frame) {
        if (stream)
            stream->publish(frame, 0);
    });
}

LivePreview::~LivePreview()
{
    if (monitor_)
        monitor_->setOnFrame({});
}

} // namespace Surfaces
