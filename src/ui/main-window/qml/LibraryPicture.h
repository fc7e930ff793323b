#pragma once

#include <QImage>
#include <QVariant>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Surfaces
{

// A card's picture: one image fitted whole into the item, centred, its corners rounded
// by `radius`. The rounding is drawn once per change of the image or the size, on the
// CPU: a mask layer per card costs every frame.
class LibraryPicture : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // A QImage, or nothing.
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)
    Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY imageChanged)

public:
    explicit LibraryPicture(QQuickItem* parent = nullptr);

    const QImage& image() const { return image_; }
    void setImage(const QImage& image);
    QVariant imageValue() const { return image_; }
    void setImageValue(const QVariant& value) { setImage(value.value<QImage>()); }

signals:
    void imageChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    QImage image_;
    bool changed_ = false;
    qreal radius_ = 0;
};

} // namespace Surfaces
