#pragma once

#include "ui/recording/AreaFrameMath.h"

#include <QObject>
#include <QRect>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace Surfaces
{

class AreaFrameGrip;

// The area frame: while the record panel records an area, the screen outside a rectangle
// is dimmed and the rectangle has a dashed border, corner handles and its size in pixels;
// the person moves it by its body or resizes it by a corner, and every change is reported
// at once. Two override-redirect windows: the picture, covering the screen and letting
// every click through, and the grip, an input-only window just larger than the frame
// that catches the mouse. Without a compositing manager the picture is cut to the border,
// the handles and the label. Made at the first show and kept. Main thread only.
class AreaFrameController : public QObject
{
    Q_OBJECT
    // The frame in frame space (points from the screen's upper left corner), and its label.
    Q_PROPERTY(QRectF frameRect READ rect NOTIFY rectChanged)
    Q_PROPERTY(QString label READ label NOTIFY rectChanged)

public:
    AreaFrameController();
    ~AreaFrameController() override;

    // Shows the frame on a screen whose whole frame is `screenFrame` (global points) at
    // `scale` pixels a point, from `start` (frame space) or where the frame stood last, and
    // reports it.
    void show(const QRect& screenFrame, double scale, std::optional<QRectF> start = std::nullopt);
    // Takes both windows off the screen; they are kept, and so is the rectangle.
    void orderOut();
    bool isShown() const;

    QRectF rect() const { return rect_; }
    QString label() const;
    QRect screenFrame() const { return screenFrame_; }
    double scale() const { return scale_; }

    // Receives each reported rectangle, in global display points.
    std::function<void(const QRectF&)> onChange = [](const QRectF&) {};

    // The rectangle of the last report in this run, in frame space.
    static std::optional<QRectF>& remembered();

    // The picture window; null before the first show.
    QQuickWindow* picture() const { return picture_.get(); }
    // The grip's X window and where it stands, in global points; none before the first show.
    quint32 gripWindow() const;
    QRectF gripFrame() const;
    // The picture's outline without a compositor, in its own points.
    static QRegion bareShape(const QRectF& frame, const QRectF& label);

signals:
    void rectChanged();

private:
    friend class AreaFrameGrip;
    void build();
    void redraw();
    void report();
    void reshape();
    // The grip's mouse, in points: `local` in the grip's own coordinates, `global` on the screen.
    void pressed(QPointF local, QPointF global);
    void dragged(QPointF global);

    std::unique_ptr<QQuickWindow> picture_;
    std::unique_ptr<AreaFrameGrip> grip_;
    QRectF rect_;
    QRect screenFrame_;
    double scale_ = 2;
    // The press that started the current drag.
    QRectF start_;
    std::optional<AreaFrameMath::Handle> handle_;
    QPointF down_;
    bool pressed_ = false;
};

} // namespace Surfaces
