#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

// The sheet's poster: `image` scaled to fit inside the item with its aspect kept,
// centred, clipped to corners of `corner`.
class SharePosterItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(SharePoster)
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY changed)
    Q_PROPERTY(qreal corner READ corner WRITE setCorner NOTIFY changed)

public:
    explicit SharePosterItem(QQuickItem* parent = nullptr);

    QImage image() const { return image_; }
    void setImage(const QImage& image);
    qreal corner() const { return corner_; }
    void setCorner(qreal corner);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    QImage image_;
    qreal corner_ = 0;
};
