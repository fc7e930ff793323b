#pragma once

// Helpers of the capture tests: feeding a writer in real time and measuring the
// tones read back from a movie.

#include "capture/DisplayVideoWriter.h"
#include "platform/audio/AudioClock.h"
#include "platform/tasks/Uptime.h"
#include "support/TestSupport.h"

#include <QColor>
#include <QImage>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace capture_test
{

// What feedFrames offered: every frame, and those the writer's queue had room for when
// they came (a busy machine's encoder that falls behind leaves none for the others).
struct Fed {
    int offered = 0;
    int withRoom = 0;
};

// Feeds `seconds` of 30 fps frames stamped with the uptime at which each is made,
// paced like a screen stream.
inline Fed feedFrames(DisplayVideoWriter& writer, double seconds, QSize size = QSize(320, 240))
{
    const auto period = std::chrono::microseconds(33333);
    auto next = std::chrono::steady_clock::now();
    const int frames = int(seconds * 30);
    Fed fed;
    for (int i = 0; i < frames; ++i) {
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(QColor((i % 10) * 25, 100, 128));
        const auto time = platform::media::MediaTime::fromSeconds(platform::tasks::uptimeSeconds(), kUptimeTimescale);
        // Only this thread appends, so room seen here is still there for the frame.
        if (writer.movieWriter().hasRoomForVideo())
            ++fed.withRoom;
        ++fed.offered;
        EXPECT_TRUE(writer.append({ frame, time }));
        next += period;
        std::this_thread::sleep_until(next);
    }
    return fed;
}

// The frequency of the tone on channel 0 of `samples` (interleaved) between two
// times, from its rising zero crossings.
inline double toneFrequency(
    const std::vector<float>& samples, int channels, int rate, double fromSeconds, double toSeconds)
{
    const int64_t total = int64_t(samples.size()) / channels;
    const int64_t a = std::clamp<int64_t>(int64_t(fromSeconds * rate), 1, total);
    const int64_t b = std::clamp<int64_t>(int64_t(toSeconds * rate), a, total);
    int crossings = 0;
    for (int64_t i = a; i < b; ++i)
        if (samples[size_t((i - 1) * channels)] < 0 && samples[size_t(i * channels)] >= 0)
            ++crossings;
    return b > a ? crossings * double(rate) / double(b - a) : 0.0;
}

// How far a captured tone of `hz` may read from it: the stream's clock keeps the
// sound on the uptime by repeating or dropping up to 2% of the samples (more of them
// when the machine is busy and the server's reports jitter), which moves the
// crossings counted; a wrong rate or a resampled stream is much further off.
inline double toneTolerance(double hz)
{
    return hz * platform::audio::AudioClock::kMaxEaseShare + 5.0;
}

} // namespace capture_test
