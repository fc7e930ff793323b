#include "ui/windows/SurfaceWindowController.h"

#include "ui/windows/DesktopWatch.h"
#include "design/qml/KivoDesignModule.h"
#include "platform/log/Log.h"

#include <QEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegion>
#include <QSurfaceFormat>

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

void SurfaceWindowController::present(const Make& make, bool focus)
{
    if (!window_) {
        window_ = make();
        if (window_)
            window_->installEventFilter(this);
    }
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

void followShape(QWindow& window, const QRegion& shape)
{
    // A later call only changes the outline (a window that grew): one follower per window.
    static const char* const kShape = "_kivo_surfaceShape";
    const bool following = window.property(kShape).isValid();
    window.setProperty(kShape, QVariant::fromValue(shape));
    QPointer<QWindow> guarded(&window);
    auto apply = [guarded](bool compositing) {
        if (guarded)
            guarded->setMask(compositing ? QRegion() : guarded->property(kShape).value<QRegion>());
    };
    apply(DesktopWatch::shared().compositing());
    if (!following)
        QObject::connect(&DesktopWatch::shared(), &DesktopWatch::compositingChanged, &window, apply);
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
