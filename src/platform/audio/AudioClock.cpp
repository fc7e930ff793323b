#include "platform/audio/AudioClock.h"

#include <algorithm>
#include <cmath>

namespace platform::audio
{

AudioClock::AudioClock(int sampleRate)
    : sampleRate_(sampleRate > 0 ? sampleRate : 48000)
{
}

void AudioClock::report(double originUptime)
{
    if (!std::isfinite(originUptime))
        return;
    reports_.push_back(originUptime);
    if (int(reports_.size()) > kReportWindow)
        reports_.erase(reports_.begin());
    std::vector<double> sorted = reports_;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    origin_ = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

void AudioClock::restart()
{
    reports_.clear();
}

AudioClock::Placement AudioClock::place(int64_t position, int64_t frames)
{
    const double rate = double(sampleRate_);
    const double target = origin_.value_or(0) + double(position) / rate;
    Placement placement;
    frames = std::max<int64_t>(frames, 0);
    if (!next_) {
        placement.uptime = target;
        next_ = target + double(frames) / rate;
        return placement;
    }
    const double drift = target - *next_; // > 0: the block belongs later than the run stands
    if (drift > kJumpSeconds) {
        placement.uptime = target;
        next_ = target + double(frames) / rate;
        return placement;
    }
    if (drift < -kJumpSeconds) {
        placement.skip = std::min(frames, int64_t(std::llround(-drift * rate)));
    } else if (std::abs(drift) > kDeadbandSeconds) {
        const int64_t most = std::max<int64_t>(1, int64_t(double(frames) * kMaxEaseShare));
        const int64_t step = std::min(most, int64_t(std::llround(std::abs(drift) * rate)));
        if (drift > 0)
            placement.repeat = frames > 0 ? step : 0;
        else
            placement.skip = std::min(frames, step);
    }
    placement.uptime = *next_;
    *next_ += double(frames - placement.skip + placement.repeat) / rate;
    return placement;
}

std::optional<double> AudioClock::end() const
{
    return next_;
}

} // namespace platform::audio
