#include "app/surfaces/CountdownOverlayController.h"

#include "app/surfaces/MenuBarItemController.h"
#include "ui/recording/CountdownView.h"
#include "ui/recording/qml/RecordingViews.h"
#include "ui/windows/SurfaceWindowController.h"
#include "platform/desktop/ReduceMotion.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainterPath>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace Surfaces
{

namespace
{

QRect primaryFrame()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect();
}

void animateWindow(QQuickWindow& window, QRect frame, double opacity, int ms, QEasingCurve curve,
    std::function<void()> done)
{
    auto* group = new QParallelAnimationGroup(&window);
    if (frame.isValid() && frame != window.geometry()) {
        // A window's frame is no animatable property of its own: it is set step by step.
        auto* move = new QVariantAnimation(group);
        move->setStartValue(window.geometry());
        move->setEndValue(frame);
        move->setDuration(ms);
        move->setEasingCurve(curve);
        QPointer<QQuickWindow> guarded(&window);
        QObject::connect(move, &QVariantAnimation::valueChanged, &window, [guarded](const QVariant& value) {
            if (guarded)
                guarded->setGeometry(value.toRect());
        });
        group->addAnimation(move);
    }
    auto* fade = new QPropertyAnimation(&window, "opacity", group);
    fade->setEndValue(opacity);
    fade->setDuration(ms);
    fade->setEasingCurve(curve);
    group->addAnimation(fade);
    QObject::connect(group, &QAbstractAnimation::finished, &window, [done = std::move(done)] {
        if (done)
            done();
    });
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

CountdownOverlayController& CountdownOverlayController::shared()
{
    static CountdownOverlayController* controller = [] {
        RecordingController& r = RecordingController::shared();
        Recorder recorder { [&r] { return r.countdown(); }, [&r] { return r.countdownTotal(); },
            [&r] { r.cancelStart(); } };
        auto* made = new CountdownOverlayController(std::move(recorder), {}, {}, {}); // lives as long as the process
        return made;
    }();
    return *controller;
}

CountdownOverlayController::CountdownOverlayController(
    Recorder recorder, After after, Animate animate, std::function<bool()> reduceMotion, QObject* parent)
    : QObject(parent)
    , recorder_(std::move(recorder))
    , after_(std::move(after))
    , animate_(std::move(animate))
    , reduceMotion_(std::move(reduceMotion))
{
    if (!after_)
        after_ = [this](int ms, std::function<void()> work) { QTimer::singleShot(ms, this, std::move(work)); };
    if (!animate_)
        animate_ = animateWindow;
    if (!reduceMotion_)
        reduceMotion_ = [] { return platform::desktop::reduceMotion(); };
}

CountdownOverlayController::~CountdownOverlayController() { dropEscMonitor(); }

QEasingCurve CountdownOverlayController::flyCurve()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.3, 0.7), QPointF(0.3, 1.0), QPointF(1, 1));
    return curve;
}

void CountdownOverlayController::startFollowingState()
{
    RecordingController& r = RecordingController::shared();
    // One look once both the countdown and the phase of one change have landed.
    auto queue = [this] {
        if (deliveryQueued_)
            return;
        deliveryQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            deliveryQueued_ = false;
            const RecordingController& r = RecordingController::shared();
            deliver(r.countdown(), r.phase().kind());
        });
    };
    connect(&r, &RecordingController::countdownChanged, this, queue);
    connect(&r, &RecordingController::phaseChanged, this, queue);
    queue();
}

void CountdownOverlayController::deliver(std::optional<int> countdown, RecordingController::Phase::Kind phase)
{
    using Kind = RecordingController::Phase::Kind;
    if (countdown) {
        show(*countdown);
    } else if (lastNumber_) {
        if (phase == Kind::starting || phase == Kind::rolling)
            flyAway();
        else
            sayCancelled();
    }
    lastNumber_ = countdown;
}

bool CountdownOverlayController::panelVisible() const { return panel_ && panel_->isVisible(); }

QRegion CountdownOverlayController::shapeWithoutCompositor()
{
    // The view's column: the 132-point dial, 16 points, then a caption about 34 high,
    // centred in the panel.
    constexpr int dial = 132;
    constexpr int caption = 34;
    const int top = (kSize.height() - (dial + 16 + caption)) / 2;
    QRegion shape(QRect((kSize.width() - dial) / 2, top, dial, dial), QRegion::Ellipse);
    QPainterPath pill;
    pill.addRoundedRect(QRectF(20, top + dial + 16, kSize.width() - 40, caption), caption / 2.0, caption / 2.0);
    shape += QRegion(pill.toFillPolygon().toPolygon());
    return shape;
}

void CountdownOverlayController::setFace(int number, bool cancelled)
{
    shownNumber_ = number;
    shownCancelled_ = cancelled;
    if (!panel_)
        return;
    if (QQuickItem* root = panel_->contentItem()->childItems().value(0)) {
        root->setProperty("number", number);
        root->setProperty("total", recorder_.countdownTotal ? recorder_.countdownTotal() : 0);
        root->setProperty("cancelled", cancelled);
        root->setProperty("progress", CountdownView { number, root->property("total").toInt(), cancelled }.progress());
    }
}

void CountdownOverlayController::show(int number)
{
    if (!panel_) {
        RecordingViews::prepare(surfaceEngine());
        panel_ = makeQuickSurface(RecordingViews::url(QStringLiteral("CountdownView")).toString(), kSize);
        if (panel_) {
            prepareSurface(*panel_, SurfaceKind::overlay, true);
            // Without a compositor only the dial and the caption stand on screen.
            followShape(*panel_, shapeWithoutCompositor());
        }
    }
    stage_ = Stage::counting;
    setFace(number, false);
    if (panel_ && (!panel_->isVisible() || panel_->opacity() < 1)) {
        // A fade or flight still under way gives the panel back.
        for (auto* animation : panel_->findChildren<QAbstractAnimation*>(Qt::FindDirectChildrenOnly))
            animation->stop();
        const QRect screen = primaryFrame();
        panel_->setGeometry(QRect(QPoint(int(std::lround(screen.x() + screen.width() / 2.0 - kSize.width() / 2.0)),
                                      int(std::lround(screen.y() + screen.height() / 2.0 - kSize.height() / 2.0))),
            kSize));
        panel_->setOpacity(1);
        showSurface(*panel_, false);
    }
    if (!escArmed_) {
        QCoreApplication::instance()->installEventFilter(this);
        escArmed_ = true;
    }
}

QRect CountdownOverlayController::flyTarget() const
{
    const MenuBarItemController::Anchor anchor = MenuBarItemController::shared().anchorOnScreen();
    QRect screen = anchor.screen ? anchor.screen->geometry() : primaryFrame();
    if (screen.isNull() && panel_)
        screen = panel_->geometry();
    const double x = anchor.midX.value_or(screen.x() + screen.width() / 2.0);
    // 24 x 16 points hanging 8 points below the top of the screen, where the tray sits.
    return QRect(int(std::lround(x - 12)), screen.y() + 8, 24, 16);
}

void CountdownOverlayController::flyAway()
{
    dropEscMonitor();
    if (!panelVisible())
        return;
    stage_ = Stage::flyingAway;
    auto done = [this] {
        if (stage_ == Stage::flyingAway)
            hidePanel();
    };
    if (reduceMotion_())
        animate_(*panel_, QRect(), 0, kFadeMs, QEasingCurve(QEasingCurve::Linear), done);
    else
        animate_(*panel_, flyTarget(), 0, kFlyMs, flyCurve(), done);
}

void CountdownOverlayController::sayCancelled()
{
    dropEscMonitor();
    if (!panelVisible())
        return;
    stage_ = Stage::sayingCancelled;
    setFace(lastNumber_.value_or(0), true);
    after_(kCancelledMs, [this] {
        if (recorder_.countdown())
            return;
        animate_(*panel_, QRect(), 0, kFadeMs, QEasingCurve(QEasingCurve::Linear), [this] {
            // A countdown started in the meantime keeps the panel.
            if (!recorder_.countdown())
                hidePanel();
        });
    });
}

void CountdownOverlayController::hidePanel()
{
    if (panel_)
        panel_->hide();
    stage_ = Stage::hidden;
}

void CountdownOverlayController::dropEscMonitor()
{
    if (escArmed_) {
        QCoreApplication::instance()->removeEventFilter(this);
        escArmed_ = false;
    }
}

bool CountdownOverlayController::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && watched->isWindowType()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && recorder_.countdown()) {
        if (recorder_.cancelStart)
            recorder_.cancelStart();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Surfaces
