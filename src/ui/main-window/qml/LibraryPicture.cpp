#include "ui/main-window/qml/LibraryPicture.h"

#include "platform/player/FrameItem.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>
#include <QSGImageNode>

namespace Surfaces
{

LibraryPicture::LibraryPicture(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void LibraryPicture::setImage(const QImage& image)
{
    if (image.cacheKey() == image_.cacheKey())
        return;
    image_ = image;
    changed_ = true;
    emit imageChanged();
    update();
}

QSGNode* LibraryPicture::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    if (image_.isNull() || width() <= 0 || height() <= 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGImageNode*>(old);
    if (!node) {
        node = window()->createImageNode();
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        changed_ = true;
    }
    if (changed_) {
        const qreal scale = window()->effectiveDevicePixelRatio();
        QImage drawn(QSize(qCeil(width() * scale), qCeil(height() * scale)), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.scale(scale, scale);
        QPainterPath corners;
        corners.addRoundedRect(QRectF(QPointF(), size()), radius_, radius_);
        painter.setClipPath(corners);
        painter.drawImage(platform::player::FrameItem::placement(image_.size(), size(),
                              platform::player::FrameItem::FillMode::Fit),
            image_);
        painter.end();
        drawn.setDevicePixelRatio(scale);
        node->setTexture(window()->createTextureFromImage(drawn));
        changed_ = false;
    }
    node->setRect(QRectF(QPointF(), size()));
    return node;
}

void LibraryPicture::geometryChange(const QRectF& now, const QRectF& before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size()) {
        changed_ = true;
        update();
    }
}

} // namespace Surfaces
