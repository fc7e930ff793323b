#include "ui/share/qml/SharePosterItem.h"

#include <QPainter>
#include <QPainterPath>

SharePosterItem::SharePosterItem(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void SharePosterItem::setImage(const QImage& image)
{
    image_ = image;
    emit changed();
    update();
}

void SharePosterItem::setCorner(qreal corner)
{
    if (qFuzzyCompare(corner_, corner))
        return;
    corner_ = corner;
    emit changed();
    update();
}

void SharePosterItem::paint(QPainter* painter)
{
    if (image_.isNull() || width() <= 0 || height() <= 0)
        return;
    const QSizeF fitted = QSizeF(image_.size()).scaled(QSizeF(width(), height()), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height());
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, width(), height()), corner_, corner_);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    painter->drawImage(target, image_);
}
