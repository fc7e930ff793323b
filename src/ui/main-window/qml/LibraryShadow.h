#pragma once

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace Surfaces
{

// A card's soft shadow: its rounded shape blurred and offset down, drawn around the item.
// The picture is made once per size and look on the CPU and its texture shared by every
// card of the window: a blur effect per card runs its shaders every frame.
class LibraryShadow : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal radius MEMBER radius_ NOTIFY lookChanged)
    // The shadow as the design's shadows give it: its colour, how far down, and the blur
    // radius.
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY lookChanged)
    Q_PROPERTY(qreal offsetY MEMBER offsetY_ NOTIFY lookChanged)
    Q_PROPERTY(qreal blur MEMBER blur_ NOTIFY lookChanged)

public:
    explicit LibraryShadow(QQuickItem* parent = nullptr);

    // How far the shadow reaches beyond the item on every side, in the item's units.
    qreal margin() const;
    // The shadow of a `size` (device pixels) shape with corners `radius`, blurred by
    // `blur` and `offsetY` down (device pixels), `margin` device pixels drawn around it.
    static QImage draw(QSize size, qreal radius, const QColor& color, qreal offsetY, qreal blur, int margin);

signals:
    void lookChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& now, const QRectF& before) override;

private:
    qreal radius_ = 0;
    QColor color_ = Qt::black;
    qreal offsetY_ = 0;
    qreal blur_ = 0;
    bool changed_ = true;
};

} // namespace Surfaces
