#pragma once

#include "share/ShareRender.h"

#include <QImage>

// Where a share render writes its frames. Called from the render thread only, in this
// order: `append` for every frame in increasing output time, then `finish`; after any
// failure `cancel` instead of `finish`. Every failure is a ShareRender::Failure.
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
};

namespace ShareRender
{

// Removes a partial output file and every file beside it whose name is its name and a
// dot and more. Never fails.
void removePartial(const QString& url);

} // namespace ShareRender
