#pragma once

#include "platform/media/MediaTime.h"

#include <QImage>

#include <cstdint>

// One rendered live picture, as handed to every sink.
//
// `pixelBuffer` shares its pixels with the pipeline's pool: the pool reuses a buffer
// only once no copy of the image is left, so a sink that keeps the image (or a copy of
// it) keeps that buffer out of the pool until it lets go. Sinks read it through const
// access only; writing into it would detach a private copy of 8 MB.
struct LiveFrame {
    QImage pixelBuffer;
    // The host-clock time (CLOCK_MONOTONIC) of the tick that produced the frame.
    platform::media::MediaTime time;
    // One tick at the current rate: 1/60, or 1/30 at half rate.
    platform::media::MediaTime duration;
    // 1 for the first tick after a start, one more on every later tick; a tick that
    // produced no frame still uses its number up, so gaps mean frames never made.
    uint64_t sequence = 0;
};
