#pragma once

#include <QObject>
#include <QPointer>
#include <QQuickWindow>

#include <functional>
#include <memory>

class QQmlEngine;
class QRegion;

namespace Surfaces
{

// How a surface sits among the desktop's windows on X11.
enum class SurfaceKind {
    window, // managed, with the window manager's decorations
    panel, // floats above on every desktop, off the task bar; takes keys (Esc) when asked to
    floatingPanel, // as a panel, but never takes the focus
    overlay, // override-redirect over everything, re-raised whenever the stacking changes
};

// Base of every window controller: builds its window on first use, keeps it for the
// life of the controller, brings it forward on every request, and tells the subclass
// once whenever the surface goes away, by whichever road. Main thread only.
class SurfaceWindowController : public QObject
{
    Q_OBJECT

public:
    using Make = std::function<std::unique_ptr<QQuickWindow>()>;

    explicit SurfaceWindowController(QObject* parent = nullptr);
    ~SurfaceWindowController() override;

    // The surface's window; null until the first present.
    QQuickWindow* window() const { return window_.get(); }
    bool isShown() const;

    // Makes the window when there is none, runs willShow(), then shows it: with `focus`
    // raised and activated, otherwise shown without taking the focus.
    void present(const Make& make, bool focus);
    // Makes the window when there is none, without showing it.
    void prepare(const Make& make);
    // Hides the window (kept for later) and runs didClose(), also when it was never shown.
    void close();

signals:
    // After didClose(), once per way out.
    void closed();

protected:
    virtual void willShow() { }
    virtual void didClose() { }
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Lets the window go (hidden, deleted once control is back in the event loop), so the
    // next present makes a fresh one. Safe from didClose().
    void discardWindow();

private:
    void wentAway();

    std::unique_ptr<QQuickWindow> window_;
};

// Gives `window` the flags of `kind`, before it is first shown. `clickThrough` lets every
// click reach whatever lies beneath (an empty input shape).
void prepareSurface(QWindow& window, SurfaceKind kind, bool clickThrough = false);
// The kind given by prepareSurface.
SurfaceKind surfaceKind(const QWindow& window);

// Shows `window` as its kind asks: panels get their desktop states (sticky, above, off
// the task bar and pager) written before they are mapped; overlays are raised.
void showSurface(QWindow& window, bool focus);

// A round or see-through surface: with a compositing manager the window's clear pixels
// show through (ARGB); without one `shape` becomes the window's hard-edged outline.
// Follows the compositor's coming and going. With `ShapeInput::shape`, presses outside `shape`
// reach what lies beneath with a compositor too (a shadow is drawn, never hit).
enum class ShapeInput { wholeWindow, shape };
void followShape(QWindow& window, const QRegion& shape, ShapeInput input = ShapeInput::wholeWindow);

// The engine every surface's QML view runs in, with the design kit prepared.
QQmlEngine& surfaceEngine();
// A window of `size` showing the QML view at `url` with `properties`; null with the
// component's errors logged when it cannot be made.
std::unique_ptr<QQuickWindow> makeQuickSurface(
    const QString& url, const QSize& size, const QVariantMap& properties = {});
// The qrc URL of a view of the app's surfaces, e.g. viewUrl("PlainSurfaceView").
QString viewUrl(const QString& view);

} // namespace Surfaces
