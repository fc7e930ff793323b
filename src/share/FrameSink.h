#pragma once

#include "share/ShareRender.h"

#include "platform/media/VideoPicture.h"

#include <QImage>

#include <functional>
#include <optional>

// Where a share render writes its frames. Called from one thread at a time (the frames
// drawn on several threads are appended from a thread of their own, which has ended
// before `finish`), in this order: `append` for every frame in increasing output time,
// then `finish`; after any failure `cancel` instead of `finish`. Every failure is a
// ShareRender::Failure.
class FrameSink
{
public:
    virtual ~FrameSink() = default;

    // Adds one finished output frame at an output time in seconds. May check the stop
    // flag while it waits.
    virtual void append(const QImage& image, double at, const ShareRender::StopFlag& stop) = 0;
    // Completes the file; true when it has a sound track.
    virtual bool finish(const ShareRender::StopFlag& stop) = 0;
    // Abandons the file after a failure.
    virtual void cancel() = 0;
    // Seconds of sound written so far, for progress.
    virtual double soundSeconds() const = 0;

    // A drawn frame made ready for the sink away from the render thread: the frame
    // itself, or what the sink would make of it.
    struct Ready {
        QImage image;
        std::optional<platform::media::VideoPicture> picture;
    };
    using Prepare = std::function<Ready(const QImage& drawn)>;
    // Makes what readies frames on one drawing thread (called there, used there only).
    // The default keeps the frame as it is.
    virtual Prepare makePrepare() const
    {
        return [](const QImage& drawn) { return Ready { drawn, std::nullopt }; };
    }
    // `append` for a frame readied by a Prepare of this sink.
    virtual void appendReady(const Ready& frame, double at, const ShareRender::StopFlag& stop)
    {
        append(frame.image, at, stop);
    }
};

namespace ShareRender
{

// Removes a partial output file and every file beside it whose name is its name and a
// dot and more. Never fails.
void removePartial(const QString& url);

} // namespace ShareRender
