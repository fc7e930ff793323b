#include "capture/AudioTail.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using platform::media::MediaTime;

bool AudioTail::take(AudioSampleBuffer& buffer)
{
    const int frames = buffer.frameCount();
    if (frames <= 0 || buffer.sampleRate <= 0 || !buffer.presentationTime.isValid())
        return false;
    std::lock_guard guard(lock);
    int keep = frames;
    if (end) {
        const double room = (*end - buffer.presentationTime).seconds();
        if (!(room > 0))
            return false;
        keep = int(std::min<double>(frames, std::floor(room * buffer.sampleRate + 1e-6)));
        if (keep <= 0)
            return false;
        buffer.samples.resize(size_t(keep) * size_t(buffer.channels));
    }
    const MediaTime after = buffer.presentationTime + MediaTime(keep, buffer.sampleRate);
    if (!reached_ || after > *reached_)
        reached_ = after;
    changed.notify_all();
    return true;
}

void AudioTail::cut(MediaTime at)
{
    std::lock_guard guard(lock);
    end = at;
    changed.notify_all();
}

bool AudioTail::waitUntilReached(double seconds)
{
    std::unique_lock guard(lock);
    const auto deadline = std::chrono::steady_clock::now()
        + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(std::max(seconds, 0.0)));
    return changed.wait_until(guard, deadline, [this] {
        // A buffer cut at the end reaches it to within a sample.
        return end && reached_ && (*end - *reached_).seconds() < 0.001;
    });
}

std::optional<MediaTime> AudioTail::reached() const
{
    std::lock_guard guard(lock);
    return reached_;
}
