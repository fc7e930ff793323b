#include "capture/SpeechSpans.h"

#include "platform/media/MovieReader.h"

#include <algorithm>
#include <cmath>

namespace SpeechSpans
{

namespace
{

// A track whose times claim more than a day is read no further than that.
constexpr double kLongestSeconds = 24 * 3600;
// The level of a window without sound, below any the samples can make.
constexpr double kSilentDecibels = -200;

} // namespace

std::vector<VoiceDucking::Span> fromLevels(const std::vector<float>& levels, double windowSeconds)
{
    std::vector<VoiceDucking::Span> spans;
    if (!std::isfinite(windowSeconds) || windowSeconds <= 0 || levels.empty())
        return spans;
    const size_t count = levels.size();
    std::vector<double> decibels(count);
    for (size_t i = 0; i < count; ++i)
        decibels[i]
            = double(levels[i]) > 0 ? std::max(20 * std::log10(double(levels[i])), kSilentDecibels) : kSilentDecibels;
    // Windows in a reach of `seconds`: at least one, and never more than the track holds.
    const auto windows
        = [&](double seconds) { return size_t(std::clamp(std::round(seconds / windowSeconds), 1.0, double(count))); };
    const size_t floorReach = windows(kFloorReachSeconds);
    const size_t syllable = windows(kSyllableSeconds);

    std::vector<double> scratch;
    const auto percentileOf = [&](size_t from, size_t to) {
        scratch.assign(decibels.begin() + std::ptrdiff_t(from), decibels.begin() + std::ptrdiff_t(to));
        const auto at = scratch.begin() + std::ptrdiff_t(double(scratch.size() - 1) * kFloorPercentile);
        std::nth_element(scratch.begin(), at, scratch.end());
        return *at;
    };
    const double trackFloor = percentileOf(0, count);
    const bool wholeTrackNear = 2 * floorReach + 1 >= count;
    const auto changes = [&](size_t from, size_t to) {
        const auto [low, high]
            = std::minmax_element(decibels.begin() + std::ptrdiff_t(from), decibels.begin() + std::ptrdiff_t(to));
        return *high - *low >= kSyllableChangeDecibels;
    };

    for (size_t i = 0; i < count; ++i) {
        const double level = decibels[i];
        if (!(level > kFloorDecibels) || level < trackFloor + kAboveFloorDecibels)
            continue;
        const double nearFloor = wholeTrackNear
            ? trackFloor
            : percentileOf(i >= floorReach ? i - floorReach : 0, std::min(count, i + floorReach + 1));
        if (level < nearFloor + kAboveFloorDecibels)
            continue;
        // A side cut off by the track's start or end cannot tell; the other side decides.
        const bool before = i < syllable || changes(i - syllable, i + 1);
        const bool after = i + syllable >= count || changes(i, i + syllable + 1);
        if (!before || !after)
            continue;
        const double start = double(i) * windowSeconds;
        const double end = double(i + 1) * windowSeconds;
        if (!spans.empty() && start - spans.back().end < kJoinGap)
            spans.back().end = end;
        else
            spans.push_back({ start, end });
    }
    return spans;
}

std::vector<VoiceDucking::Span> read(const QString& movieURL)
{
    using platform::media::MediaTime;
    using platform::media::MovieInfo;
    using platform::media::MovieReader;
    auto opened = MovieReader::openSound(movieURL);
    if (!opened)
        return {};
    MovieReader& reader = **opened;
    int mic = -1;
    int audio = 0;
    for (const MovieInfo::Track& track : reader.info().tracks) {
        if (track.kind != MovieInfo::Track::Kind::audio)
            continue;
        if (track.channels == 1) {
            mic = audio;
            break;
        }
        ++audio;
    }
    if (mic < 0)
        return {};
    // Sound is read no further than the movie's stated length and a second.
    const double stated = reader.info().durationSeconds;
    const double longest
        = std::isfinite(stated) && stated > 0 ? std::min(stated + 1, kLongestSeconds) : kLongestSeconds;

    std::vector<double> sums; // squares per window
    std::vector<int> counts;
    const auto sink = [&](const float* samples, int frames, MediaTime time, const MovieReader::AudioFormat& delivered) {
        const int rate = delivered.sampleRate;
        const double at = time.seconds();
        if (delivered.channels != 1 || rate <= 0 || !std::isfinite(at))
            return false;
        const long long perWindow = std::max(1LL, std::llround(rate * kWindowSeconds));
        const long long first = std::llround(at * rate);
        const long long last = std::llround(longest * rate);
        for (int i = 0; i < frames; ++i) {
            const long long sample = first + i;
            if (sample < 0)
                continue; // before the first picture: not in the movie
            if (sample >= last)
                return false;
            const float s = samples[i];
            if (!std::isfinite(s))
                continue;
            const size_t window = size_t(sample / perWindow);
            if (window >= sums.size()) {
                sums.resize(window + 1, 0.0);
                counts.resize(window + 1, 0);
            }
            sums[window] += double(s) * double(s);
            ++counts[window];
        }
        return true;
    };
    // A track that breaks off keeps the spans read up to there.
    (void)reader.decodeAudio(mic, MovieReader::AudioFormat { 0, 1 }, std::nullopt, sink);
    std::vector<float> levels(sums.size(), 0.0f);
    for (size_t i = 0; i < sums.size(); ++i)
        levels[i] = counts[i] > 0 ? float(std::sqrt(sums[i] / counts[i])) : 0.0f;
    return fromLevels(levels);
}

} // namespace SpeechSpans
