#pragma once

#include <QImage>
#include <QVariant>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Surfaces
{

// A card's picture: one image fitted whole into the item, centred. The image is
// uploaded once per change, never per render.
class LibraryPicture : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    // A QImage, or nothing.
    Q_PROPERTY(QVariant image READ imageValue WRITE setImageValue NOTIFY imageChanged)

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

private:
    QImage image_;
    bool changed_ = false;
};

} // namespace Surfaces
