#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::audio
{

// Lays the samples of one recording stream on the uptime clock
// (platform/tasks/Uptime.h) that the screen frames are stamped with.
//
// The sound server's timing reports say when sample 0 of the stream was captured
// (its origin); a sample at position p was captured at origin + p / rate. The
// origin is the median of the latest reports, so one late report does not move it.
// What is handed on stays one contiguous run of samples whose time never runs
// backwards: a drift of up to `kJumpSeconds` is taken out a little at a time, by
// repeating or dropping a few samples of each block; a larger one by a jump forward
// (a gap the movie fills with silence) or by dropping the samples that would
// overlap what was already handed on.
//
// Not thread-safe: one stream's callbacks use it from one thread.
class AudioClock
{
public:
    // Drift below this is left alone: it is under the reports' own jitter.
    static constexpr double kDeadbandSeconds = 0.0005;
    // Drift beyond this is closed at once rather than eased out.
    static constexpr double kJumpSeconds = 0.04;
    // Easing changes a block's length by at most this share (2%: 20 ms a second),
    // too little to hear as a change of pitch.
    static constexpr double kMaxEaseShare = 0.02;
    // The reports whose median is the origin.
    static constexpr int kReportWindow = 5;

    explicit AudioClock(int sampleRate);

    // One timing report: sample 0 of the stream was captured at `originUptime`.
    // A report that is not a finite number is ignored.
    void report(double originUptime);
    // The stream lost samples (an overrun): the next report stands on its own.
    void restart();
    bool hasOrigin() const { return origin_.has_value(); }
    std::optional<double> origin() const { return origin_; }

    struct Placement {
        int64_t skip = 0; // samples to drop from the head of the block
        int64_t repeat = 0; // copies of the block's first kept sample to put before it
        double uptime = 0; // when the first sample handed on was captured
    };
    // Where the block of `frames` samples at stream position `position` goes. Needs
    // an origin. Blocks come in stream order.
    Placement place(int64_t position, int64_t frames);

    // The uptime just after the last sample handed on; none before the first block.
    std::optional<double> end() const;

private:
    int sampleRate_;
    std::optional<double> origin_;
    std::vector<double> reports_; // newest last
    std::optional<double> next_; // where the next sample handed on goes
};

} // namespace platform::audio
