#include "edit/StripObject.h"

#include "edit/KivoEdits.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

namespace
{

// Pills that overlap by this much or less still share a row: a drag rarely
// lands exactly on a neighbour's edge.
constexpr double kRowToleranceSeconds = 0.01;

bool conflict(const StripObject& o, const StripObject& x)
{
    return o.end - kRowToleranceSeconds > x.start && x.end > o.start + kRowToleranceSeconds;
}

// A start that is not a number sorts last, so the order stays a strict weak
// ordering whatever the edit holds.
bool startsBefore(double a, double b)
{
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

} // namespace

QString StripObject::rawValue(Kind kind)
{
    switch (kind) {
    case Kind::zoom:
        return QStringLiteral("zoom");
    case Kind::skip:
        return QStringLiteral("skip");
    case Kind::clip:
        return QStringLiteral("clip");
    case Kind::blur:
        return QStringLiteral("blur");
    case Kind::voiceover:
        return QStringLiteral("voiceover");
    }
    return {};
}

std::optional<StripObject::Kind> StripObject::kindFromRawValue(const QString& text)
{
    for (Kind k : { Kind::zoom, Kind::skip, Kind::clip, Kind::blur, Kind::voiceover }) {
        if (rawValue(k) == text)
            return k;
    }
    return std::nullopt;
}

QList<StripObject> StripObject::stacked(const QList<StripObject>& objects)
{
    std::vector<qsizetype> order(static_cast<size_t>(objects.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::stable_sort(order.begin(), order.end(),
        [&](qsizetype a, qsizetype b) { return startsBefore(objects[a].start, objects[b].start); });

    std::vector<std::vector<StripObject>> rows;
    QList<StripObject> result;
    result.reserve(objects.size());
    for (qsizetype index : order) {
        StripObject o = objects[index];
        size_t row = 0;
        for (; row < rows.size(); ++row) {
            const auto& placed = rows[row];
            if (std::none_of(placed.begin(), placed.end(), [&](const StripObject& x) { return conflict(o, x); }))
                break;
        }
        if (row == rows.size())
            rows.emplace_back();
        o.row = static_cast<int>(row);
        rows[row].push_back(o);
        result.append(o);
    }
    return result;
}

QList<StripObject> KivoEdits::stripObjects() const
{
    auto uuidText = [](const QUuid& id) { return id.toString(QUuid::WithoutBraces).toUpper(); };
    QList<StripObject> objects;
    for (const ZoomBlock& z : plan.zooms)
        objects.append(StripObject { StripObject::Kind::zoom, uuidText(z.id), z.start, z.end, 0 });
    for (const SkipDecision& s : plan.skips) {
        if (!s.keep)
            objects.append(StripObject { StripObject::Kind::skip, s.id(), s.span.start, s.span.end, 0 });
    }
    for (const MaskRegion& m : plan.masks)
        objects.append(StripObject { StripObject::Kind::blur, uuidText(m.id), m.start, m.end, 0 });
    for (const Voiceover& v : voiceovers)
        objects.append(StripObject { StripObject::Kind::voiceover, uuidText(v.id), v.start, v.start + v.duration, 0 });
    return StripObject::stacked(objects);
}
