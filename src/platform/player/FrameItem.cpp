#include "platform/player/FrameItem.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

#include <algorithm>

namespace platform::player
{

FrameItem::FrameItem(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void FrameItem::setSource(FrameStream* source)
{
    if (source == source_)
        return;
    disconnect(connection_);
    source_ = source;
    uploaded_ = 0;
    if (source)
        connection_ = connect(source, &FrameStream::frameChanged, this, &QQuickItem::update);
    emit sourceChanged();
    update();
}

void FrameItem::setFillMode(FillMode mode)
{
    if (mode == fillMode_)
        return;
    fillMode_ = mode;
    emit fillModeChanged();
    update();
}

QRectF FrameItem::placement(QSizeF picture, QSizeF box, FillMode mode)
{
    if (picture.width() <= 0 || picture.height() <= 0 || box.width() <= 0 || box.height() <= 0)
        return {};
    const double sx = box.width() / picture.width();
    const double sy = box.height() / picture.height();
    const double s = mode == FillMode::fit ? std::min(sx, sy) : std::max(sx, sy);
    const QSizeF size(picture.width() * s, picture.height() * s);
    return QRectF(QPointF((box.width() - size.width()) / 2, (box.height() - size.height()) / 2), size);
}

QSGNode* FrameItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGImageNode*>(old);
    quint64 serial = 0;
    const QImage image = source_ ? source_->latest(serial) : QImage();
    if (image.isNull() || !window()) {
        delete node;
        uploaded_ = 0;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        uploaded_ = 0;
    }
    if (serial != uploaded_ || !node->texture()) {
        node->setTexture(window()->createTextureFromImage(image));
        uploaded_ = serial;
    }
    node->setFiltering(QSGTexture::Linear);
    const QRectF box = boundingRect();
    const QRectF placed = placement(QSizeF(image.size()), box.size(), fillMode_);
    // Filling cuts what lies outside the item off the picture rather than drawing past it.
    const QRectF shown = placed.intersected(QRectF(QPointF(0, 0), box.size()));
    const double sx = image.width() / placed.width();
    const double sy = image.height() / placed.height();
    node->setRect(shown.translated(box.topLeft()));
    node->setSourceRect(QRectF((shown.left() - placed.left()) * sx, (shown.top() - placed.top()) * sy,
        shown.width() * sx, shown.height() * sy));
    return node;
}

} // namespace platform::player
