#include "capture/AudioTail.h"

#include <algorithm>
#include <cmath>

using platform::media::MediaTime;

namespace
{

// A buffer cut at the end reaches it to within a sample.
constexpr double kReachTolerance = 0.001;

} // namespace

AudioTail::AudioTail(Append append)
    : append(std::move(append))
{
}

void AudioTail::take(AudioSampleBuffer buffer)
{
    if (buffer.frameCount() <= 0 || buffer.sampleRate <= 0 || !buffer.presentationTime.isValid())
        return;
    std::lock_guard guard(lock);
    if (holding) {
        held.push_back(std::move(buffer));
        return;
    }
    pass(buffer);
}

void AudioTail::pass(AudioSampleBuffer& buffer)
{
    const MediaTime from = buffer.presentationTime;
    if (!sent || from > *sent) {
        sent = from;
        // Sound from past the end settles the wait: that is progress too.
        if (end && from >= *end)
            progress = std::chrono::steady_clock::now();
    }
    int keep = buffer.frameCount();
    if (end) {
        const double room = (*end - from).seconds();
        if (!(room > 0)) {
            changed.notify_all();
            return;
        }
        keep = int(std::min<double>(keep, std::floor(room * buffer.sampleRate + 1e-6)));
        if (keep <= 0) {
            changed.notify_all();
            return;
        }
        buffer.samples.resize(size_t(keep) * size_t(buffer.channels));
    }
    if (append)
        append(buffer);
    const MediaTime after = from + MediaTime(keep, buffer.sampleRate);
    if (!reached_ || after > *reached_) {
        reached_ = after;
        progress = std::chrono::steady_clock::now();
    }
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

bool AudioTail::done() const
{
    if (!end)
        return false;
    if (reached_ && (*end - *reached_).seconds() < kReachTolerance)
        return true;
    return sent && *sent >= *end;
}

bool AudioTail::settled() const
{
    std::lock_guard guard(lock);
    return done();
}

void AudioTail::announce()
{
    std::lock_guard guard(lock);
    ++onTheWay;
}

void AudioTail::landed()
{
    std::lock_guard guard(lock);
    if (onTheWay > 0)
        --onTheWay;
    changed.notify_all();
}

bool AudioTail::waitUntilReached(
    double quietSeconds, double ceilingSeconds, std::chrono::steady_clock::time_point began)
{
    using Clock = std::chrono::steady_clock;
    const auto span = [](double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
    };
    const auto ceiling = Clock::now() + span(ceilingSeconds);
    std::unique_lock guard(lock);
    // The quiet time counts from the wait's start at the earliest: a source that moved
    // long before the stop still gets its while.
    auto since = std::max(progress, began);
    while (!done()) {
        const auto now = Clock::now();
        if (now >= ceiling)
            return false;
        if (onTheWay > 0) {
            // Buffers still queued are sound to come: the quiet time starts once they landed.
            changed.wait_until(guard, ceiling, [&] { return done() || onTheWay == 0 || progress > since; });
            since = std::max(since, Clock::now());
        } else {
            const auto quiet = std::min(since + span(quietSeconds), ceiling);
            if (now >= quiet)
                return false;
            changed.wait_until(guard, quiet, [&] { return done() || progress > since || onTheWay > 0; });
        }
        if (progress > since)
            since = progress;
    }
    return true;
}

std::optional<MediaTime> AudioTail::reached() const
{
    std::lock_guard guard(lock);
    return reached_;
}

AudioTail::Ending AudioTail::ending() const
{
    std::lock_guard guard(lock);
    Ending ending;
    if (!end || !reached_) {
        ending.kind = Ending::Kind::nothing;
        return ending;
    }
    ending.missingSeconds = std::max(0.0, (*end - *reached_).seconds());
    if (ending.missingSeconds < kReachTolerance)
        ending.kind = Ending::Kind::reached;
    else if (sent && *sent >= *end)
        ending.kind = Ending::Kind::leapedPast;
    else
        ending.kind = Ending::Kind::short_;
    return ending;
}
