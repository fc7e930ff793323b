#include "design/qml/DesignItems.h"

#include "design/Kivo4Icon.h"

#include <QPainter>

Kivo4IconItem::Kivo4IconItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(size_, size_);
    connect(this, &Kivo4IconItem::changed, this, [this] { update(); });
}

void Kivo4IconItem::setGlyph(const QString& glyph)
{
    if (glyph == glyph_)
        return;
    glyph_ = glyph;
    emit changed();
}

void Kivo4IconItem::setSize(qreal size)
{
    if (size == size_)
        return;
    size_ = size;
    setImplicitSize(size, size);
    emit changed();
}

void Kivo4IconItem::setStroke(qreal stroke)
{
    if (stroke == stroke_)
        return;
    stroke_ = stroke;
    emit changed();
}

void Kivo4IconItem::setColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    emit changed();
}

void Kivo4IconItem::paint(QPainter* painter)
{
    const QRectF bounds(0, 0, width(), height());
    if (const auto glyph = Surfaces::Kivo4Icon::fromRawValue(glyph_))
        Surfaces::Kivo4Icon::paint(*painter, *glyph, bounds, stroke_, color_);
    else
        Surfaces::Kivo4Symbol::paint(*painter, glyph_, bounds, stroke_, color_);
}

Kivo4FaceItem::Kivo4FaceItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void Kivo4FaceItem::paint(QPainter* painter)
{
    painter->setClipRect(QRectF(0, 0, width(), height()));
    Surfaces::Kivo4Face::paint(*painter, QSizeF(width(), height()));
}

Kivo4IconArtItem::Kivo4IconArtItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(size_, size_);
}

void Kivo4IconArtItem::setSize(qreal size)
{
    if (size == size_)
        return;
    size_ = size;
    setImplicitSize(size, size);
    emit sizeChanged();
    update();
}

void Kivo4IconArtItem::paint(QPainter* painter)
{
    Surfaces::Kivo4IconArt::paint(*painter, size_);
}
