#include "ui/editor/strip/FilmGeometry.h"

#include <algorithm>
#include <cmath>

namespace Surfaces
{

namespace Film
{

std::vector<Cell> cells(const StripLayout::Group& group, const StripLayout& layout)
{
    if (group.spans.empty() || !(layout.scale > 0))
        return {};
    const double origin = group.spans.front().x0;
    const double w = group.x1() - origin;
    if (!(w > 0))
        return {};
    const int n = int(std::ceil(w / kTilePitch));
    std::vector<Cell> out;
    out.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        const double c = (i + 0.5) * w / n + origin;
        out.push_back({ i * kTilePitch, layout.raw(std::min(c, group.spans.back().x1)) });
    }
    return out;
}

std::vector<double> frameTimes(const StripLayout& layout)
{
    std::vector<double> out;
    for (const StripLayout::Group& group : layout.groups())
        for (const Cell& cell : cells(group, layout))
            out.push_back(cell.t);
    return out;
}

std::vector<StripLayout::Range> gaps(const StripLayout& layout)
{
    const auto spans = layout.clipSpans();
    std::vector<StripLayout::Range> out;
    for (size_t i = 1; i < spans.size(); ++i)
        if (spans[i].x0 > spans[i - 1].x1)
            out.push_back({ spans[i - 1].x1, spans[i].x0 });
    return out;
}

} // namespace Film

namespace TrimFrame
{
std::vector<StripLayout::Range> strips(double width, const std::vector<StripLayout::Range>& gaps)
{
    const double w = std::max(width, 0.0);
    std::vector<StripLayout::Range> out;
    double from = 0;
    std::vector<StripLayout::Range> sorted = gaps;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.lower < b.lower; });
    for (const auto& gap : sorted) {
        const double lo = std::clamp(gap.lower, 0.0, w);
        const double hi = std::clamp(gap.upper, 0.0, w);
        if (lo > from)
            out.push_back({ from, lo });
        from = std::max(from, hi);
    }
    if (w > from)
        out.push_back({ from, w });
    return out;
}
} // namespace TrimFrame

namespace SkipMarks
{
// Stripes start this far into a stretch and repeat at this pitch, each this wide at most.
constexpr double kFirstStripe = 10;
constexpr double kStripePitch = 12;
constexpr double kStripeWidth = 2;

std::vector<Mark> marks(
    const std::vector<SkipDecision>& skips, const StripLayout::Group& group, double scale, bool deadAir)
{
    if (!deadAir || group.spans.empty())
        return {};
    const double origin = group.spans.front().x0;
    std::vector<Mark> out;
    for (const SkipDecision& skip : skips) {
        if (skip.keep)
            continue;
        for (const StripLayout::Span& span : group.spans) {
            const double lo = std::max(span.rawStart, skip.span.start);
            const double hi = std::min(span.rawEnd, skip.span.end);
            if (!(hi > lo))
                continue;
            Mark mark { (lo - span.rawStart) * scale + (span.x0 - origin),
                (hi - span.rawStart) * scale + (span.x0 - origin), {} };
            for (double x = mark.x0 + kFirstStripe; x < mark.x1; x += kStripePitch)
                mark.stripes.push_back({ x, x + std::min(mark.x1 - x, kStripeWidth) });
            out.push_back(std::move(mark));
        }
    }
    return out;
}
} // namespace SkipMarks

namespace Lip
{
std::vector<Bar> bars(const StripLayout::Group& group, double scale, double width, double height,
    const QList<Voiceover>& voiceovers, const std::function<double(double)>& kivoLevel,
    const std::function<double(const QUuid&, double)>& voiceLevel)
{
    if (!(width > 1) || group.spans.empty())
        return {};
    const double mid = height / 2;
    const double origin = group.spans.front().x0;
    std::vector<Bar> out;
    for (double x = 1; x < width; x += kBarPitch) {
        const double sx = x + origin;
        const StripLayout::Span* span = nullptr;
        for (const StripLayout::Span& s : group.spans)
            if (s.x0 <= sx && sx <= s.x1) {
                span = &s;
                break;
            }
        if (!span)
            continue;
        const double t = (sx - span->x0) / std::max(0.0001, scale) + span->rawStart;
        double level = 0;
        bool voice = false;
        for (const Voiceover& v : voiceovers) {
            if (v.start < t && t < v.start + v.duration) {
                level = voiceLevel(v.id, t - v.start);
                voice = true;
                break;
            }
        }
        if (!voice)
            level = kivoLevel(t);
        out.push_back({ x, mid - level * height * 0.45, std::max(1.0, level * height * 0.9), voice });
    }
    return out;
}
} // namespace Lip

} // namespace Surfaces
