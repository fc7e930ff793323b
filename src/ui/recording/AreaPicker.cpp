#include "ui/recording/AreaPicker.h"

#include "ui/windows/DesktopWatch.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cmath>

namespace Surfaces
{

// The cover over the pick's screen. Paints the dimming, the hole and its border itself:
// the picture is a handful of fills, and without a compositor it is drawn over a frozen
// picture of the screen.
class AreaPickCover : public QRasterWindow
{
public:
    AreaPickCover(AreaPicker& picker, QPixmap frozen)
        : picker_(picker)
        , frozen_(std::move(frozen))
    {
    }

    QRectF currentRect() const { return currentRect_; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRectF bounds(0, 0, width(), height());
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (frozen_.isNull())
            p.fillRect(bounds, Qt::transparent);
        else
            p.drawPixmap(bounds, frozen_, QRectF(frozen_.rect()));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.fillRect(bounds, QColor::fromRgbF(0, 0, 0, 0.25));
        if (currentRect_.width() > 0) {
            // The chosen area shows as it is: cleared with a compositor, the frozen
            // picture again without one.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            if (frozen_.isNull()) {
                p.fillRect(currentRect_, Qt::transparent);
            } else {
                const double sx = frozen_.width() / bounds.width();
                const double sy = frozen_.height() / bounds.height();
                const QRectF source(currentRect_.x() * sx, currentRect_.y() * sy, currentRect_.width() * sx,
                    currentRect_.height() * sy);
                p.drawPixmap(currentRect_, frozen_, source);
            }
            p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRect(currentRect_);
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            start_ = event->position();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!start_)
            return;
        currentRect_ = AreaPicker::dragged(*start_, event->position());
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        // Always a rectangle: a click, or a drag whose press came before the cover, is
        // the empty one and so too small.
        picker_.finish(currentRect_);
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        // Every other key is swallowed while the cover stands.
        if (event->key() == Qt::Key_Escape)
            picker_.finish(std::nullopt);
    }

    void exposeEvent(QExposeEvent* event) override
    {
        QRasterWindow::exposeEvent(event);
        if (isExposed())
            picker_.grab();
    }

private:
    AreaPicker& picker_;
    QPixmap frozen_;
    std::optional<QPointF> start_;
    QRectF currentRect_;
};

AreaPicker& AreaPicker::shared()
{
    static AreaPicker* picker = new AreaPicker; // lives as long as the process
    return *picker;
}

QWindow* AreaPicker::cover() const { return cover_.get(); }

QRectF AreaPicker::dragged(QPointF start, QPointF now)
{
    return QRectF(std::min(start.x(), now.x()), std::min(start.y(), now.y()), std::abs(now.x() - start.x()),
        std::abs(now.y() - start.y()));
}

std::optional<QRectF> AreaPicker::result(std::optional<QRectF> viewRect, std::optional<QRect> screen)
{
    if (!viewRect || !screen || viewRect->width() < kMinWidth || viewRect->height() < kMinHeight)
        return std::nullopt;
    return viewRect->translated(screen->topLeft());
}

void AreaPicker::pick(Completion done)
{
    // An earlier pick's cover goes without its answer.
    ++serial_;
    release();
    if (cover_) {
        cover_->hide();
        cover_.release()->deleteLater();
    }
    completion_ = std::move(done);
    pickScreen_.reset();

    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen) {
        Completion answer = std::exchange(completion_, {});
        if (answer)
            answer(std::nullopt);
        return;
    }
    pickScreen_ = screen->geometry();
    const quint64 serial = ++serial_;
    if (DesktopWatch::shared().compositing()) {
        present(screen);
        return;
    }
    // Without a compositor the cover carries a frozen picture of the screen: taken once
    // the windows that just went (the record panel) are gone from it and the windows
    // they uncovered have drawn themselves again.
    QPointer<QScreen> guarded(screen);
    QTimer::singleShot(kFreezeDelayMs, this, [this, guarded, serial] {
        if (serial != serial_ || !completion_)
            return;
        if (!guarded) {
            finish(std::nullopt);
            return;
        }
        present(guarded);
    });
}

void AreaPicker::present(QScreen* screen)
{
    const QRect frame = screen->geometry();
    const bool compositing = DesktopWatch::shared().compositing();
    QPixmap frozen;
    if (!compositing)
        frozen = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());

    auto cover = std::make_unique<AreaPickCover>(*this, frozen);
    if (compositing) {
        QSurfaceFormat format;
        format.setAlphaBufferSize(8);
        cover->setFormat(format);
    }
    cover->setTitle(QStringLiteral("Kivo"));
    cover->setScreen(screen);
    // Override-redirect above everything; it takes the keyboard itself through its grab.
    cover->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::X11BypassWindowManagerHint);
    cover->setGeometry(frame);
    cover->setCursor(Qt::CrossCursor);
    QWindow* shown = cover.get();
    connect(&DesktopWatch::shared(), &DesktopWatch::stackingChanged, shown, [shown] {
        if (shown->isVisible())
            shown->raise();
    });
    // Losing the keyboard to another window ends the pick, as Esc does.
    // Losing the keyboard's focus to another window ends the pick, as Esc does. Qt does
    // not always hear of it while the keyboard is grabbed, so the focus is also looked at.
    connect(shown, &QWindow::activeChanged, this, &AreaPicker::checkFocus);
    hadFocus_ = false;
    focusCheck_.start();
    connect(qApp, &QGuiApplication::screenRemoved, shown, [this, shown, screen](QScreen* gone) {
        if (cover_.get() == shown && gone == screen)
            finish(std::nullopt);
    });
    cover_ = std::move(cover);
    grabTries_ = 0;
    cover_->show();
    cover_->raise();
    cover_->requestActivate();
}

AreaPicker::AreaPicker()
{
    focusCheck_.setInterval(kFocusCheckMs);
    connect(&focusCheck_, &QTimer::timeout, this, &AreaPicker::checkFocus);
}

void AreaPicker::checkFocus()
{
    if (!cover_ || !holdsGrabs())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    xcb_get_input_focus_reply_t* reply
        = xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr);
    if (!reply)
        return;
    const bool focused = reply->focus == xcb_window_t(cover_->winId());
    std::free(reply);
    // Only a focus the cover once had can be lost: it may still be on its way.
    if (focused)
        hadFocus_ = true;
    else if (hadFocus_)
        finish(std::nullopt);
}

void AreaPicker::grab()
{
    if (!cover_ || holdsGrabs())
        return;
    if (!grabbedKeyboard_)
        grabbedKeyboard_ = cover_->setKeyboardGrabEnabled(true);
    if (!grabbedPointer_)
        grabbedPointer_ = cover_->setMouseGrabEnabled(true);
    // Another program may hold a grab for a moment (a menu closing): try again for a while.
    if (!holdsGrabs() && ++grabTries_ < 40) {
        QWindow* tried = cover_.get();
        QTimer::singleShot(50, this, [this, tried] {
            if (cover_.get() == tried)
                grab();
        });
    }
}

void AreaPicker::release()
{
    if (cover_) {
        if (grabbedKeyboard_)
            cover_->setKeyboardGrabEnabled(false);
        if (grabbedPointer_)
            cover_->setMouseGrabEnabled(false);
    }
    grabbedKeyboard_ = false;
    grabbedPointer_ = false;
}

void AreaPicker::finish(std::optional<QRectF> viewRect)
{
    if (!cover_ && !completion_)
        return;
    ++serial_;
    focusCheck_.stop();
    release();
    if (cover_) {
        cover_->unsetCursor();
        cover_->hide();
        // The cover may be the one reporting: it goes once its event is done.
        cover_.release()->deleteLater();
    }
    // Cleared before the answer, which may start the next pick.
    Completion answer = std::exchange(completion_, {});
    const std::optional<QRect> screen = std::exchange(pickScreen_, std::nullopt);
    const bool listed = !QGuiApplication::screens().isEmpty();
    const std::optional<QRectF> picked = listed ? result(viewRect, screen) : std::nullopt;
    if (answer)
        answer(picked);
}

} // namespace Surfaces
