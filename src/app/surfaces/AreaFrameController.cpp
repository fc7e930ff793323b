#include "app/surfaces/AreaFrameController.h"

#include "app/surfaces/InputOnlyWindow.h"

#include "ui/recording/qml/RecordingViews.h"
#include "ui/windows/DesktopWatch.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>

namespace Surfaces
{

namespace
{

// The grab pointer's glyph in the X cursor font: the nearest the core font has to an open hand.
constexpr uint16_t kHandGlyph = 58;

} // namespace

// The grip: an input-only X window over the frame and a band around it, with an inner
// window whose pointer is the hand. Input-only, it draws nothing, so it stands the same
// with or without a compositor. Made on Qt's own connection; its mouse is read from
// there before Qt looks at it.
class AreaFrameGrip : public QAbstractNativeEventFilter
{
public:
    explicit AreaFrameGrip(AreaFrameController& owner)
        : owner_(owner)
    {
        c_ = qtConnection();
        if (!c_)
            return;
        window_ = makeInputOnlyWindow(c_, QByteArrayLiteral("Kivo"),
            XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_BUTTON_MOTION);
        const xcb_font_t font = xcb_generate_id(c_);
        xcb_open_font(c_, font, 6, "cursor");
        cursor_ = xcb_generate_id(c_);
        xcb_create_glyph_cursor(c_, cursor_, font, font, kHandGlyph, kHandGlyph + 1, 0, 0, 0, 0xffff, 0xffff, 0xffff);
        xcb_close_font(c_, font);
        // The inner window selects nothing: its presses reach the outer one, which reads them.
        inner_ = xcb_generate_id(c_);
        const uint32_t innerValues[] = { cursor_ };
        xcb_create_window(c_, 0, inner_, window_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
            XCB_CW_CURSOR, innerValues);
        xcb_map_window(c_, inner_);
        xcb_flush(c_);
        QCoreApplication::instance()->installNativeEventFilter(this);
    }

    ~AreaFrameGrip() override
    {
        if (!c_)
            return;
        QCoreApplication::instance()->removeNativeEventFilter(this);
        xcb_destroy_window(c_, window_);
        xcb_free_cursor(c_, cursor_);
        xcb_flush(c_);
    }

    quint32 id() const { return window_; }
    bool isShown() const { return shown_; }

    // `frame` in root pixels.
    void setGeometry(const QRect& frame)
    {
        if (!c_)
            return;
        const uint32_t outer[] = { uint32_t(frame.x()), uint32_t(frame.y()), uint32_t(std::max(1, frame.width())),
            uint32_t(std::max(1, frame.height())) };
        xcb_configure_window(c_, window_,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, outer);
        const int reach = int(std::lround(AreaFrameMath::kHandleReach * owner_.scale()));
        const uint32_t inner[] = { uint32_t(reach), uint32_t(reach),
            uint32_t(std::max(1, frame.width() - 2 * reach)), uint32_t(std::max(1, frame.height() - 2 * reach)) };
        xcb_configure_window(c_, inner_,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, inner);
        xcb_flush(c_);
    }

    void show()
    {
        if (!c_)
            return;
        xcb_map_window(c_, window_);
        raise();
        shown_ = true;
    }

    void hide()
    {
        if (!c_)
            return;
        xcb_unmap_window(c_, window_);
        xcb_flush(c_);
        shown_ = false;
    }

    void raise()
    {
        if (!c_)
            return;
        const uint32_t above[] = { XCB_STACK_MODE_ABOVE };
        xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, above);
        xcb_flush(c_);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        const double scale = owner_.scale() > 0 ? owner_.scale() : 1;
        switch (event->response_type & 0x7f) {
        case XCB_BUTTON_PRESS: {
            auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
            if (press->event != window_)
                return false;
            if (press->detail == XCB_BUTTON_INDEX_1)
                owner_.pressed(QPointF(press->event_x / scale, press->event_y / scale),
                    QPointF(press->root_x / scale, press->root_y / scale));
            return true;
        }
        case XCB_MOTION_NOTIFY: {
            auto* motion = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            if (motion->event != window_)
                return false;
            if (motion->state & XCB_BUTTON_MASK_1)
                owner_.dragged(QPointF(motion->root_x / scale, motion->root_y / scale));
            return true;
        }
        case XCB_BUTTON_RELEASE: {
            auto* release = reinterpret_cast<xcb_button_release_event_t*>(event);
            return release->event == window_;
        }
        default:
            return false;
        }
    }

private:
    AreaFrameController& owner_;
    xcb_connection_t* c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_window_t inner_ = 0;
    xcb_cursor_t cursor_ = 0;
    bool shown_ = false;
};

AreaFrameController::AreaFrameController() = default;

AreaFrameController::~AreaFrameController() = default;

std::optional<QRectF>& AreaFrameController::remembered()
{
    static std::optional<QRectF> rect; // in memory only, for this run
    return rect;
}

QString AreaFrameController::label() const { return AreaFrameMath::label(rect_, scale_); }

bool AreaFrameController::isShown() const { return picture_ && picture_->isVisible(); }

quint32 AreaFrameController::gripWindow() const { return grip_ ? grip_->id() : 0; }

QRectF AreaFrameController::gripFrame() const
{
    const double band = AreaFrameMath::kGripBand;
    return AreaFrameMath::toGlobal(rect_.adjusted(-band, -band, band, band), screenFrame_);
}

void AreaFrameController::show(const QRect& screenFrame, double scale, std::optional<QRectF> start)
{
    screenFrame_ = screenFrame;
    scale_ = scale;
    rect_ = AreaFrameMath::startRect(start, remembered(), QSizeF(screenFrame.size()));
    if (!picture_)
        build();
    if (picture_)
        picture_->setGeometry(screenFrame);
    redraw();
    if (picture_)
        showSurface(*picture_, false);
    if (grip_)
        grip_->show();
    report();
}

void AreaFrameController::orderOut()
{
    pressed_ = false;
    if (picture_)
        picture_->hide();
    if (grip_)
        grip_->hide();
}

void AreaFrameController::build()
{
    RecordingViews::prepare(surfaceEngine());
    picture_ = makeQuickSurface(RecordingViews::url(QStringLiteral("AreaFrameView")).toString(),
        screenFrame_.size(), { { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(this)) } });
    if (picture_) {
        picture_->setTitle(QStringLiteral("Kivo"));
        prepareSurface(*picture_, SurfaceKind::overlay, true);
        connect(&DesktopWatch::shared(), &DesktopWatch::compositingChanged, this, &AreaFrameController::reshape);
    }
    grip_ = std::make_unique<AreaFrameGrip>(*this);
    // Raised with the picture, so nothing another program raises lies over the grip.
    connect(&DesktopWatch::shared(), &DesktopWatch::stackingChanged, this, [this] {
        if (grip_ && grip_->isShown())
            grip_->raise();
    });
}

void AreaFrameController::redraw()
{
    emit rectChanged();
    reshape();
    if (grip_) {
        const QRectF frame = gripFrame();
        grip_->setGeometry(AreaFrameMath::toRootPixels(frame, scale_).toAlignedRect());
    }
}

void AreaFrameController::reshape()
{
    if (!picture_)
        return;
    if (DesktopWatch::shared().compositing()) {
        picture_->setMask(QRegion());
        return;
    }
    QRectF label;
    if (QQuickItem* view = picture_->contentItem()->childItems().value(0))
        if (auto* item = view->findChild<QQuickItem*>(QStringLiteral("sizeLabel")))
            label = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    picture_->setMask(bareShape(rect_, label));
}

QRegion AreaFrameController::bareShape(const QRectF& frame, const QRectF& label)
{
    // The dashed border lies along the inside of the frame's edge; the handles are discs
    // of 12 points centred half a point inside each corner.
    const QRect outer = frame.toAlignedRect();
    const QRect inner = frame.adjusted(2, 2, -2, -2).toAlignedRect();
    QRegion shape = QRegion(outer) - QRegion(inner);
    for (const AreaFrameMath::Handle handle : AreaFrameMath::kHandles) {
        const double x = AreaFrameMath::movesWest(handle) ? frame.left() - 5.5 : frame.right() - 6.5;
        const double y = AreaFrameMath::movesNorth(handle) ? frame.top() - 5.5 : frame.bottom() - 6.5;
        shape += QRegion(QRectF(x, y, 12, 12).toAlignedRect(), QRegion::Ellipse);
    }
    if (!label.isEmpty())
        shape += label.toAlignedRect();
    return shape;
}

void AreaFrameController::report()
{
    remembered() = rect_;
    onChange(AreaFrameMath::toGlobal(rect_, screenFrame_));
}

void AreaFrameController::pressed(QPointF local, QPointF global)
{
    start_ = rect_;
    down_ = global;
    handle_ = AreaFrameMath::grabbed(local, gripFrame().size());
    pressed_ = true;
}

void AreaFrameController::dragged(QPointF global)
{
    if (!pressed_)
        return;
    const QSizeF offset(global.x() - down_.x(), global.y() - down_.y());
    const QRectF next = AreaFrameMath::drag(start_, handle_, offset, QSizeF(screenFrame_.size()));
    rect_ = next;
    redraw();
    report();
}

} // namespace Surfaces
