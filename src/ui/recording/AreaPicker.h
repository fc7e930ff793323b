#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QRectF>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class QScreen;
class QWindow;

namespace Surfaces
{

// Lets the person drag out an area of the screen under the pointer: a dimmed cover over
// that screen with a crosshair, the dragged rectangle shown undimmed, Esc to cancel. The
// cover holds the keyboard and the pointer while it stands and lets go of them on every
// way out. Without a compositing manager the cover is a frozen, dimmed picture of the
// screen. Main thread only.
class AreaPicker : public QObject
{
    Q_OBJECT

public:
    using Completion = std::function<void(std::optional<QRectF>)>;

    // The smallest area a pick accepts, in points.
    static constexpr double kMinWidth = 60;
    static constexpr double kMinHeight = 40;

    static AreaPicker& shared();

    // Starts a pick; `done` gets the area in global display points, or none when the pick
    // was cancelled, later and exactly once. An earlier pick still running is dropped
    // without its answer.
    void pick(Completion done);

    // The rectangle dragged from `start` to `now`, either way round.
    static QRectF dragged(QPointF start, QPointF now);
    // What a pick that ended with `viewRect` (the cover's own points, none for Esc) on a
    // screen whose whole frame is `screen` answers: global display points, or none when
    // it was cancelled or too small, or no screen is listed any more.
    static std::optional<QRectF> result(std::optional<QRectF> viewRect, std::optional<QRect> screen);

    // The cover while a pick runs; null otherwise.
    QWindow* cover() const;
    bool isPicking() const { return bool(completion_); }
    // Whether the cover holds the keyboard and the pointer now.
    bool holdsGrabs() const { return grabbedKeyboard_ && grabbedPointer_; }

private:
    AreaPicker();
    void checkFocus();
    friend class AreaPickCover;
    void present(QScreen* screen);
    void finish(std::optional<QRectF> viewRect);
    void grab();
    void release();

    std::unique_ptr<QWindow> cover_;
    Completion completion_;
    std::optional<QRect> pickScreen_;
    bool grabbedKeyboard_ = false;
    bool grabbedPointer_ = false;
    int grabTries_ = 0;
    // Counts picks, so a pick's late step finds out it was dropped.
    quint64 serial_ = 0;
    static constexpr int kFreezeDelayMs = 250;
    QTimer focusCheck_;
    bool hadFocus_ = false;
    static constexpr int kFocusCheckMs = 250;
};

} // namespace Surfaces
