#pragma once

#include "platform/media/MediaTime.h"

#include <mutex>
#include <optional>
#include <vector>

// The pauses of one recording on the uptime clock. Pictures and sound reach the writer
// late on a busy machine, so whether one is kept, and how far back it moves, goes by
// when it was captured, not when it arrived: what was said before a pause is kept
// however late it comes, and what was said during one never lands after it. Any thread.
class PauseSpans
{
public:
    // A pause from `at` (uptime); nothing while one is open.
    void begin(double at);
    // Ends the open pause at `at`; nothing when none is open.
    void end(double at);
    // What to take off a time captured at `captured` (uptime): the length of every
    // pause before it. None when it was captured during a pause.
    std::optional<platform::media::MediaTime> offsetAt(double captured) const;
    // The length of every pause ended so far.
    platform::media::MediaTime total() const;
    // When the open pause began; none when none is open.
    std::optional<double> openSince() const;

private:
    struct Span {
        double began = 0;
        std::optional<double> ended;
        platform::media::MediaTime offsetAfter; // of every pause up to this one's end
    };
    mutable std::mutex lock;
    std::vector<Span> spans;
};
