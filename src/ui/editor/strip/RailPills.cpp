#include "ui/editor/strip/RailPills.h"

#include "design/Kivo4Style.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace Surfaces
{

QString RailPill::id() const
{
    return StripObject::rawValue(object.kind) + QLatin1Char('-') + object.id + QLatin1Char('-') + QString::number(part);
}

namespace RailPills
{

std::vector<RailPill> pills(const QList<StripObject>& objects, const StripLayout& layout)
{
    if (!(layout.scale > 0))
        return {};
    struct Entry {
        StripObject object;
        int part;
        double x0;
        double x1;
    };
    std::vector<Entry> entries;
    for (const StripObject& object : objects) {
        const auto pieces = layout.pieces(object.start, object.end);
        for (size_t j = 0; j < pieces.size(); ++j)
            entries.push_back({ object, int(j), pieces[j].x0, pieces[j].x1 });
    }
    // Stacked in pixel space, each counting at least the narrowest pill's width.
    QList<StripObject> proxies;
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        proxies.append(StripObject { e.object.kind, QString::number(i), e.x0 / layout.scale,
            std::max(e.x1, e.x0 + Rail::kMinPillWidth) / layout.scale, 0 });
    }
    QHash<QString, int> rows;
    for (const StripObject& p : StripObject::stacked(proxies))
        rows.insert(p.id, p.row);

    std::vector<RailPill> out;
    out.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const int row = rows.value(QString::number(i), 0);
        StripObject object = e.object;
        object.row = row;
        out.push_back(RailPill { object,
            QRectF(e.x0, row * Rail::kRowPitch + Rail::kPillTop, std::max(e.x1 - e.x0, Rail::kMinPillWidth),
                Rail::kPillHeight),
            e.part });
    }
    return out;
}

int rowCount(const std::vector<RailPill>& pills)
{
    int rows = 0;
    for (const RailPill& p : pills)
        rows = std::max(rows, p.object.row + 1);
    return rows;
}

std::optional<RailHit> hit(const std::vector<RailPill>& pills, QPointF point)
{
    for (auto it = pills.rbegin(); it != pills.rend(); ++it) {
        const QRectF grown = it->frame.adjusted(-1, -1, 1, 1);
        // Left and top edges count, right and bottom edges do not.
        if (!(point.x() >= grown.left() && point.x() < grown.right() && point.y() >= grown.top()
                && point.y() < grown.bottom()))
            continue;
        using Grab = EditorModel::Grab;
        Grab grab = Grab::body;
        const double w = it->frame.width();
        if (it->object.kind != StripObject::Kind::voiceover && w > Rail::kEndGrabsFrom) {
            const double dx = point.x() - it->frame.left();
            if (dx <= Rail::kEndGrab)
                grab = Grab::start;
            else if (dx >= w - Rail::kEndGrab)
                grab = Grab::end;
        }
        return RailHit { *it, grab };
    }
    return std::nullopt;
}

QString helpText(StripObject::Kind kind)
{
    switch (kind) {
    case StripObject::Kind::zoom:
        return QStringLiteral("Zoom: drag to move, drag an end to resize, click for options");
    case StripObject::Kind::skip:
        return QStringLiteral("Dead air, sped up");
    case StripObject::Kind::clip:
        return QStringLiteral("A clip: click to select it, drag it to move it, drag its ends to trim it");
    case StripObject::Kind::blur:
        return QStringLiteral("A blur: click it to place the box in the preview");
    case StripObject::Kind::voiceover:
        return QStringLiteral("Voiceover: drag to move it");
    }
    return {};
}

} // namespace RailPills

QRectF StripGeometry::pillFrame(const StripObject& object) const
{
    const double y = object.row * Rail::kRowPitch + Rail::kPillTop;
    if (duration > 0 && width <= 0)
        return QRectF(0, y, Rail::kMinPillWidth, Rail::kPillHeight);
    double x = 0;
    double xEnd = 0;
    if (duration > 0) {
        const auto at = [&](double t) { return std::isfinite(t) ? std::clamp(t / duration, 0.0, 1.0) * width : 0.0; };
        x = at(object.start);
        xEnd = at(object.end);
    }
    const double w = xEnd - x;
    return QRectF(x, y, std::isnan(w) ? Rail::kMinPillWidth : std::max(w, Rail::kMinPillWidth), Rail::kPillHeight);
}

namespace StripGlyph
{

namespace
{
void line(QPainterPath& p, double x0, double y0, double x1, double y1)
{
    p.moveTo(x0, y0);
    p.lineTo(x1, y1);
}
} // namespace

QPainterPath path(Name name)
{
    QPainterPath p;
    switch (name) {
    case Name::zoomIn:
        p.addEllipse(QRectF(4.3, 4.3, 12.6, 12.6));
        line(p, 15.3, 15.3, 20.3, 20.3);
        line(p, 10.6, 8, 10.6, 13.2);
        line(p, 8, 10.6, 13.2, 10.6);
        break;
    case Name::fast:
        p.moveTo(3.6, 6.6);
        p.lineTo(11, 12);
        p.lineTo(3.6, 17.4);
        p.closeSubpath();
        p.moveTo(12.4, 6.6);
        p.lineTo(19.8, 12);
        p.lineTo(12.4, 17.4);
        p.closeSubpath();
        break;
    case Name::blurGrid:
        p.addRoundedRect(QRectF(3.6, 3.6, 16.8, 16.8), 3.2, 3.2);
        line(p, 3.6, 9.2, 20.4, 9.2);
        line(p, 3.6, 14.8, 20.4, 14.8);
        line(p, 9.2, 3.6, 9.2, 20.4);
        line(p, 14.8, 3.6, 14.8, 20.4);
        break;
    case Name::mic:
        p.addRoundedRect(QRectF(9, 3.4, 6, 11.2), 3, 3);
        // From the left, under the capsule, round to the right (y grows downwards).
        p.moveTo(5.6, 11.4);
        p.arcTo(QRectF(12 - 6.4, 11.4 - 6.4, 12.8, 12.8), 180, 180);
        line(p, 12, 17.9, 12, 20.6);
        break;
    case Name::scissors:
        p.addEllipse(QRectF(3.8, 4.4, 5.2, 5.2));
        p.addEllipse(QRectF(3.8, 14.4, 5.2, 5.2));
        line(p, 8.6, 8.5, 19.5, 17.2);
        line(p, 8.6, 15.5, 19.5, 6.8);
        break;
    case Name::chevronLeft:
        p.moveTo(14.5, 5.5);
        p.lineTo(8, 12);
        p.lineTo(14.5, 18.5);
        break;
    case Name::chevronRight:
        p.moveTo(9.5, 5.5);
        p.lineTo(16, 12);
        p.lineTo(9.5, 18.5);
        break;
    }
    return p;
}

std::optional<Name> fromText(const QString& text)
{
    static const QHash<QString, Name> names { { QStringLiteral("zoomIn"), Name::zoomIn },
        { QStringLiteral("fast"), Name::fast }, { QStringLiteral("blurGrid"), Name::blurGrid },
        { QStringLiteral("mic"), Name::mic }, { QStringLiteral("scissors"), Name::scissors },
        { QStringLiteral("chevronLeft"), Name::chevronLeft }, { QStringLiteral("chevronRight"), Name::chevronRight } };
    const auto it = names.constFind(text);
    if (it == names.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace StripGlyph

PillLook PillLook::of(StripObject::Kind kind, bool off)
{
    namespace P = Kivo4Style::Palette;
    PillLook look;
    switch (kind) {
    case StripObject::Kind::zoom:
        look = { P::zoomPill(), StripGlyph::Name::zoomIn, 11, 2.4 };
        break;
    case StripObject::Kind::skip:
        look = { P::skipPill(), StripGlyph::Name::fast, 10, 0 };
        break;
    case StripObject::Kind::clip:
        look = { P::yellow(), StripGlyph::Name::scissors, 11, 2.2 };
        break;
    case StripObject::Kind::blur:
        look = { P::blurPill(), StripGlyph::Name::blurGrid, 11, 2.0 };
        break;
    case StripObject::Kind::voiceover:
        look = { P::voiceoverPill(), StripGlyph::Name::mic, 11, 2.2 };
        break;
    }
    const bool voice = kind == StripObject::Kind::voiceover;
    // The grip colour follows the kind alone, off or on.
    look.grip = voice ? P::pillGripOnOrange() : P::pillGrip();
    if (off) {
        look.fill = Qt::transparent;
        look.content = P::ink2();
        look.border = P::skipPillOffStroke();
        look.borderWidth = 1;
    } else {
        look.content = voice ? P::onOrange() : QColor(Qt::white);
        look.border = P::pillHairline();
        look.borderWidth = 0.5;
    }
    return look;
}

} // namespace Surfaces
