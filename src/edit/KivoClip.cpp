#include "edit/KivoClip.h"

#include "edit/EditPlanJson.h"

#include <cmath>

namespace
{
constexpr double tolerance = 1e-6; // seconds
} // namespace

QJsonObject KivoClip::toJson() const
{
    return QJsonObject {
        { QStringLiteral("id"), planjson::uuidText(id) },
        { QStringLiteral("start"), start },
        { QStringLiteral("end"), end },
    };
}

std::expected<KivoClip, QString> KivoClip::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("Expected a clip object."));
    const QJsonObject object = value.toObject();
    KivoClip clip;

    const std::optional<QUuid> id = planjson::uuid(object.value(QStringLiteral("id")));
    clip.id = id ? *id : QUuid::createUuid();

    const QJsonValue startValue = object.value(QStringLiteral("start"));
    const QJsonValue endValue = object.value(QStringLiteral("end"));
    // One bad time leaves the clip empty as a whole, so the cleaning drops it.
    if (startValue.isDouble() && endValue.isDouble()) {
        clip.start = startValue.toDouble();
        clip.end = endValue.toDouble();
    }
    return clip;
}

std::vector<KivoClip> KivoClip::sanitized(std::span<const KivoClip> clips, double d)
{
    std::vector<KivoClip> kept;
    if (!std::isfinite(d) || d <= 0)
        return kept;
    kept.reserve(clips.size());
    for (const KivoClip& clip : clips) {
        if (!std::isfinite(clip.start) || !std::isfinite(clip.end))
            continue;
        const double start = clip.start <= 0 ? 0 : std::min(clip.start, d);
        const double end = clip.end <= 0 ? 0 : std::min(clip.end, d);
        if (end - start <= tolerance)
            continue;
        bool dropped = false;
        for (const KivoClip& k : kept) {
            const bool overlaps = end - tolerance > k.start && start + tolerance < k.end;
            if (overlaps || k.id == clip.id) {
                dropped = true;
                break;
            }
        }
        if (!dropped)
            kept.push_back(KivoClip { clip.id, start, end });
    }
    return kept;
}
