#include "ui/windows/SurfaceWindowController.h"

#include "ui/windows/DesktopWatch.h"
#include "design/qml/KivoDesignModule.h"
#include "platform/log/Log.h"

#include <QEvent>
#include <QPlatformSurfaceEvent>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegion>
#include <QSurfaceFormat>
#include <QtMath>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <functional>
#include <vector>

namespace Surfaces
{

namespace
{
const char* const kKindProperty = "_kivo_surfaceKind";
}

SurfaceWindowController::SurfaceWindowController(QObject* parent)
    : QObject(parent)
{
}

SurfaceWindowController::~SurfaceWindowController()
{
    // The subclass is gone by now: nothing the window says on its way out may reach it.
    if (window_) {
        window_->removeEventFilter(this);
        window_->disconnect(this);
    }
}

bool SurfaceWindowController::isShown() const { return window_ && window_->isVisible(); }

void SurfaceWindowController::prepare(const Make& make)
{
    if (window_)
        return;
    window_ = make();
    if (window_)
        window_->installEventFilter(this);
}

void SurfaceWindowController::present(const Make& make, bool focus)
{
    prepare(make);
    willShow();
    if (window_)
        showSurface(*window_, focus);
}

void SurfaceWindowController::close()
{
    // Hiding sends no close event, so the window manager's road does not run a second time.
    if (window_)
        window_->hide();
    wentAway();
}

bool SurfaceWindowController::eventFilter(QObject* watched, QEvent* event)
{
    // The person's road out: the window manager's close button, or the app's Close Window.
    // The event is never passed on: Qt would tear down the window the controller keeps.
    if (watched == window_.get() && event->type() == QEvent::Close) {
        if (window_->isVisible()) {
            window_->hide();
            wentAway();
        }
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void SurfaceWindowController::discardWindow()
{
    if (!window_)
        return;
    window_->removeEventFilter(this);
    window_->disconnect(this);
    window_->hide();
    // The close may be running inside the window's own event or its view's signal.
    window_.release()->deleteLater();
}

void SurfaceWindowController::wentAway()
{
    didClose();
    emit closed();
}

void prepareSurface(QWindow& window, SurfaceKind kind, bool clickThrough)
{
    window.setProperty(kKindProperty, int(kind));
    Qt::WindowFlags flags;
    switch (kind) {
    case SurfaceKind::window:
        flags = Qt::Window;
        break;
    case SurfaceKind::panel:
        flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
        break;
    case SurfaceKind::floatingPanel:
        flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        break;
    case SurfaceKind::overlay:
        flags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint
            | Qt::WindowDoesNotAcceptFocus;
        break;
    }
    if (clickThrough)
        flags |= Qt::WindowTransparentForInput;
    window.setFlags(flags);

    if (kind == SurfaceKind::overlay) {
        // The window manager does not stack override-redirect windows: another window
        // raised over the overlay is answered by raising the overlay again.
        QPointer<QWindow> guarded(&window);
        QObject::connect(&DesktopWatch::shared(), &DesktopWatch::stackingChanged, &window, [guarded] {
            if (guarded && guarded->isVisible())
                guarded->raise();
        });
    }
}

SurfaceKind surfaceKind(const QWindow& window)
{
    const QVariant kind = window.property(kKindProperty);
    return kind.isValid() ? SurfaceKind(kind.toInt()) : SurfaceKind::window;
}

void showSurface(QWindow& window, bool focus)
{
    const SurfaceKind kind = surfaceKind(window);
    const bool panel = kind == SurfaceKind::panel || kind == SurfaceKind::floatingPanel;
    const bool wasVisible = window.isVisible();
    if (panel && !wasVisible)
        DesktopWatch::setPanelStates(window);
    if (focus && kind != SurfaceKind::floatingPanel && kind != SurfaceKind::overlay) {
        window.show();
        window.raise();
        window.requestActivate();
    } else if (kind == SurfaceKind::window) {
        // Mapped without taking the keyboard from the window that has it.
        window.setFlag(Qt::WindowDoesNotAcceptFocus, true);
        window.showNormal();
        window.setFlag(Qt::WindowDoesNotAcceptFocus, false);
    } else {
        window.show();
        window.raise();
    }
}

namespace
{

// The X input shape of `window`, in its own pixels: Qt's mask sets only the outline.
void setInputShape(QWindow& window, const QRegion& shape)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c || !window.handle())
        return;
    const qreal ratio = window.devicePixelRatio();
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : shape) {
        const QRect native(QPoint(qFloor(r.x() * ratio), qFloor(r.y() * ratio)),
            QPoint(qCeil((r.x() + r.width()) * ratio) - 1, qCeil((r.y() + r.height()) * ratio) - 1));
        rects.push_back({ int16_t(native.x()), int16_t(native.y()), uint16_t(native.width()), uint16_t(native.height()) });
    }
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED,
        xcb_window_t(window.winId()), 0, 0, uint32_t(rects.size()), rects.data());
    xcb_flush(c);
}

// Runs `then` each time `window` gets its native window.
class WhenCreated : public QObject
{
public:
    WhenCreated(QWindow& window, std::function<void()> then)
        : QObject(&window)
        , then_(std::move(then))
    {
        window.installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PlatformSurface
            && static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()
                == QPlatformSurfaceEvent::SurfaceCreated)
            then_();
        return false;
    }

private:
    std::function<void()> then_;
};

} // namespace

void followShape(QWindow& window, const QRegion& shape, ShapeInput input)
{
    // A later call only changes the outline (a window that grew): one follower per window.
    static const char* const kShape = "_kivo_surfaceShape";
    const bool following = window.property(kShape).isValid();
    window.setProperty(kShape, QVariant::fromValue(shape));
    QPointer<QWindow> guarded(&window);
    auto apply = [guarded, input](bool compositing) {
        if (!guarded)
            return;
        const QRegion outline = guarded->property(kShape).value<QRegion>();
        guarded->setMask(compositing ? QRegion() : outline);
        if (input == ShapeInput::shape)
            setInputShape(*guarded, outline);
    };
    apply(DesktopWatch::shared().compositing());
    if (following)
        return;
    QObject::connect(&DesktopWatch::shared(), &DesktopWatch::compositingChanged, &window, apply);
    // The input shape needs the X window, which may not exist yet.
    if (input == ShapeInput::shape)
        new WhenCreated(window, [apply] { apply(DesktopWatch::shared().compositing()); });
}

QQmlEngine& surfaceEngine()
{
    static QQmlEngine* engine = [] {
        auto* made = new QQmlEngine; // lives as long as the process, like the windows it feeds
        KivoDesignModule::prepare(*made);
        return made;
    }();
    return *engine;
}

QString viewUrl(const QString& view) { return QStringLiteral("qrc:/qt/qml/Kivo/Surfaces/qml/") + view + QStringLiteral(".qml"); }

std::unique_ptr<QQuickWindow> makeQuickSurface(const QString& url, const QSize& size, const QVariantMap& properties)
{
    QQmlEngine& engine = surfaceEngine();
    QQmlComponent component(&engine, QUrl(url));
    // Qt 6.4 crashes when a component that did not load is asked for an object.
    if (!component.isReady()) {
        platform::log::write(QStringLiteral("Kivo: a surface view did not load: %1").arg(component.errorString()));
        return nullptr;
    }
    std::unique_ptr<QObject> root(component.createWithInitialProperties(properties));
    auto* item = qobject_cast<QQuickItem*>(root.get());
    if (!item) {
        platform::log::write(QStringLiteral("Kivo: a surface view did not load: %1").arg(component.errorString()));
        return nullptr;
    }
    auto window = std::make_unique<QQuickWindow>();
    // An alpha channel from the start: with a compositing manager the clear pixels show through.
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    window->setColor(Qt::transparent);
    window->resize(size);
    item->setParentItem(window->contentItem());
    item->setSize(size);
    root.release()->setParent(window.get());
    QObject::connect(window.get(), &QWindow::widthChanged, item, [item](int width) { item->setWidth(width); });
    QObject::connect(window.get(), &QWindow::heightChanged, item, [item](int height) { item->setHeight(height); });
    return window;
}

} // namespace Surfaces
