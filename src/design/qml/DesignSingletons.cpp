#include "design/qml/DesignSingletons.h"

#include "design/Kivo4Style.h"
#include "design/Kivo4TextMetrics.h"
#include "design/ProtoLineSnap.h"
#include "design/PrototypeSpring.h"

using namespace Surfaces;

namespace
{

QVariantMap roleMap(const Kivo4Style::TextRole& role)
{
    return {
        { "family", QString::fromLatin1(Kivo4Style::kFontFamily) },
        { "pixelSize", role.size },
        { "pointSize", role.size * 72.0 / 96.0 },
        { "weight", int(role.qtWeight()) },
        { "letterSpacing", role.tracking() },
        { "lineHeight", role.linePixels() },
    };
}

QVariantMap springMap(const DampedSpring& spring)
{
    return spring.qmlEasing();
}

QVariantMap curveMap(const TimingCurve& curve)
{
    return { { "duration", qRound(curve.seconds * 1000) }, { "bezierCurve", curve.qmlBezierCurve() } };
}

} // namespace

QVariantMap Kivo4StyleTokens::palette() const
{
    QVariantMap map;
    for (const auto& c : Kivo4Style::Palette::all())
        map.insert(QString::fromLatin1(c.name), c.value);
    return map;
}

QVariantMap Kivo4StyleTokens::text() const
{
    QVariantMap map;
    for (const auto& r : Kivo4Style::Typography::all())
        map.insert(QString::fromLatin1(r.name), roleMap(r.value));
    return map;
}

QVariantMap Kivo4StyleTokens::shadows() const
{
    QVariantMap map;
    for (const auto& s : Kivo4Style::Shadows::all())
        map.insert(QString::fromLatin1(s.name),
            QVariantMap { { "color", s.value.color }, { "y", s.value.y }, { "radius", s.value.radius() } });
    return map;
}

QColor Kivo4StyleTokens::windowEdgeColor() const
{
    return Kivo4Style::Stroke::windowEdgeColor();
}

QString Kivo4StyleTokens::fontFamily() const
{
    return QString::fromLatin1(Kivo4Style::kFontFamily);
}

qreal Kivo4StyleTokens::slack(qreal measured, qreal line, qreal spacing) const
{
    return ProtoLineSnap::slack(measured, line, spacing);
}

qreal Kivo4StyleTokens::lineHeight(const QString& role) const
{
    for (const auto& r : Kivo4Style::Typography::all())
        if (role == QLatin1String(r.name))
            return Kivo4TextMetrics::lineHeight(r.value);
    return 0;
}

QVariantMap PrototypeSpringTokens::sheet() const
{
    return springMap(PrototypeSpring::sheet());
}

QVariantMap PrototypeSpringTokens::bounce() const
{
    return springMap(PrototypeSpring::bounce());
}

QVariantMap PrototypeSpringTokens::snap() const
{
    return springMap(PrototypeSpring::snap());
}

QVariantMap PrototypeSpringTokens::press() const
{
    return springMap(PrototypeSpring::press());
}

QVariantMap PrototypeSpringTokens::pressIn() const
{
    return curveMap(PrototypeSpring::pressIn());
}

QVariantMap PrototypeSpringTokens::switchKnob() const
{
    return curveMap(PrototypeSpring::switchKnob());
}

QVariantMap PrototypeSpringTokens::switchTrack() const
{
    return curveMap(PrototypeSpring::switchTrack());
}
