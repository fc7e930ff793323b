#include "design/Kivo4Icon.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Surfaces
{

namespace Kivo4Icon
{

namespace
{

struct GlyphEntry {
    Glyph glyph;
    const char* name;
    const char* markup;
};

const std::vector<GlyphEntry>& entries()
{
    static const std::vector<GlyphEntry> list {
#define KIVO4_GLYPH(name, markup) { Glyph::name, #name, markup },
#include "design/Kivo4Glyphs.inc"
#undef KIVO4_GLYPH
    };
    return list;
}

} // namespace

const std::vector<Glyph>& allCases()
{
    static const std::vector<Glyph> cases = [] {
        std::vector<Glyph> list;
        for (const GlyphEntry& e : entries())
            list.push_back(e.glyph);
        return list;
    }();
    return cases;
}

QString rawValue(Glyph glyph)
{
    return QString::fromLatin1(entries()[size_t(glyph)].name);
}

std::optional<Glyph> fromRawValue(const QString& raw)
{
    for (const GlyphEntry& e : entries())
        if (raw == QLatin1String(e.name))
            return e.glyph;
    return std::nullopt;
}

QString markup(Glyph glyph)
{
    return QString::fromUtf8(entries()[size_t(glyph)].markup);
}

const QHash<Glyph, std::vector<ProtoSVG::Element>>& table()
{
    static const QHash<Glyph, std::vector<ProtoSVG::Element>> parsed = [] {
        QHash<Glyph, std::vector<ProtoSVG::Element>> t;
        for (Glyph g : allCases())
            t.insert(g, ProtoSVG::elements(markup(g)));
        return t;
    }();
    return parsed;
}

void paintElements(QPainter& painter, const std::vector<ProtoSVG::Element>& elements, const QRectF& bounds,
    double stroke, const QColor& color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(bounds.topLeft());
    const double scale = std::min(bounds.width(), bounds.height()) / 24.0;
    painter.scale(scale, scale);
    for (const ProtoSVG::Element& e : elements) {
        if (e.fills)
            painter.fillPath(e.path, color);
        if (e.strokes) {
            QPen pen(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            pen.setMiterLimit(10);
            // Qt's dash lengths are in pen widths; the markup's are in box units.
            double total = 0;
            for (double d : e.dash)
                total += std::max(0.0, d);
            if (!e.dash.isEmpty() && total > 0 && stroke > 0) {
                QList<qreal> pattern;
                for (double d : e.dash)
                    pattern << std::max(0.0, d) / stroke;
                if (pattern.size() % 2)
                    pattern += pattern;
                pen.setDashPattern(pattern);
                pen.setDashOffset(0);
            }
            painter.strokePath(e.path, pen);
        }
    }
    painter.restore();
}

void paint(QPainter& painter, Glyph glyph, const QRectF& bounds, double stroke, const QColor& color)
{
    const auto it = table().constFind(glyph);
    if (it == table().constEnd() || it->empty())
        return;
    paintElements(painter, *it, bounds, stroke, color);
}

} // namespace Kivo4Icon

namespace Kivo4Symbol
{

namespace
{

struct SymbolEntry {
    const char* name;
    const char* markup;
};

// Drawn like the glyphs: line art in a 24-unit box, in the same SVG subset.
constexpr SymbolEntry kSymbols[] = {
    { "square.on.square",
        R"(<rect x="3.5" y="8.5" width="12" height="12" rx="2.4"/>)"
        R"(<path d="M8.5 8.5V5.9a2.4 2.4 0 0 1 2.4-2.4h7.2a2.4 2.4 0 0 1 2.4 2.4v7.2a2.4 2.4 0 0 1-2.4 2.4h-2.6"/>)" },
    { "arrow.down", R"(<path d="M12 4v15.5M5.8 13.3l6.2 6.2 6.2-6.2"/>)" },
};

} // namespace

QStringList names()
{
    QStringList list;
    for (const SymbolEntry& e : kSymbols)
        list << QString::fromLatin1(e.name);
    return list;
}

const std::vector<ProtoSVG::Element>* elements(const QString& name)
{
    static const QHash<QString, std::vector<ProtoSVG::Element>> parsed = [] {
        QHash<QString, std::vector<ProtoSVG::Element>> t;
        for (const SymbolEntry& e : kSymbols)
            t.insert(QString::fromLatin1(e.name), ProtoSVG::elements(QString::fromUtf8(e.markup)));
        return t;
    }();
    const auto it = parsed.constFind(name);
    return it == parsed.constEnd() ? nullptr : &*it;
}

bool paint(QPainter& painter, const QString& name, const QRectF& bounds, double stroke, const QColor& color)
{
    const auto* found = elements(name);
    if (!found || found->empty())
        return false;
    Kivo4Icon::paintElements(painter, *found, bounds, stroke, color);
    return true;
}

} // namespace Kivo4Symbol

namespace
{

QColor rgb(int r, int g, int b, double alpha = 1)
{
    QColor c(r, g, b);
    c.setAlphaF(float(alpha));
    return c;
}

QPainterPath ellipse(double x, double y, double w, double h)
{
    QPainterPath p;
    p.addEllipse(QRectF(x, y, w, h));
    return p;
}

QPainterPath rounded(double x, double y, double w, double h, double r)
{
    QPainterPath p;
    p.addRoundedRect(QRectF(x, y, w, h), r, r);
    return p;
}

// An elliptical radial gradient with radius 1 at (`rx`, `ry`) about `centre`, filling
// `clip`, painted in its own copy of the context.
void radialInClip(QPainter& p, const QRectF& clip, QPointF centre, double rx, double ry, const QGradientStops& stops)
{
    p.save();
    p.setClipRect(clip, Qt::IntersectClip);
    QRadialGradient gradient(QPointF(0, 0), 1);
    gradient.setStops(stops);
    QBrush brush(gradient);
    brush.setTransform(QTransform::fromScale(rx, ry) * QTransform::fromTranslate(centre.x(), centre.y()));
    p.fillRect(clip, brush);
    p.restore();
}

QPen roundPen(const QColor& c, double width, bool roundCaps)
{
    return QPen(c, width, Qt::SolidLine, roundCaps ? Qt::RoundCap : Qt::FlatCap, Qt::MiterJoin);
}

} // namespace

namespace Kivo4Face
{

void paint(QPainter& p, const QSizeF& size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double scale = std::min(size.width(), size.height()) / 120.0;
    p.scale(scale, scale);
    const QRectF clip(-70, -10, 260, 160);
    radialInClip(p, clip, { 2.8, 25.2 }, 247, 152,
        { { 0, rgb(246, 220, 185) }, { 0.5, rgb(169, 138, 116) }, { 1, rgb(59, 49, 48) } });
    p.fillRect(QRectF(-70, 96, 260, 60), rgb(44, 36, 32, 0.55));
    p.fillPath(ellipse(9, 19, 22, 22), rgb(255, 244, 220, 0.32));
    p.fillPath(ellipse(92, 13, 14, 14), rgb(255, 224, 174, 0.22));
    p.fillPath(ellipse(100, 48, 8, 8), rgb(255, 255, 255, 0.14));

    QPainterPath shoulders(QPointF(14, 122));
    shoulders.cubicTo(QPointF(17, 99), QPointF(34, 89), QPointF(60, 89));
    shoulders.cubicTo(QPointF(86, 89), QPointF(103, 99), QPointF(106, 122));
    shoulders.closeSubpath();
    QLinearGradient shirt(QPointF(0, 89), QPointF(0, 122));
    shirt.setColorAt(0, rgb(64, 89, 138));
    shirt.setColorAt(1, rgb(31, 47, 82));
    p.fillPath(shoulders, shirt);

    QPainterPath collar(QPointF(48, 90));
    collar.cubicTo(QPointF(52, 95), QPointF(68, 95), QPointF(72, 90));
    p.strokePath(collar, roundPen(rgb(44, 65, 112), 2, false));

    QPainterPath neck(QPointF(50.5, 76));
    neck.lineTo(69.5, 76);
    neck.lineTo(69.5, 89);
    neck.cubicTo(QPointF(66, 93.4), QPointF(54, 93.4), QPointF(50.5, 89));
    neck.closeSubpath();
    p.fillPath(neck, rgb(196, 144, 108));

    p.fillPath(ellipse(38.1, 53.3, 6.6, 10.4), rgb(216, 164, 126));
    p.fillPath(ellipse(75.3, 53.3, 6.6, 10.4), rgb(193, 140, 103));

    QLinearGradient skin(QPointF(41, 32.5), QPointF(79, 41.9));
    skin.setColorAt(0, rgb(242, 204, 168));
    skin.setColorAt(0.65, rgb(220, 170, 131));
    skin.setColorAt(1, rgb(182, 131, 95));
    p.fillPath(ellipse(41, 32.5, 38, 47), skin);

    const QColor hairColour = rgb(42, 28, 22);
    QPainterPath hair(QPointF(40.6, 53));
    hair.cubicTo(QPointF(38.2, 36.4), QPointF(48.2, 24.6), QPointF(61.6, 24.6));
    hair.cubicTo(QPointF(75.2, 24.6), QPointF(84.2, 34.2), QPointF(81.6, 50.6));
    hair.cubicTo(QPointF(78.4, 43.2), QPointF(72.2, 39), QPointF(67, 38));
    hair.cubicTo(QPointF(59.8, 42.4), QPointF(50.2, 44.6), QPointF(40.6, 53));
    hair.closeSubpath();
    p.fillPath(hair, hairColour);

    QPainterPath brows(QPointF(48.4, 51.6));
    brows.quadTo(QPointF(52.6, 49.6), QPointF(56.6, 51.4));
    brows.moveTo(63.4, 51.4);
    brows.quadTo(QPointF(67.6, 49.6), QPointF(71.6, 51.6));
    p.strokePath(brows, roundPen(hairColour, 1.6, true));

    p.fillPath(ellipse(50.7, 55.3, 3.8, 4.6), hairColour);
    p.fillPath(ellipse(65.5, 55.3, 3.8, 4.6), hairColour);

    QPainterPath nose(QPointF(60.2, 59.6));
    nose.quadTo(QPointF(58.6, 64.8), QPointF(61.8, 65.8));
    p.strokePath(nose, roundPen(rgb(176, 125, 91), 1.3, true));

    QPainterPath mouth(QPointF(54, 70.4));
    mouth.quadTo(QPointF(60, 74.8), QPointF(66, 70.4));
    p.strokePath(mouth, roundPen(rgb(142, 80, 64), 1.7, true));

    radialInClip(p, clip, { 8, 38 }, 208, 128, { { 0, rgb(255, 255, 255, 0.22) }, { 1, rgb(255, 255, 255, 0) } });
    p.restore();
}

} // namespace Kivo4Face

namespace Kivo4IconArt
{

void paint(QPainter& p, double size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 100, size / 100);
    QLinearGradient tile(QPointF(0, 3), QPointF(0, 97));
    tile.setColorAt(0, rgb(59, 61, 71));
    tile.setColorAt(1, rgb(21, 22, 26));
    p.fillPath(rounded(3, 3, 94, 94, 22), tile);
    p.strokePath(rounded(3.5, 3.5, 93, 93, 21.5), QPen(rgb(255, 255, 255, 0.14), 1));
    QLinearGradient screen(QPointF(14, 20), QPointF(86, 75));
    screen.setColorAt(0, rgb(255, 177, 140));
    screen.setColorAt(0.5, rgb(255, 95, 140));
    screen.setColorAt(1, rgb(139, 92, 255));
    p.fillPath(rounded(14, 20, 72, 55, 10), screen);
    p.fillPath(rounded(22.5, 28, 55, 38, 5), Qt::white);
    p.fillPath(rounded(22.5, 28, 55, 7, 3), rgb(236, 234, 242));
    p.fillPath(rounded(27, 40, 26, 3.4, 1.7), rgb(201, 198, 214));
    p.fillPath(rounded(27, 47, 36, 3.4, 1.7), rgb(221, 219, 230));
    p.fillPath(rounded(27, 54, 20, 3.4, 1.7), rgb(221, 219, 230));
    p.fillPath(ellipse(61.5, 59.5, 25, 25), rgb(21, 22, 26));
    QLinearGradient dot(QPointF(0, 62.5), QPointF(0, 81.5));
    dot.setColorAt(0, rgb(255, 107, 94));
    dot.setColorAt(1, rgb(229, 36, 59));
    p.fillPath(ellipse(64.5, 62.5, 19, 19), dot);
    p.restore();
}

} // namespace Kivo4IconArt

} // namespace Surfaces
