#pragma once

#include "platform/player/FrameStream.h"

#include <QPointer>
#include <QQuickItem>

namespace platform::player
{

// The one Qt Quick item that shows a stream of pictures (a player's, a camera's, a
// monitor's): the stream's latest CPU image becomes a texture once per render of the
// window, fitted into the item whole (fit) or filling it with the overflow cut (fill).
// Several items may show one stream; each uploads the same image, none copies it.
//
// Threads: properties on the main thread; the scene graph reads the stream on the render
// thread.
class FrameItem : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(platform::player::FrameStream* source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(FillMode fillMode READ fillMode WRITE setFillMode NOTIFY fillModeChanged)

public:
    enum class FillMode { fit, fill };
    Q_ENUM(FillMode)

    explicit FrameItem(QQuickItem* parent = nullptr);

    FrameStream* source() const { return source_; }
    void setSource(FrameStream* source);
    FillMode fillMode() const { return fillMode_; }
    void setFillMode(FillMode mode);

    // Where a picture of `picture` size lies in a box of `box` size under `mode`.
    static QRectF placement(QSizeF picture, QSizeF box, FillMode mode);

signals:
    void sourceChanged();
    void fillModeChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    QPointer<FrameStream> source_;
    FillMode fillMode_ = FillMode::fit;
    quint64 uploaded_ = 0;
    QMetaObject::Connection connection_;
};

} // namespace platform::player
