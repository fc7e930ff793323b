#include "edit/EditPlan.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kEpsilon = 0.000001;

// The same segment start always gives the same clip id, so a plan without a
// clip list resolves to stable ids: the start in whole milliseconds in the last
// twelve digits. Segments that start within the same millisecond would share an
// id and the clip cleaning would drop all but the first, so the n-th repeat puts n
// in the second group, which a first occurrence never has: the same plan still
// always gives the same ids.
QUuid derivedClipID(double segmentStart, int repeat)
{
    constexpr double maxMilliseconds = 999999999999.0;
    const double ms = std::round(segmentStart * 1000);
    const double clamped = std::isnan(ms) ? 0 : std::clamp(ms, 0.0, maxMilliseconds);
    const QString text = QStringLiteral("7A4E0C11-%1-4000-8000-%2")
                             .arg(repeat & 0xFFFF, 4, 16, QLatin1Char('0'))
                             .arg(static_cast<qint64>(clamped), 12, 10, QLatin1Char('0'));
    const QUuid id = QUuid::fromString(text);
    return id.isNull() ? QUuid::createUuid() : id;
}

bool within(double a, double b)
{
    return std::abs(a - b) <= kEpsilon;
}

} // namespace

std::vector<KivoClip> EditPlan::resolvedClips(double rawDuration) const
{
    if (clips)
        return KivoClip::sanitized(*clips, rawDuration);
    std::vector<KivoClip> derived;
    for (const Segment& segment : segments(rawDuration)) {
        int repeat = 0;
        QUuid id = derivedClipID(segment.start, repeat);
        // Segments are few and in raw order, so colliding ones sit side by side.
        while (std::ranges::any_of(derived, [&](const KivoClip& clip) { return clip.id == id; }))
            id = derivedClipID(segment.start, ++repeat);
        derived.push_back(KivoClip { id, segment.start, segment.end });
    }
    return derived;
}

void EditPlan::projectClips(double rawDuration)
{
    if (!clips)
        return;
    std::vector<KivoClip> ordered = KivoClip::sanitized(*clips, rawDuration);
    std::ranges::stable_sort(ordered, {}, &KivoClip::start);
    if (ordered.empty()) {
        trimIn.reset();
        trimOut.reset();
        cuts.clear();
        splits.clear();
        return;
    }

    const KivoClip& first = ordered.front();
    const KivoClip& last = ordered.back();
    trimIn = first.start > kEpsilon ? std::optional<double>(first.start) : std::nullopt;
    trimOut = rawDuration - last.end > kEpsilon ? std::optional<double>(last.end) : std::nullopt;

    std::vector<CutRange> gapCuts;
    std::vector<double> splitPoints;
    for (size_t i = 1; i < ordered.size(); ++i) {
        const KivoClip& a = ordered[i - 1];
        const KivoClip& b = ordered[i];
        if (b.start - a.end > kEpsilon) {
            // An old cut over the same gap keeps its id and its transition.
            const auto old = std::ranges::find_if(
                cuts, [&](const CutRange& cut) { return within(cut.start, a.end) && within(cut.end, b.start); });
            if (old != cuts.end())
                gapCuts.push_back(CutRange { old->id, a.end, b.start, old->transition });
            else
                gapCuts.push_back(CutRange { QUuid::createUuid(), a.end, b.start, std::nullopt });
        } else {
            splitPoints.push_back(b.start);
        }
    }
    cuts = std::move(gapCuts);
    splits = std::move(splitPoints);
}
