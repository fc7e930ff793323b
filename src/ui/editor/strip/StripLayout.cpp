#include "ui/editor/strip/StripLayout.h"

#include "edit/ClipTimeline.h"

#include <algorithm>
#include <cmath>

namespace Surfaces
{

StripLayout::StripLayout(std::span<const KivoClip> clips, double rawDuration_, double width_, double gap)
    : rawDuration(rawDuration_)
{
    const ClipTimeline timeline(clips, {}, rawDuration_);
    std::vector<Span> entries;
    if (const auto head = timeline.head())
        entries.push_back(Span { Span::Kind::head, {}, head->lower, head->upper });
    for (const ClipTimeline::Piece& piece : timeline.pieces())
        entries.push_back(Span { Span::Kind::clip, piece.id, piece.rawStart, piece.rawEnd });
    if (const auto tail = timeline.tail())
        entries.push_back(Span { Span::Kind::tail, {}, tail->lower, tail->upper });
    const size_t n = timeline.pieces().size();
    if (n == 0) {
        entries.clear();
        // The whole recording shows as trimmed-off film.
        if (rawDuration_ > 0)
            entries.push_back(Span { Span::Kind::tail, {}, 0, rawDuration_ });
    }

    width = width_ >= 0 ? width_ : 0; // NaN fails the test too
    double sum = 0;
    for (const Span& e : entries)
        sum += e.rawEnd - e.rawStart;
    scale = sum > 0 ? std::max(width - double(n > 0 ? n - 1 : 0) * gap, 0.0) / sum : 0;

    double x = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        Span span = entries[i];
        span.x0 = x;
        span.x1 = x + (span.rawEnd - span.rawStart) * scale;
        x = span.x1;
        if (span.isClip() && i + 1 < entries.size() && entries[i + 1].isClip())
            x += gap;
        spans.push_back(span);
    }
}

std::vector<StripLayout::Span> StripLayout::clipSpans() const
{
    std::vector<Span> out;
    for (const Span& s : spans)
        if (s.isClip())
            out.push_back(s);
    return out;
}

std::vector<StripLayout::Group> StripLayout::groups() const
{
    const std::vector<Span> clipsOnly = clipSpans();
    std::vector<Group> out;
    for (size_t i = 0; i < clipsOnly.size(); ++i) {
        Group group { clipsOnly[i].clipID, {} };
        if (i == 0 && !spans.empty() && spans.front().kind == Span::Kind::head)
            group.spans.push_back(spans.front());
        group.spans.push_back(clipsOnly[i]);
        if (i + 1 == clipsOnly.size() && !spans.empty() && spans.back().kind == Span::Kind::tail)
            group.spans.push_back(spans.back());
        out.push_back(std::move(group));
    }
    return out;
}

StripLayout::Range StripLayout::keptRange() const
{
    const Span* first = nullptr;
    const Span* last = nullptr;
    for (const Span& s : spans) {
        if (!s.isClip())
            continue;
        if (!first)
            first = &s;
        last = &s;
    }
    if (!first)
        return {};
    return { first->x0, std::max(first->x0, last->x1) };
}

std::optional<double> StripLayout::x(double t) const
{
    if (!std::isfinite(t))
        return std::nullopt;
    const Span* found = nullptr;
    for (const Span& s : spans)
        if (s.isClip() && s.rawStart <= t && t <= s.rawEnd) {
            found = &s;
            break;
        }
    if (!found)
        for (const Span& s : spans)
            if (s.rawStart <= t && t <= s.rawEnd) {
                found = &s;
                break;
            }
    if (!found)
        return std::nullopt;
    return found->x0 + (t - found->rawStart) * scale;
}

double StripLayout::xNearest(double t) const
{
    if (const auto at = x(t))
        return *at;
    const Span* best = nullptr;
    const Span* first = nullptr;
    for (const Span& s : spans) {
        if (!s.isClip())
            continue;
        if (!first)
            first = &s;
        if (s.rawEnd <= t && (!best || s.rawEnd > best->rawEnd))
            best = &s;
    }
    if (best)
        return best->x1;
    return first ? first->x0 : 0;
}

double StripLayout::raw(double atX) const
{
    if (spans.empty() || !(scale > 0))
        return 0;
    const double x = std::isfinite(atX) ? std::clamp(atX, 0.0, width) : 0;
    for (const Span& s : spans)
        if (s.x0 <= x && x <= s.x1)
            return s.rawStart + (x - s.x0) / scale;
    const Span* best = nullptr;
    double bestDistance = 0;
    for (const Span& s : spans) {
        const double d = std::min(std::abs(s.x0 - x), std::abs(s.x1 - x));
        if (!best || d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    return std::abs(best->x0 - x) <= std::abs(best->x1 - x) ? best->rawStart : best->rawEnd;
}

std::optional<QUuid> StripLayout::clip(double atX) const
{
    for (const Span& s : spans)
        if (s.isClip() && s.x0 <= atX && atX <= s.x1)
            return s.clipID;
    return std::nullopt;
}

std::vector<StripLayout::Piece> StripLayout::pieces(double a, double b) const
{
    const bool instant = b - a <= 1e-9;
    std::vector<Piece> raw;
    for (const Span& s : spans) {
        const double lo = std::max(a, s.rawStart);
        const double hi = std::min(b, s.rawEnd);
        if (hi > lo + 1e-9 || (instant && s.rawStart <= a && a < s.rawEnd))
            raw.push_back({ s.x0 + (lo - s.rawStart) * scale, s.x0 + (std::max(hi, lo) - s.rawStart) * scale });
    }
    std::vector<Piece> merged;
    for (const Piece& p : raw) {
        if (!merged.empty() && std::abs(p.x0 - merged.back().x1) < 0.01)
            merged.back().x1 = p.x1;
        else
            merged.push_back(p);
    }
    return merged;
}

int StripLayout::dropIndex(const QUuid& id, double centerX) const
{
    int n = 0;
    for (const Span& s : spans)
        if (s.isClip() && s.clipID != id && (s.x0 + s.x1) * 0.5 < centerX)
            ++n;
    return n;
}

namespace ThumbFrames
{
std::vector<double> times(double duration, int count)
{
    if (count <= 0 || !std::isfinite(duration) || !(duration > 0))
        return {};
    std::vector<double> out;
    out.reserve(size_t(count));
    for (int j = 0; j < count; ++j)
        out.push_back((j + 0.5) / count * duration);
    return out;
}
} // namespace ThumbFrames

} // namespace Surfaces
