#include "edit/ZoomBlock.h"

#include "edit/EditPlanJson.h"

#include <cmath>
#include <limits>

namespace
{
QString missing(const QString& key)
{
    return QStringLiteral("No value associated with key \"%1\".").arg(key);
}

QString mismatch(const QString& key, const char* expected)
{
    return QStringLiteral("Expected %1 under key \"%2\".").arg(QLatin1String(expected), key);
}

std::expected<double, QString> number(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::unexpected(missing(key));
    if (!value.isDouble())
        return std::unexpected(mismatch(key, "a number"));
    return value.toDouble();
}

// A JSON number that is a whole value within the range of int; fractions are refused.
std::expected<int, QString> integer(const QJsonObject& object, const QString& key)
{
    auto value = number(object, key);
    if (!value)
        return std::unexpected(value.error());
    const double d = *value;
    if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<int>::min()
        || d > std::numeric_limits<int>::max())
        return std::unexpected(mismatch(key, "an integer"));
    return static_cast<int>(d);
}
} // namespace

QJsonObject ZoomBlock::Origin::toJson() const
{
    if (m_kind == Kind::mark)
        return QJsonObject { { QStringLiteral("mark"), QJsonObject {} } };
    return QJsonObject { { QStringLiteral("clickCluster"), QJsonObject { { QStringLiteral("count"), m_count } } } };
}

std::expected<ZoomBlock::Origin, QString> ZoomBlock::Origin::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("Expected an origin object."));
    const QJsonObject object = value.toObject();
    const bool hasMark = object.contains(QStringLiteral("mark"));
    const bool hasCluster = object.contains(QStringLiteral("clickCluster"));
    if (hasMark == hasCluster)
        return std::unexpected(QStringLiteral("Invalid number of keys found, expected one."));
    if (hasMark) {
        if (!object.value(QStringLiteral("mark")).isObject())
            return std::unexpected(mismatch(QStringLiteral("mark"), "an object"));
        return mark();
    }
    const QJsonValue cluster = object.value(QStringLiteral("clickCluster"));
    if (!cluster.isObject())
        return std::unexpected(mismatch(QStringLiteral("clickCluster"), "an object"));
    auto count = integer(cluster.toObject(), QStringLiteral("count"));
    if (!count)
        return std::unexpected(count.error());
    return clickCluster(*count);
}

QJsonObject ZoomBlock::toJson() const
{
    QJsonObject object {
        { QStringLiteral("id"), planjson::uuidText(id) },
        { QStringLiteral("start"), start },
        { QStringLiteral("end"), end },
        { QStringLiteral("centerX"), centerX },
        { QStringLiteral("centerY"), centerY },
        { QStringLiteral("scale"), scale },
        { QStringLiteral("origin"), origin.toJson() },
    };
    if (style)
        object.insert(QStringLiteral("style"), *style);
    return object;
}

std::expected<ZoomBlock, QString> ZoomBlock::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::unexpected(QStringLiteral("Expected a zoom object."));
    const QJsonObject object = value.toObject();
    ZoomBlock block;

    const QJsonValue idValue = object.value(QStringLiteral("id"));
    if (idValue.isUndefined() || idValue.isNull())
        return std::unexpected(missing(QStringLiteral("id")));
    if (!idValue.isString())
        return std::unexpected(mismatch(QStringLiteral("id"), "a UUID string"));
    const auto id = planjson::uuid(idValue);
    if (!id)
        return std::unexpected(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    block.id = *id;

    struct Field {
        const char* key;
        double ZoomBlock::*member;
    };
    static constexpr Field fields[] = {
        { "start", &ZoomBlock::start },
        { "end", &ZoomBlock::end },
        { "centerX", &ZoomBlock::centerX },
        { "centerY", &ZoomBlock::centerY },
        { "scale", &ZoomBlock::scale },
    };
    for (const Field& field : fields) {
        auto n = number(object, QLatin1String(field.key));
        if (!n)
            return std::unexpected(n.error());
        block.*field.member = *n;
    }

    const QJsonValue originValue = object.value(QStringLiteral("origin"));
    if (originValue.isUndefined() || originValue.isNull())
        return std::unexpected(missing(QStringLiteral("origin")));
    auto origin = Origin::fromJson(originValue);
    if (!origin)
        return std::unexpected(origin.error());
    block.origin = *origin;

    const QJsonValue styleValue = object.value(QStringLiteral("style"));
    if (!styleValue.isUndefined() && !styleValue.isNull()) {
        if (!styleValue.isString())
            return std::unexpected(mismatch(QStringLiteral("style"), "a string"));
        block.style = styleValue.toString();
    }
    return block;
}
