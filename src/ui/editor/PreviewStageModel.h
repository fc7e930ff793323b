#pragma once

#include "edit/KivoLook.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/PreviewLayout.h"

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace Surfaces
{

// What the preview stage shows and does: the picture's slot, the handles of the
// selection while paused (the aim frame of the zoom being aimed, or the blur box),
// the camera bubble, and the handle drags, each bracketed as one undo step of the
// document. The view sets `editor`, `size` and `displayScale`. Main thread only.
class PreviewStageModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* editor READ editorObject WRITE setEditor NOTIFY editorChanged)
    Q_PROPERTY(QSizeF size READ size WRITE setSize NOTIFY changed)
    Q_PROPERTY(double displayScale READ displayScale WRITE setDisplayScale NOTIFY changed)
    Q_PROPERTY(QRectF slot READ slot NOTIFY changed)
    // The look's shape; the card springs to a new one.
    Q_PROPERTY(QString shape READ shape NOTIFY changed)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    // "aim", "blur" or empty: which handle the selection shows.
    Q_PROPERTY(QString handleKind READ handleKind NOTIFY changed)
    Q_PROPERTY(QRectF handleRect READ handleRect NOTIFY changed)
    Q_PROPERTY(QString aimLabel READ aimLabel NOTIFY changed)
    Q_PROPERTY(bool bubbleShown READ bubbleShown NOTIFY changed)
    // The bubble's corner; it springs to a new one.
    Q_PROPERTY(QString bubbleCorner READ bubbleCorner NOTIFY changed)
    Q_PROPERTY(QRectF bubbleRect READ bubbleRect NOTIFY changed)
    Q_PROPERTY(double overlayUnit READ overlayUnit NOTIFY changed)
    Q_PROPERTY(QObject* frames READ frames NOTIFY editorChanged)
    Q_PROPERTY(QObject* cameraFrames READ cameraFrames NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)

public:
    // The smallest blur box target, in points.
    static constexpr double kMinimumBlurTarget = 8;

    explicit PreviewStageModel(QObject* parent = nullptr);
    ~PreviewStageModel() override;

    QObject* editorObject() const { return editor_; }
    void setEditor(QObject* editor);
    QSizeF size() const { return size_; }
    void setSize(QSizeF size);
    double displayScale() const { return displayScale_; }
    void setDisplayScale(double scale);

    ::PreviewLayout layout() const;
    QRectF slot() const { return layout().slot(); }
    QString shape() const;
    bool isPlaying() const;
    QString handleKind() const;
    QRectF handleRect() const;
    QString aimLabel() const;
    bool bubbleShown() const;
    QString bubbleCorner() const;
    QRectF bubbleRect() const;
    double overlayUnit() const { return layout().overlayUnit(); }
    QObject* frames() const;
    QObject* cameraFrames() const;
    bool dragging() const { return drag_.has_value(); }
    const std::optional<HandleDrag>& drag() const { return drag_; }

    // A click on the picture: pause while playing, else play.
    Q_INVOKABLE void togglePlay();
    // One move of a handle drag ("aim", "move" or "resize") that began at `press` in
    // the stage and has travelled `translation` so far. A new handle or a new press
    // closes the last drag's undo step and opens another.
    Q_INVOKABLE void dragHandle(const QString& handle, QPointF press, QPointF translation);
    Q_INVOKABLE void endHandleDrag();
    // The bubble let go `translation` away from its corner: it takes the nearest one.
    Q_INVOKABLE void dropBubble(QPointF translation);

    // The corner of `slot` nearest `drop`; a drop on a middle line counts as left or top.
    static KivoLook::Corner nearestCorner(QPointF drop, const QRectF& slot);
    // The blur box's grab target for its rectangle on the picture: never under 8 × 8.
    static QRectF blurTarget(const QRectF& box);
    // "1.8× · drag to aim".
    static QString aimLabel(double level);

signals:
    void editorChanged();
    void changed();

private:
    struct Handles {
        QString kind;
        QRectF rect;
        double level = 1;
    };
    Handles handles() const;
    std::optional<std::pair<double, double>> current(HandleDrag::Handle handle) const;
    void apply(HandleDrag::Handle handle, std::pair<double, double> start, QPointF translation);
    void reportViewPixels();

    QPointer<EditorModel> editor_;
    QSizeF size_;
    double displayScale_ = 1;
    std::optional<HandleDrag> drag_;
    QSizeF reportedSlot_;
};

} // namespace Surfaces
