#pragma once

#include "live/MonitorSink.h"
#include "platform/player/FrameStream.h"

#include <QObject>

#include <memory>

namespace Surfaces
{

// The live bar's monitor: the monitor sink's newest frames as a stream of pictures for
// the frame item. The frame on show is the pipeline's own buffer, never a copy; the
// sink counts it among the buffers it holds. The newest preview made is the one fed.
// Main thread only.
class LivePreview : public QObject
{
    Q_OBJECT
    Q_PROPERTY(platform::player::FrameStream* frames READ frames CONSTANT)

public:
    explicit LivePreview(std::shared_ptr<MonitorSink> monitor, QObject* parent = nullptr);
    ~LivePreview() override;

    platform::player::FrameStream* frames() { return &frames_; }

private:
    std::shared_ptr<MonitorSink> monitor_;
    platform::player::FrameStream frames_;
};

} // namespace Surfaces
