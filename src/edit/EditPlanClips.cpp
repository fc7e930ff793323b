#include "edit/EditPlan.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kEpsilon = 0.000001;

// The start in whole milliseconds, held to the twelve digits an id has for it.
qint64 idMilliseconds(double segmentStart)
{
    constexpr double maxMilliseconds = 999999999999.0;
    const double ms = std::round(segmentStart * 1000);
    return static_cast<qint64>(std::isnan(ms) ? 0 : std::clamp(ms, 0.0, maxMilliseconds));
}

// The same segment start always gives the same clip id, so a plan without a
// clip list resolves to stable ids: the start in whole milliseconds in the last
// twelve digits. Segments that start within the same millisecond would share an
// id and the clip cleaning would drop all but the first, so the n-th repeat puts n
// in the second group, which a first occurrence never has: the same plan still
// always gives the same ids. Past the second group's 65,535 the repeat goes on in
// the free digits of the third and fourth groups, so every repeat has an id of its own.
QUuid derivedClipID(qint64 milliseconds, qint64 repeat)
{
    const QString text = QStringLiteral("7A4E0C11-%1-%2-%3-%4")
                             .arg(repeat & 0xFFFF, 4, 16, QLatin1Char('0'))
                             .arg(0x4000 | ((repeat >> 16) & 0xFFF), 4, 16, QLatin1Char('0'))
                             .arg(0x8000 | ((repeat >> 28) & 0xFFF), 4, 16, QLatin1Char('0'))
                             .arg(milliseconds, 12, 10, QLatin1Char('0'));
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
    // Ids of different milliseconds never meet, so counting the starts of each
    // millisecond numbers the repeats in one pass.
    QHash<qint64, qint64> seen;
    for (const Segment& segment : segments(rawDuration)) {
        const qint64 ms = idMilliseconds(segment.start);
        derived.push_back(KivoClip { derivedClipID(ms, seen[ms]++), segment.start, segment.end });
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
