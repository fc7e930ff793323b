#pragma once

#include "edit/KivoClip.h"

#include <QUuid>

#include <optional>
#include <span>
#include <vector>

namespace Surfaces
{

// The strip's mapping between raw seconds (into the recorded movie) and x points in the
// strip, 0 at its left edge: the kept clips side by side in their edited order with a
// fixed gap between them, the trimmed-off start and end as narrow stretches before the
// first and after the last clip. A plain value, rebuilt on every update; pure.
struct StripLayout {
    struct Span {
        enum class Kind { clip, head, tail };
        Kind kind = Kind::clip;
        QUuid clipID; // only for `clip`
        double rawStart = 0;
        double rawEnd = 0;
        double x0 = 0;
        double x1 = 0;

        bool operator==(const Span&) const = default;
        bool isClip() const { return kind == Kind::clip; }
    };

    // The spans drawn as one block of film: a clip with the head before it or the tail
    // after it when they touch it.
    struct Group {
        QUuid clipID;
        std::vector<Span> spans;

        double x1() const { return spans.empty() ? 0 : spans.back().x1; }
        bool operator==(const Group&) const = default;
    };

    struct Range {
        double lower = 0;
        double upper = 0;
        bool operator==(const Range&) const = default;
    };

    struct Piece {
        double x0 = 0;
        double x1 = 0;
        bool operator==(const Piece&) const = default;
    };

    // Every caller passes this gap.
    static constexpr double kGap = 6;

    double width = 0; // a negative or NaN width is stored as 0
    std::vector<Span> spans;
    double scale = 0; // points per raw second; 0 when there is nothing to lay out
    double rawDuration = 0;

    StripLayout() = default;
    StripLayout(std::span<const KivoClip> clips, double rawDuration, double width, double gap = kGap);

    std::vector<Span> clipSpans() const;
    std::vector<Group> groups() const;
    Range keptRange() const;
    // None when no span shows `raw` (cut time, a reordered kivo's trimmed ends).
    std::optional<double> x(double forRaw) const;
    // Snapped to the nearest clip edge when no span shows it, so the playhead never
    // disappears.
    double xNearest(double forRaw) const;
    double raw(double atX) const;
    std::optional<QUuid> clip(double atX) const;
    std::vector<Piece> pieces(double rawStart, double rawEnd) const;
    int dropIndex(const QUuid& id, double centerX) const;

    bool operator==(const StripLayout&) const = default;
};

namespace ThumbFrames
{
// Sample times for `count` thumbnails, each from the middle of its equal share.
std::vector<double> times(double duration, int count);
} // namespace ThumbFrames

} // namespace Surfaces
