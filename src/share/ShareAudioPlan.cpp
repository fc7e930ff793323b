#include "share/ShareAudioPlan.h"

#include "edit/ClipTimeline.h"

#include <algorithm>
#include <cmath>

namespace
{

struct Stretch {
    double rawStart = 0;
    double rawEnd = 0;
    double outStart = 0;
};

} // namespace

ShareAudioPlan::ShareAudioPlan(const EditPlan& plan, double rawDuration, const std::vector<VoiceInput>& voiceovers,
    bool includesKivoSound, double rate)
    : sampleRate(rate)
{
    // Seconds to frames, halves away from zero; held inside the plan's domain so that no
    // absurd input turns into an overflowing integer.
    const auto frames = [rate](double seconds) -> int64_t {
        const double f = std::round(seconds * rate);
        if (!std::isfinite(f))
            return 0;
        return int64_t(std::clamp(f, -kMostFrames, kMostFrames));
    };
    if (!std::isfinite(rawDuration) || rawDuration <= 0 || !(rate > 0) || !std::isfinite(rate))
        return;

    const ClipTimeline timeline(plan, rawDuration);
    const std::vector<ClipTimeline::Piece>& clips = timeline.pieces();
    if (clips.empty())
        return;
    totalFrames = std::max<int64_t>(0, frames(clips.back().outEnd));

    if (includesKivoSound) {
        std::vector<IdleSpan> spans;
        for (const TimeRemap::Step& step : timeline.rates().steps())
            spans.push_back(step.span);
        std::stable_sort(
            spans.begin(), spans.end(), [](const IdleSpan& a, const IdleSpan& b) { return a.start < b.start; });

        std::vector<Stretch> stretches;
        for (const ClipTimeline::Piece& clip : clips) {
            const auto outputOf = [&](double raw) {
                const double r = std::clamp(raw, clip.rawStart, clip.rawEnd);
                const double d = std::max(0.0, timeline.rates().output(r) - timeline.rates().output(clip.rawStart));
                return std::min(clip.outStart + d, clip.outEnd);
            };
            double cursor = clip.rawStart;
            for (const IdleSpan& span : spans) {
                if (!(span.end > clip.rawStart && span.start < clip.rawEnd))
                    continue;
                const double stop = std::max(span.start, clip.rawStart);
                if (stop > cursor)
                    stretches.push_back({ cursor, stop, outputOf(cursor) });
                cursor = std::max(cursor, std::min(clip.rawEnd, span.end));
            }
            if (clip.rawEnd > cursor)
                stretches.push_back({ cursor, clip.rawEnd, outputOf(cursor) });
        }

        for (const Stretch& s : stretches) {
            Piece piece;
            piece.rawStart = frames(s.rawStart);
            piece.count = frames(s.rawEnd) - piece.rawStart;
            piece.outStart = frames(s.outStart);
            if (!pieces.empty()) {
                const int64_t overlap = pieces.back().outStart + pieces.back().count - piece.outStart;
                if (overlap > 0) {
                    piece.outStart += overlap;
                    piece.rawStart += overlap;
                    piece.count -= overlap;
                }
            }
            piece.count = std::min(piece.count, totalFrames - piece.outStart);
            if (piece.count >= 1)
                pieces.push_back(piece);
        }
    }

    for (size_t i = 0; i < voiceovers.size(); ++i) {
        const VoiceInput& input = voiceovers[i];
        if (!std::isfinite(input.start) || input.start < 0 || !std::isfinite(input.duration) || input.duration <= 0)
            continue;
        Voice voice;
        voice.index = int(i);
        voice.outStart = frames(timeline.outputNearest(std::min(input.start, rawDuration)));
        voice.count = std::min(frames(input.duration), totalFrames - voice.outStart);
        if (voice.count < 1)
            continue;
        voice.micUnder = std::isfinite(input.micUnder) ? float(std::clamp(input.micUnder, 0.0, 1.0)) : 0.3f;
        voices.push_back(voice);
    }
}

int64_t ShareAudioPlan::rampFrames() const
{
    const double r = std::round(sampleRate * 0.15);
    return std::isfinite(r) ? std::max<int64_t>(1, int64_t(std::min(r, kMostFrames))) : 1;
}

bool ShareAudioPlan::touchesAVoice(int64_t start, int64_t end) const
{
    const int64_t ramp = rampFrames();
    return std::any_of(voices.begin(), voices.end(),
        [&](const Voice& v) { return v.outStart - ramp < end && v.outStart + v.count + ramp > start; });
}
