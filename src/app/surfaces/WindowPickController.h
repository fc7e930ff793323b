#pragma once

#include "ui/recording/WindowPicker.h"

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QRegion>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>

class QScreen;

namespace Surfaces
{

// The window picker: while the record panel's source is a window, it lies over the
// screen's free area; the window under the pointer is outlined in blue with its name in
// a pill, a click picks it and hands its id to the owner, and the picked window stays
// outlined while the pointer is elsewhere. It records nothing itself.
//
// On X11 the picture is a click-through overlay and the pointer is read by an input-only
// override-redirect window beneath it that leaves the windows its owner names (the record
// panel, its menus) reachable; Kivo's other windows shield nothing. Main thread only.
class WindowPickController : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
    // The highlight the view draws: whether there is one, its rectangle in the panel's own
    // logical pixels, and its label.
    Q_PROPERTY(bool lit READ lit NOTIFY litChanged)
    Q_PROPERTY(QRectF litRect READ litRect NOTIFY litChanged)
    Q_PROPERTY(QString litLabel READ litLabel NOTIFY litChanged)

public:
    WindowPickController();
    ~WindowPickController() override;

    // Lists the windows anew and puts the picker over `screen`'s free area, offering the
    // windows whose ids are in `recordable`; `hovered` and `picked` are kept.
    void show(QScreen* screen, const std::set<quint32>& recordable);
    // Takes the picker off the screen; kept for the next show.
    void orderOut();
    bool isShown() const;

    // The pickable windows of the last show, front-most first.
    const std::vector<PickableWindow>& windows() const { return windows_; }
    // The free area the picker covers, in Qt's logical pixels.
    QRect screenFrame() const { return screenFrame_; }
    const std::optional<PickableWindow>& hovered() const { return hovered_; }
    void setHovered(std::optional<PickableWindow> hovered);
    const std::optional<quint32>& picked() const { return picked_; }
    void setPicked(std::optional<quint32> picked);
    // Receives each picked window's id; does nothing until the owner sets it.
    std::function<void(quint32)> onPick = [](quint32) {};
    // Kivo's windows a person must still reach while picking; the owner sets it.
    std::function<std::vector<QWindow*>()> reachable = [] { return std::vector<QWindow*>(); };

    // The pointer moved to, or was pressed at, `rootPoint` (global root pixels).
    void moved(QPointF rootPoint);
    void clicked(QPointF rootPoint);

    // The picture's window and the X id of the input window; null and 0 before the first show.
    QQuickWindow* panel() const { return panel_.get(); }
    quint32 inputWindow() const { return input_; }
    // For tests: how many times the input shape has been worked out while shown.
    int shapePasses() const { return shapePasses_; }

    bool lit() const { return lit_.has_value(); }
    QRectF litRect() const { return lit_ ? lit_->frame : QRectF(); }
    QString litLabel() const { return lit_ ? lit_->label : QString(); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

signals:
    void litChanged();

private:
    void build();
    void redraw();
    void reshape();
    void restack();
    void shapeInput();
    double scale() const;

    std::unique_ptr<QQuickWindow> panel_;
    quint32 input_ = 0;
    bool inputMapped_ = false;
    QRect screenFrame_;
    QPointer<QScreen> screen_;
    std::vector<PickableWindow> windows_;
    std::optional<PickableWindow> hovered_;
    std::optional<quint32> picked_;
    std::optional<PickableWindow> lit_; // frame in the panel's logical pixels
    QRegion inputRegion_;
    int shapePasses_ = 0;
    QTimer keepShape_;
};

} // namespace Surfaces
