#include "edit/EditPlan.h"

#include <algorithm>
#include <cmath>

namespace
{

// Spans shorter than this count for nothing, and spans this close merge.
constexpr double kEpsilon = 0.000001;

bool isPositiveDuration(double d)
{
    return std::isfinite(d) && d > 0;
}

// Into 0...d: at or below 0 becomes 0, above d becomes d.
double clampInto(double t, double d)
{
    return t <= 0 ? 0 : std::min(t, d);
}

// The half-window around a cut and the length of a fade, from a transition's duration.
struct TransitionLengths {
    double halfWindow;
    double fadeLength;
};

TransitionLengths lengthsFor(double duration)
{
    if (!std::isfinite(duration))
        return { 0.175, 0.35 };
    if (duration <= 0.1)
        return { 0.05, 0.1 };
    if (duration <= 1)
        return { duration / 2, duration };
    return { 0.5, 1 };
}

} // namespace

std::vector<IdleSpan> EditPlan::activeSkips() const
{
    std::vector<IdleSpan> spans;
    for (const SkipDecision& skip : skips)
        if (!skip.keep)
            spans.push_back(skip.span);
    return spans;
}

std::vector<std::pair<IdleSpan, double>> EditPlan::activeSegments() const
{
    std::vector<std::pair<IdleSpan, double>> active;
    for (const SkipDecision& skip : skips)
        if (!skip.keep)
            active.emplace_back(skip.span, skip.rate);
    return active;
}

std::vector<TimeRemap::Step> EditPlan::steps(double rawDuration) const
{
    if (!clips)
        return steps(activeSegments(), cuts, trimIn, trimOut, rawDuration);

    // With a clip list, everything between the clips is removed.
    std::vector<KivoClip> ordered = KivoClip::sanitized(*clips, rawDuration);
    std::ranges::stable_sort(ordered, {}, &KivoClip::start);
    std::vector<CutRange> gaps;
    double cursor = 0;
    for (const KivoClip& clip : ordered) {
        if (clip.start - cursor > kEpsilon)
            gaps.push_back(CutRange { QUuid::createUuid(), cursor, clip.start, std::nullopt });
        cursor = std::max(cursor, clip.end);
    }
    if (rawDuration - cursor > kEpsilon)
        gaps.push_back(CutRange { QUuid::createUuid(), cursor, rawDuration, std::nullopt });
    return steps(activeSegments(), gaps, std::nullopt, std::nullopt, rawDuration);
}

std::vector<TimeRemap::Step> EditPlan::steps(const std::vector<std::pair<IdleSpan, double>>& skips,
    const std::vector<CutRange>& cuts, std::optional<double> trimIn, std::optional<double> trimOut, double rawDuration)
{
    const double d = rawDuration;
    if (!isPositiveDuration(d))
        return {};

    std::vector<IdleSpan> removals;
    for (const CutRange& cut : cuts) {
        if (!std::isfinite(cut.start) || !std::isfinite(cut.end))
            continue;
        const IdleSpan span { clampInto(cut.start, d), clampInto(cut.end, d) };
        if (span.end - span.start > kEpsilon)
            removals.push_back(span);
    }
    if (trimIn && std::isfinite(*trimIn) && *trimIn > 0) {
        const double end = std::min(d, *trimIn);
        if (end > kEpsilon)
            removals.push_back({ 0, end });
    }
    if (trimOut && std::isfinite(*trimOut)) {
        // A trimOut at or below 0 removes the whole recording.
        const double e = *trimOut <= 0 ? 0 : std::min(d, *trimOut);
        if (d - e > kEpsilon)
            removals.push_back({ e, d });
    }
    std::ranges::stable_sort(removals, {}, &IdleSpan::start);

    std::vector<IdleSpan> merged;
    for (const IdleSpan& span : removals) {
        if (!merged.empty() && merged.back().end + kEpsilon >= span.start)
            merged.back().end = std::max(merged.back().end, span.end);
        else
            merged.push_back(span);
    }

    std::vector<TimeRemap::Step> result;
    for (const IdleSpan& span : merged)
        result.push_back({ span, TimeRemap::Mode::cut() });

    // Each raw instant is sped up at most once: where skips overlap, the one listed first
    // keeps the overlap, so the map stays continuous and never runs backwards.
    std::vector<IdleSpan> taken = merged;
    std::vector<IdleSpan> pieces;
    std::vector<IdleSpan> left;
    for (const auto& [span, rate] : skips) {
        if (!std::isfinite(span.start) || !std::isfinite(span.end) || !std::isfinite(rate) || rate <= 0)
            continue;
        pieces.assign(1, IdleSpan { clampInto(span.start, d), clampInto(span.end, d) });
        for (const IdleSpan& removal : taken) {
            left.clear();
            for (const IdleSpan& piece : pieces) {
                if (removal.end <= piece.start || piece.end <= removal.start) {
                    left.push_back(piece);
                    continue;
                }
                if (removal.start - piece.start > kEpsilon)
                    left.push_back({ piece.start, removal.start });
                if (piece.end - removal.end > kEpsilon)
                    left.push_back({ removal.end, piece.end });
            }
            pieces.swap(left);
            if (pieces.empty())
                break;
        }
        for (const IdleSpan& piece : pieces) {
            if (piece.end - piece.start > kEpsilon) {
                result.push_back({ piece, TimeRemap::Mode::rate(rate) });
                taken.push_back(piece);
            }
        }
    }

    std::ranges::stable_sort(result, {}, [](const TimeRemap::Step& step) { return step.span.start; });
    return result;
}

std::vector<IdleSpan> EditPlan::removedSpans(double rawDuration) const
{
    std::vector<IdleSpan> spans;
    for (const TimeRemap::Step& step : steps(rawDuration))
        if (step.mode.isCut())
            spans.push_back(step.span);
    return spans;
}

std::vector<IdleSpan> EditPlan::droppedAudioSpans(double rawDuration) const
{
    std::vector<IdleSpan> spans;
    for (const TimeRemap::Step& step : steps(rawDuration))
        spans.push_back(step.span);
    return spans;
}

std::vector<EditPlan::Segment> EditPlan::segments(double rawDuration) const
{
    const double d = rawDuration;
    if (!isPositiveDuration(d))
        return {};

    std::vector<IdleSpan> kept;
    double cursor = 0;
    for (const IdleSpan& removed : removedSpans(d)) {
        if (removed.start - cursor > kEpsilon)
            kept.push_back({ cursor, removed.start });
        cursor = std::max(cursor, removed.end);
    }
    if (d - cursor > kEpsilon)
        kept.push_back({ cursor, d });

    std::vector<double> points;
    for (double split : splits)
        if (std::isfinite(split))
            points.push_back(split);
    std::ranges::sort(points);

    std::vector<Segment> result;
    for (const IdleSpan& stretch : kept) {
        double start = stretch.start;
        for (double x : points) {
            // A split repeating the previous one (within the tolerance) would
            // make an empty segment sharing the next one's id; it is passed over.
            if (stretch.start + kEpsilon < x && x < stretch.end - kEpsilon && x - start > kEpsilon) {
                result.push_back({ start, x });
                start = x;
            }
        }
        result.push_back({ start, stretch.end });
    }
    return result;
}

std::optional<EditPlan::TransitionPhase> EditPlan::transition(double atRaw, double rawDuration) const
{
    const double t = atRaw;
    const double d = rawDuration;
    if (!std::isfinite(t) || !isPositiveDuration(d))
        return std::nullopt;

    std::optional<TransitionPhase> choice;
    // Earlier candidates win ties: only a strictly stronger phase replaces the choice.
    const auto offer = [&choice](TransitionSpec::Kind kind, double phase) {
        if (!(phase > 0) || !std::isfinite(phase))
            return;
        phase = std::min(phase, 1.0);
        if (!choice || phase > choice->phase)
            choice = TransitionPhase { kind, phase };
    };

    for (const CutRange& cut : cuts) {
        if (!cut.transition || !std::isfinite(cut.start) || !std::isfinite(cut.end)
            || !(cut.end - cut.start > kEpsilon))
            continue;
        const double h = lengthsFor(cut.transition->duration).halfWindow;
        const double s = clampInto(cut.start, d);
        const double e = clampInto(cut.end, d);
        if (s - h <= t && t < s)
            offer(cut.transition->kind, (t - (s - h)) / h);
        else if (e <= t && t < e + h)
            offer(cut.transition->kind, 1 - (t - e) / h);
    }

    if (fadeIn) {
        const double m = (!trimIn || *trimIn <= 0) ? 0 : std::min(d, *trimIn);
        const double length = std::min(d, lengthsFor(fadeIn->duration).fadeLength);
        if (length > kEpsilon && m <= t && t < m + length)
            offer(fadeIn->kind, 1 - (t - m) / length);
    }

    if (fadeOut) {
        const double anchor = trimOut.value_or(d);
        const double end = anchor <= 0 ? 0 : std::min(d, anchor);
        const double length = std::min(d, lengthsFor(fadeOut->duration).fadeLength);
        if (length > kEpsilon && end - length <= t && t < end)
            offer(fadeOut->kind, (t - (end - length)) / length);
    }
    return choice;
}

std::vector<MaskRegion> EditPlan::masksAt(double at) const
{
    std::vector<MaskRegion> showing;
    for (const MaskRegion& mask : masks)
        if (mask.start <= at && at < mask.end)
            showing.push_back(mask);
    return showing;
}

EditPlan EditPlan::suspending(std::optional<QUuid> zoomID) const
{
    EditPlan plan = *this;
    if (zoomID)
        std::erase_if(plan.zooms, [&](const ZoomBlock& zoom) { return zoom.id == *zoomID; });
    return plan;
}
