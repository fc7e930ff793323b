#include "capture/PauseSpans.h"

#include "capture/SampleBuffer.h"

#include <algorithm>

using platform::media::MediaTime;

void PauseSpans::begin(double at)
{
    std::lock_guard guard(lock);
    if (!spans.empty() && !spans.back().ended)
        return;
    // A clock read on another thread can come a hair before the last end: a pause never
    // starts before the one it follows ended.
    if (!spans.empty())
        at = std::max(at, *spans.back().ended);
    spans.push_back({ at, std::nullopt, spans.empty() ? MediaTime::zero() : spans.back().offsetAfter });
}

void PauseSpans::end(double at)
{
    std::lock_guard guard(lock);
    if (spans.empty() || spans.back().ended)
        return;
    Span& span = spans.back();
    span.ended = std::max(at, span.began);
    span.offsetAfter = span.offsetAfter + MediaTime::fromSeconds(*span.ended - span.began, kUptimeTimescale);
}

std::optional<MediaTime> PauseSpans::offsetAt(double captured) const
{
    std::lock_guard guard(lock);
    MediaTime offset = MediaTime::zero();
    for (const Span& span : spans) {
        if (captured < span.began)
            break;
        if (!span.ended || captured < *span.ended)
            return std::nullopt;
        offset = span.offsetAfter;
    }
    return offset;
}

std::optional<double> PauseSpans::openSince() const
{
    std::lock_guard guard(lock);
    if (spans.empty() || spans.back().ended)
        return std::nullopt;
    return spans.back().began;
}

MediaTime PauseSpans::total() const
{
    std::lock_guard guard(lock);
    for (auto it = spans.rbegin(); it != spans.rend(); ++it)
        if (it->ended)
            return it->offsetAfter;
    return MediaTime::zero();
}
