#pragma once

#include "platform/media/MediaTime.h"

#include <QImage>

#include <vector>

// One video frame on its way into a movie: the picture (premultiplied ARGB32; null
// for a buffer that carries no image) and its time in the movie. `capturedUptime` is
// when the picture was taken (seconds of uptime, 0 when not known): the frame may
// reach the writer much later on a busy machine, and the pointer track is aligned
// with the picture, not with the hand-off.
struct VideoSampleBuffer {
    QImage image;
    platform::media::MediaTime presentationTime;
    double capturedUptime = 0;
};

// A run of audio on its way into a movie: interleaved 32-bit float sample frames,
// the first one captured at `presentationTime` on the uptime clock.
struct AudioSampleBuffer {
    std::vector<float> samples;
    int channels = 0;
    int sampleRate = 0;
    platform::media::MediaTime presentationTime;

    int frameCount() const { return channels > 0 ? int(samples.size() / size_t(channels)) : 0; }
};

// Times on the uptime clock are kept in nanoseconds.
inline constexpr int32_t kUptimeTimescale = 1'000'000'000;
