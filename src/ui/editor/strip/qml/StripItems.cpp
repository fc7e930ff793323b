#include "ui/editor/strip/qml/StripItems.h"

#include "design/Kivo4Style.h"
#include "ui/editor/strip/FilmGeometry.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace Surfaces
{

namespace
{

// A rectangle with its own radius at each corner.
QPainterPath unevenRect(const QRectF& r, double topLeft, double topRight, double bottomRight, double bottomLeft)
{
    QPainterPath p;
    p.moveTo(r.left() + topLeft, r.top());
    p.lineTo(r.right() - topRight, r.top());
    if (topRight > 0)
        p.arcTo(QRectF(r.right() - 2 * topRight, r.top(), 2 * topRight, 2 * topRight), 90, -90);
    p.lineTo(r.right(), r.bottom() - bottomRight);
    if (bottomRight > 0)
        p.arcTo(QRectF(r.right() - 2 * bottomRight, r.bottom() - 2 * bottomRight, 2 * bottomRight, 2 * bottomRight), 0,
            -90);
    p.lineTo(r.left() + bottomLeft, r.bottom());
    if (bottomLeft > 0)
        p.arcTo(QRectF(r.left(), r.bottom() - 2 * bottomLeft, 2 * bottomLeft, 2 * bottomLeft), 270, -90);
    p.lineTo(r.left(), r.top() + topLeft);
    if (topLeft > 0)
        p.arcTo(QRectF(r.left(), r.top(), 2 * topLeft, 2 * topLeft), 180, -90);
    p.closeSubpath();
    return p;
}

} // namespace

FilmGroupItem::FilmGroupItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void FilmGroupItem::setController(QObject* object)
{
    auto* controller = qobject_cast<StripController*>(object);
    if (controller == controller_)
        return;
    disconnect(connection_);
    controller_ = controller;
    if (controller)
        connection_ = connect(controller, &StripController::filmChanged, this, [this] { update(); });
    emit controllerChanged();
    update();
}

void FilmGroupItem::setIndex(int index)
{
    if (index == index_)
        return;
    index_ = index;
    emit indexChanged();
    update();
}

void FilmGroupItem::setFirst(bool first)
{
    if (first == first_)
        return;
    first_ = first;
    emit shapeChanged();
    update();
}

void FilmGroupItem::setLast(bool last)
{
    if (last == last_)
        return;
    last_ = last;
    emit shapeChanged();
    update();
}

void FilmGroupItem::paint(QPainter* painter)
{
    namespace P = Kivo4Style::Palette;
    if (!controller_ || !controller_->editor())
        return;
    const auto group = controller_->group(index_);
    if (!group || group->spans.empty())
        return;
    const StripLayout& layout = controller_->filmLayout();
    EditorModel& editor = *controller_->editor();
    const double origin = group->spans.front().x0;
    const double w = group->x1() - origin;
    if (!(w > 0))
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);

    const double left = first_ ? 8 : 5;
    const double right = last_ ? 8 : 5;
    const QPainterPath outer = unevenRect(QRectF(0, 0, w, Film::kRowHeight), left, right, right, left);
    painter->fillPath(outer, P::film());

    // Tiles, clipped to the band's top corners.
    painter->save();
    painter->setClipPath(unevenRect(QRectF(0, 0, w, Film::kBandHeight), first_ ? 7 : 5, last_ ? 7 : 5, 0, 0));
    const bool phone = editor.document().isPhoneKivo();
    for (const Film::Cell& cell : Film::cells(*group, layout)) {
        const QRectF tile(cell.x, 0, Film::kTileWidth, Film::kBandHeight);
        const QImage image = controller_->frames().image(cell.t);
        painter->save();
        painter->setClipRect(tile, Qt::IntersectClip);
        if (image.isNull()) {
            painter->fillRect(tile, QColor(255, 255, 255, qRound(255 * 0.04)));
        } else if (phone) {
            painter->fillRect(tile, P::phoneThumbCell());
            QSizeF fitted = QSizeF(image.size()).scaled(tile.size(), Qt::KeepAspectRatio);
            painter->drawImage(QRectF(tile.center() - QPointF(fitted.width() / 2, fitted.height() / 2), fitted), image);
        } else {
            QSizeF filled = QSizeF(image.size()).scaled(tile.size(), Qt::KeepAspectRatioByExpanding);
            painter->drawImage(QRectF(tile.center() - QPointF(filled.width() / 2, filled.height() / 2), filled), image);
        }
        painter->restore();
    }
    painter->restore();

    // Dead air that plays sped up.
    for (const SkipMarks::Mark& mark :
        SkipMarks::marks(editor.document().edits().plan.skips, *group, layout.scale, controller_->deadAir())) {
        painter->fillRect(QRectF(mark.x0, 0, mark.x1 - mark.x0, Film::kBandHeight), P::skipMarkShade());
        for (const auto& stripe : mark.stripes)
            painter->fillRect(
                QRectF(stripe.lower, 0, stripe.upper - stripe.lower, Film::kBandHeight), P::skipMarkStripe());
    }

    // The level lip under the band.
    const StripLevels& levels = controller_->levels();
    const auto bars = Lip::bars(
        *group, layout.scale, w, Film::kLipHeight, editor.document().edits().voiceovers,
        [&levels](double t) { return StripLevels::bar(levels.kivo(), levels.kivoPeak(), t); },
        [&levels](const QUuid& id, double t) { return levels.voiceLevel(id, t); });
    for (const Lip::Bar& bar : bars)
        painter->fillRect(QRectF(bar.x, Film::kBandHeight + bar.y, Lip::kBarWidth, bar.height),
            bar.voice ? P::voiceoverPill() : P::lipBar());

    // The trimmed-off start and end, darkened over tiles and lip alike.
    for (const auto& span : group->spans) {
        if (span.isClip())
            continue;
        const QRectF r(span.x0 - origin, 0, span.x1 - span.x0, Film::kRowHeight);
        const bool head = span.kind == StripLayout::Span::Kind::head;
        painter->fillPath(unevenRect(r, head ? 8 : 0, head ? 0 : 8, head ? 0 : 8, head ? 8 : 0), P::filmOutsideTrim());
    }

    // The inner hairline.
    painter->setPen(QPen(P::filmHairline(), 0.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(unevenRect(QRectF(0.25, 0.25, w - 0.5, Film::kRowHeight - 0.5), left, right, right, left));
}

StripGlyphItem::StripGlyphItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void StripGlyphItem::setName(const QString& name)
{
    if (name == name_)
        return;
    name_ = name;
    emit changed();
    update();
}

void StripGlyphItem::setGlyphSize(double size)
{
    if (size == size_)
        return;
    size_ = size;
    setImplicitSize(size, size);
    emit changed();
    update();
}

void StripGlyphItem::setStroke(double stroke)
{
    if (stroke == stroke_)
        return;
    stroke_ = stroke;
    emit changed();
    update();
}

void StripGlyphItem::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit changed();
    update();
}

void StripGlyphItem::paint(QPainter* painter)
{
    const auto name = StripGlyph::fromText(name_);
    if (!name)
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    painter->scale(size_ / 24, size_ / 24);
    const QPainterPath path = StripGlyph::path(*name);
    if (stroke_ > 0) {
        QPen pen(color_, stroke_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter->strokePath(path, pen);
    } else {
        painter->fillPath(path, color_);
    }
}

} // namespace Surfaces
