#include "capture/AudioTail.h"

#include <algorithm>
#include <chrono>
#include <cmath>

using platform::media::MediaTime;

AudioTail::AudioTail(Append append)
    : append(std::move(append))
{
}

void AudioTail::take(AudioSampleBuffer buffer)
{
    if (buffer.frameCount() <= 0 || buffer.sampleRate <= 0 || !buffer.presentationTime.isValid())
        return;
    std::lock_guard guard(lock);
    ++arrivals;
    changed.notify_all();
    if (holding) {
        held.push_back(std::move(buffer));
        return;
    }
    pass(buffer);
}

void AudioTail::pass(AudioSampleBuffer& buffer)
{
    int keep = buffer.frameCount();
    if (end) {
        const double room = (*end - buffer.presentationTime).seconds();
        if (!(room > 0))
            return;
        keep = int(std::min<double>(keep, std::floor(room * buffer.sampleRate + 1e-6)));
        if (keep <= 0)
            return;
        buffer.samples.resize(size_t(keep) * size_t(buffer.channels));
    }
    if (append)
        append(buffer);
    const MediaTime after = buffer.presentationTime + MediaTime(keep, buffer.sampleRate);
    if (!reached_ || after > *reached_)
        reached_ = after;
    changed.notify_all();
}

void AudioTail::hold()
{
    std::lock_guard guard(lock);
    holding = true;
}

void AudioTail::cut(MediaTime at)
{
    std::lock_guard guard(lock);
    if (!end || at < *end)
        end = at;
    holding = false;
    std::vector<AudioSampleBuffer> waiting = std::move(held);
    held.clear();
    for (AudioSampleBuffer& buffer : waiting)
        pass(buffer);
    changed.notify_all();
}

bool AudioTail::waitUntilReached(double quietSeconds, double ceilingSeconds)
{
    const auto after = [](double seconds) {
        return std::chrono::steady_clock::now()
            + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(std::max(seconds, 0.0)));
    };
    const auto ceiling = after(ceilingSeconds);
    // A buffer cut at the end reaches it to within a sample.
    const auto done = [this] { return end && reached_ && (*end - *reached_).seconds() < 0.001; };
    std::unique_lock guard(lock);
    while (!done()) {
        const uint64_t seen = arrivals;
        const auto quiet = std::min(after(quietSeconds), ceiling);
        if (!changed.wait_until(guard, quiet, [&] { return done() || arrivals != seen; }))
            return false;
    }
    return true;
}

std::optional<MediaTime> AudioTail::reached() const
{
    std::lock_guard guard(lock);
    return reached_;
}
