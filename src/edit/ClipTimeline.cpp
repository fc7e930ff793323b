#include "edit/ClipTimeline.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
constexpr double tolerance = 1e-6; // seconds: spans shorter than this do not count
constexpr double endSnap = 1e-9; // seconds: a raw time this close to a clip's end maps to its output end

bool usableDuration(double d)
{
    return std::isfinite(d) && d > 0;
}
} // namespace

ClipTimeline::ClipTimeline(std::span<const KivoClip> clips, std::vector<TimeRemap::Step> rateSteps, double rawDuration)
    : m_rawDuration(rawDuration)
    , m_rates(std::move(rateSteps))
{
    const std::vector<KivoClip> cleaned = KivoClip::sanitized(clips, rawDuration);
    m_pieces.reserve(cleaned.size());
    m_rateOutAtStart.reserve(cleaned.size());
    double running = 0;
    for (const KivoClip& clip : cleaned) {
        const double outAtStart = m_rates.output(clip.start);
        double length = m_rates.output(clip.end) - outAtStart;
        if (!(length >= 0))
            length = 0;
        m_pieces.push_back(Piece { clip.id, clip.start, clip.end, running, running + length });
        m_rateOutAtStart.push_back(outAtStart);
        running += length;
    }

    const int count = static_cast<int>(m_pieces.size());
    m_byStart.resize(count);
    std::iota(m_byStart.begin(), m_byStart.end(), 0);
    m_byEnd = m_byStart;
    // The cleaned clips are finite, so these orders are total.
    std::sort(m_byStart.begin(), m_byStart.end(), [this](int a, int b) {
        const double sa = m_pieces[a].rawStart, sb = m_pieces[b].rawStart;
        return sa < sb || (sa == sb && a < b);
    });
    std::sort(m_byEnd.begin(), m_byEnd.end(), [this](int a, int b) {
        const double ea = m_pieces[a].rawEnd, eb = m_pieces[b].rawEnd;
        return ea < eb || (ea == eb && a < b);
    });
    m_maxEndByStart.reserve(count);
    double maxEnd = -std::numeric_limits<double>::infinity();
    for (int i : m_byStart) {
        maxEnd = std::max(maxEnd, m_pieces[i].rawEnd);
        m_maxEndByStart.push_back(maxEnd);
    }
}

namespace
{
std::vector<TimeRemap::Step> rateStepsOf(const EditPlan& plan, double d)
{
    std::vector<TimeRemap::Step> steps = plan.steps(d);
    std::erase_if(steps, [](const TimeRemap::Step& step) { return step.mode.isCut(); });
    return steps;
}
} // namespace

ClipTimeline::ClipTimeline(const EditPlan& plan, double rawDuration)
    : ClipTimeline(plan.resolvedClips(usableDuration(rawDuration) ? rawDuration : 0),
        rateStepsOf(plan, usableDuration(rawDuration) ? rawDuration : 0), usableDuration(rawDuration) ? rawDuration : 0)
{
}

double ClipTimeline::output(double t, int i) const
{
    const Piece& piece = m_pieces[static_cast<std::size_t>(i)];
    if (std::isnan(t) || t <= piece.rawStart)
        t = piece.rawStart;
    else if (t > piece.rawEnd)
        t = piece.rawEnd;
    const double inside = std::max(0.0, m_rates.output(t) - m_rateOutAtStart[static_cast<std::size_t>(i)]);
    return std::min(piece.outStart + inside, piece.outEnd);
}

std::optional<int> ClipTimeline::pieceIndexContainingRaw(double t) const
{
    if (!std::isfinite(t))
        return std::nullopt;
    // Pieces starting at or before t, latest start last. Clips overlap by 1e-6 s at most, so
    // the walk back stops after a step or two: once no earlier piece reaches past t.
    auto first = std::upper_bound(
        m_byStart.begin(), m_byStart.end(), t, [this](double value, int i) { return value < m_pieces[i].rawStart; });
    std::optional<int> found;
    for (std::size_t j = static_cast<std::size_t>(first - m_byStart.begin()); j-- > 0;) {
        if (!(m_maxEndByStart[j] > t))
            break;
        const int i = m_byStart[j];
        if (t < m_pieces[i].rawEnd && (!found || i < *found))
            found = i;
    }
    return found;
}

std::optional<double> ClipTimeline::output(double t) const
{
    if (auto i = pieceIndexContainingRaw(t))
        return output(t, *i);
    if (!std::isfinite(t))
        return std::nullopt;
    // A clip's raw end still maps to its output end. The search bounds are a little wider than
    // the snap so that rounding in them cannot hide a piece; the exact test follows.
    auto from = std::lower_bound(m_byEnd.begin(), m_byEnd.end(), t - 2 * endSnap,
        [this](int i, double value) { return m_pieces[i].rawEnd < value; });
    std::optional<int> found;
    for (auto it = from; it != m_byEnd.end() && m_pieces[*it].rawEnd <= t + 2 * endSnap; ++it) {
        if (std::abs(m_pieces[*it].rawEnd - t) <= endSnap && (!found || *it < *found))
            found = *it;
    }
    if (found)
        return m_pieces[*found].outEnd;
    return std::nullopt;
}

double ClipTimeline::outputNearest(double t) const
{
    if (!std::isfinite(t) || m_pieces.empty())
        return 0;
    if (auto out = output(t))
        return *out;
    // The piece ending closest before t; the first in list order among equal ends.
    auto endsAfter = std::upper_bound(
        m_byEnd.begin(), m_byEnd.end(), t, [this](double value, int i) { return value < m_pieces[i].rawEnd; });
    if (endsAfter != m_byEnd.begin()) {
        const double latestEnd = m_pieces[*(endsAfter - 1)].rawEnd;
        auto firstOfEquals = std::lower_bound(
            m_byEnd.begin(), endsAfter, latestEnd, [this](int i, double value) { return m_pieces[i].rawEnd < value; });
        return m_pieces[*firstOfEquals].outEnd;
    }
    // Else the earliest piece starting at or after t; (rawStart, index) order puts the first
    // of equal starts first.
    auto startsFrom = std::lower_bound(
        m_byStart.begin(), m_byStart.end(), t, [this](int i, double value) { return m_pieces[i].rawStart < value; });
    if (startsFrom != m_byStart.end())
        return m_pieces[*startsFrom].outStart;
    return 0;
}

namespace
{
// An output time clamped onto a timeline of `length` seconds; non-finite times go to 0.
double clampOutput(double y, double length)
{
    if (!std::isfinite(y) || y <= 0)
        return 0;
    return std::min(y, length);
}
} // namespace

std::optional<int> ClipTimeline::pieceIndexAtOutput(double y) const
{
    if (m_pieces.empty())
        return std::nullopt;
    const double at = clampOutput(y, duration());
    // Output spans follow one another, so only the last piece starting at or before the time
    // can hold it; empty pieces and the very end fall to the last piece.
    auto after = std::upper_bound(
        m_pieces.begin(), m_pieces.end(), at, [](double value, const Piece& p) { return value < p.outStart; });
    if (after != m_pieces.begin()) {
        const Piece& candidate = *(after - 1);
        if (candidate.outStart <= at && at < candidate.outEnd)
            return static_cast<int>(after - m_pieces.begin()) - 1;
    }
    return static_cast<int>(m_pieces.size()) - 1;
}

double ClipTimeline::raw(double y) const
{
    const auto index = pieceIndexAtOutput(y);
    if (!index)
        return 0;
    const std::size_t i = static_cast<std::size_t>(*index);
    const Piece& piece = m_pieces[i];
    const double at = clampOutput(y, duration());
    const double r = m_rates.input(m_rateOutAtStart[i] + (at - piece.outStart));
    if (r < piece.rawStart)
        return piece.rawStart;
    if (r > piece.rawEnd)
        return piece.rawEnd;
    return r;
}

std::vector<ClipTimeline::Pass> ClipTimeline::passes() const
{
    std::vector<Pass> result;
    for (int i = 0; i < static_cast<int>(m_pieces.size()); ++i) {
        const Piece& piece = m_pieces[static_cast<std::size_t>(i)];
        if (!result.empty()) {
            Pass& last = result.back();
            if (piece.rawStart >= m_pieces[static_cast<std::size_t>(last.pieces.back())].rawEnd - tolerance) {
                last.pieces.push_back(i);
                last.rawEnd = piece.rawEnd;
                continue;
            }
        }
        result.push_back(Pass { piece.rawStart, piece.rawEnd, { i } });
    }
    return result;
}

std::optional<ClipTimeline::Range> ClipTimeline::head() const
{
    // The (rawStart, index) order puts the first piece first unless a later piece starts earlier.
    if (m_pieces.empty() || m_byStart.front() != 0)
        return std::nullopt;
    const double start = m_pieces.front().rawStart;
    if (start > tolerance)
        return Range { 0, start };
    return std::nullopt;
}

std::optional<ClipTimeline::Range> ClipTimeline::tail() const
{
    // Likewise the last piece is last in that order unless an earlier piece starts later.
    const int last = static_cast<int>(m_pieces.size()) - 1;
    if (m_pieces.empty() || m_byStart.back() != last)
        return std::nullopt;
    const double end = m_pieces.back().rawEnd;
    if (m_rawDuration - end > tolerance)
        return Range { end, m_rawDuration };
    return std::nullopt;
}

ClipTimeline::Range ClipTimeline::reach(int k) const
{
    const Piece& piece = m_pieces[static_cast<std::size_t>(k)];

    // Greatest raw end among the other pieces ending at or before this one's start.
    double lower = 0;
    auto endsAfter = std::upper_bound(m_byEnd.begin(), m_byEnd.end(), piece.rawStart + tolerance,
        [this](double value, int i) { return value < m_pieces[i].rawEnd; });
    for (auto it = endsAfter; it != m_byEnd.begin();) {
        --it;
        if (*it != k) {
            lower = m_pieces[*it].rawEnd;
            break;
        }
    }

    // Smallest raw start among the other pieces starting at or after this one's end.
    double upper = m_rawDuration;
    auto startsFrom = std::lower_bound(m_byStart.begin(), m_byStart.end(), piece.rawEnd - tolerance,
        [this](int i, double value) { return m_pieces[i].rawStart < value; });
    for (auto it = startsFrom; it != m_byStart.end(); ++it) {
        if (*it != k) {
            upper = m_pieces[*it].rawStart;
            break;
        }
    }
    return Range { lower, std::max(upper, lower) };
}

std::vector<ClipTimeline::PlayedSkip> ClipTimeline::playedSkips(const EditPlan& plan, double d)
{
    std::vector<PlayedSkip> result;
    if (!usableDuration(d)) {
        for (const SkipDecision& skip : plan.skips) {
            if (!skip.keep)
                result.push_back(PlayedSkip { skip, skip.span.end - skip.span.start });
        }
        return result;
    }
    const ClipTimeline timeline(plan, d);
    if (timeline.pieces().empty())
        return result;
    for (const SkipDecision& skip : plan.skips) {
        if (skip.keep)
            continue;
        double played = 0;
        for (const Piece& piece : timeline.pieces())
            played += std::max(0.0, std::min(piece.rawEnd, skip.span.end) - std::max(piece.rawStart, skip.span.start));
        if (played > tolerance)
            result.push_back(PlayedSkip { skip, played });
    }
    return result;
}
