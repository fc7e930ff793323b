#include "app/surfaces/WindowPickController.h"

#include "app/surfaces/InputOnlyWindow.h"

#include "platform/log/Log.h"
#include "platform/screen/ShareableContent.h"
#include "ui/recording/qml/RecordingViews.h"
#include "ui/windows/DesktopWatch.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QScreen>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace Surfaces
{

namespace
{

// Kivo's own windows come and go (a menu pops, the panel grows): the input window's hole
// over them follows at this pace.
constexpr int kShapeMs = 150;

} // namespace

WindowPickController::WindowPickController()
{
    keepShape_.setInterval(kShapeMs);
    connect(&keepShape_, &QTimer::timeout, this, &WindowPickController::shapeInput);
    connect(&DesktopWatch::shared(), &DesktopWatch::stackingChanged, this, &WindowPickController::restack);
    connect(&DesktopWatch::shared(), &DesktopWatch::compositingChanged, this, &WindowPickController::reshape);
}

WindowPickController::~WindowPickController()
{
    if (input_) {
        if (QCoreApplication* app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        if (xcb_connection_t* c = qtConnection()) {
            xcb_destroy_window(c, input_);
            xcb_flush(c);
        }
    }
}

double WindowPickController::scale() const
{
    return screen_ ? screen_->devicePixelRatio() : 1;
}

void WindowPickController::show(QScreen* screen, const std::set<quint32>& recordable)
{
    if (!screen)
        return;
    screen_ = screen;
    screenFrame_ = screen->availableGeometry();
    std::vector<platform::screen::ShareableWindow> frontFirst;
    if (auto content = platform::screen::ShareableContent::current())
        frontFirst.assign(content->windows.rbegin(), content->windows.rend());
    windows_ = WindowPickMath::pickable(frontFirst, QCoreApplication::applicationPid(), recordable, scale());
    if (!panel_)
        build();
    if (!panel_)
        return;
    panel_->setGeometry(screenFrame_);
    redraw();
    if (xcb_connection_t* c = qtConnection(); c && input_) {
        const double s = scale();
        const QRect root(qRound(screenFrame_.x() * s), qRound(screenFrame_.y() * s), qRound(screenFrame_.width() * s),
            qRound(screenFrame_.height() * s));
        const uint32_t place[]
            = { uint32_t(root.x()), uint32_t(root.y()), uint32_t(root.width()), uint32_t(root.height()) };
        xcb_configure_window(c, input_,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, place);
        inputRegion_ = QRegion();
        xcb_map_window(c, input_);
        inputMapped_ = true;
        shapeInput();
        xcb_flush(c);
    }
    keepShape_.start();
    reshape();
    restack();
}

void WindowPickController::orderOut()
{
    keepShape_.stop();
    if (panel_ && panel_->isVisible())
        panel_->hide();
    if (xcb_connection_t* c = qtConnection(); c && input_ && inputMapped_) {
        xcb_unmap_window(c, input_);
        xcb_flush(c);
    }
    inputMapped_ = false;
}

bool WindowPickController::isShown() const
{
    return inputMapped_;
}

void WindowPickController::setHovered(std::optional<PickableWindow> hovered)
{
    if (hovered == hovered_)
        return;
    hovered_ = std::move(hovered);
    redraw();
}

void WindowPickController::setPicked(std::optional<quint32> picked)
{
    if (picked == picked_)
        return;
    picked_ = picked;
    redraw();
}

void WindowPickController::moved(QPointF rootPoint)
{
    setHovered(WindowPickMath::window(rootPoint, windows_));
}

void WindowPickController::clicked(QPointF rootPoint)
{
    const auto found = WindowPickMath::window(rootPoint, windows_);
    if (!found)
        return;
    picked_ = found->id;
    onPick(found->id);
    redraw();
}

void WindowPickController::build()
{
    RecordingViews::prepare(surfaceEngine());
    panel_ = makeQuickSurface(RecordingViews::url(QStringLiteral("WindowPickView")).toString(), screenFrame_.size(),
        { { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(this)) } });
    if (!panel_)
        return;
    panel_->setTitle(QStringLiteral("Kivo"));
    // The picture never takes a click: the input window beneath reads the pointer.
    prepareSurface(*panel_, SurfaceKind::overlay, true);
    if (QQuickItem* view = panel_->contentItem()->childItems().value(0)) {
        // The view fills the panel whatever its size.
        view->setSize(panel_->size());
        connect(panel_.get(), &QWindow::widthChanged, view, [view](int w) { view->setWidth(w); });
        connect(panel_.get(), &QWindow::heightChanged, view, [view](int h) { view->setHeight(h); });
        if (QQuickItem* pill = view->findChild<QQuickItem*>(QStringLiteral("labelPill"))) {
            for (auto change :
                { &QQuickItem::xChanged, &QQuickItem::yChanged, &QQuickItem::widthChanged, &QQuickItem::heightChanged })
                connect(pill, change, this, &WindowPickController::reshape);
        }
    }

    xcb_connection_t* c = qtConnection();
    if (!c)
        return;
    // Takes the pointer wherever its input shape reaches.
    input_ = makeInputOnlyWindow(c, QByteArrayLiteral("Kivo window picker"),
        XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE);
    xcb_flush(c);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

void WindowPickController::redraw()
{
    std::optional<PickableWindow> target = hovered_;
    if (!target && picked_) {
        auto listed = std::find_if(
            windows_.begin(), windows_.end(), [this](const PickableWindow& w) { return w.id == *picked_; });
        if (listed != windows_.end())
            target = *listed;
    }
    if (!panel_)
        return;
    std::optional<PickableWindow> next;
    if (target)
        next = PickableWindow { target->id, WindowPickMath::highlightRect(target->frame, screenFrame_, scale()),
            target->label };
    if (next == lit_)
        return;
    lit_ = std::move(next);
    emit litChanged();
    reshape();
}

void WindowPickController::reshape()
{
    if (!panel_)
        return;
    if (!inputMapped_) {
        panel_->hide();
        return;
    }
    const bool compositing = DesktopWatch::shared().compositing();
    if (compositing) {
        panel_->setMask(QRegion());
    } else if (lit_) {
        // Without a compositor the clear panel would hide the screen: only the outline and
        // the pill stand, with hard edges.
        const QRect outer = lit_->frame.toAlignedRect();
        QRegion shape = QRegion(outer) - QRegion(outer.adjusted(3, 3, -3, -3));
        QQuickItem* view = panel_->contentItem()->childItems().value(0);
        if (QQuickItem* pill = view ? view->findChild<QQuickItem*>(QStringLiteral("labelPill")) : nullptr)
            shape += pill->mapRectToScene(QRectF(0, 0, pill->width(), pill->height())).toAlignedRect();
        panel_->setMask(shape);
    }
    if (compositing || lit_) {
        if (!panel_->isVisible()) {
            showSurface(*panel_, false);
            restack();
        }
    } else if (panel_->isVisible()) {
        panel_->hide();
    }
}

void WindowPickController::restack()
{
    if (!inputMapped_)
        return;
    if (xcb_connection_t* c = qtConnection(); c && input_) {
        const uint32_t above[] = { XCB_STACK_MODE_ABOVE };
        xcb_configure_window(c, input_, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_flush(c);
    }
    if (panel_ && panel_->isVisible())
        panel_->raise();
}

void WindowPickController::shapeInput()
{
    xcb_connection_t* c = qtConnection();
    if (!c || !input_ || !inputMapped_)
        return;
    ++shapePasses_;
    // The windows a person must still reach while picking (the record panel, its menus)
    // stay reachable through holes in the input shape; a window behind any other of
    // Kivo's windows can still be picked.
    const double s = scale();
    const QRect root(qRound(screenFrame_.x() * s), qRound(screenFrame_.y() * s), qRound(screenFrame_.width() * s),
        qRound(screenFrame_.height() * s));
    QRegion region(QRect(QPoint(0, 0), root.size()));
    for (QWindow* window : reachable()) {
        if (!window || window == panel_.get() || !window->isVisible()
            || window->flags().testFlag(Qt::WindowTransparentForInput))
            continue;
        const QRect frame = window->frameGeometry();
        region -= QRect(qRound(frame.x() * s) - root.x(), qRound(frame.y() * s) - root.y(), qRound(frame.width() * s),
            qRound(frame.height() * s));
    }
    if (region == inputRegion_)
        return;
    inputRegion_ = region;
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : region)
        rects.push_back({ int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()) });
    xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, input_, 0, 0,
        uint32_t(rects.size()), rects.data());
    xcb_flush(c);
}

bool WindowPickController::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (!input_ || eventType != "xcb_generic_event_t")
        return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    switch (event->response_type & ~0x80) {
    case XCB_MOTION_NOTIFY: {
        auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
        if (motion->event != input_)
            return false;
        moved(QPointF(motion->root_x, motion->root_y));
        return true;
    }
    case XCB_BUTTON_PRESS: {
        auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
        if (press->event != input_)
            return false;
        if (press->detail == XCB_BUTTON_INDEX_1)
            clicked(QPointF(press->root_x, press->root_y));
        return true;
    }
    case XCB_BUTTON_RELEASE:
        return reinterpret_cast<xcb_button_release_event_t*>(event)->event == input_;
    default:
        return false;
    }
}

} // namespace Surfaces
