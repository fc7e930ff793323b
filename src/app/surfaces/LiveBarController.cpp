#include "app/surfaces/LiveBarController.h"

#include "live/LiveSession.h"
#include "platform/desktop/ReduceMotion.h"
#include "ui/live/qml/LiveViewModule.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QQuickItem>
#include <QRegion>
#include <QScreen>
#include <QSurfaceFormat>
#include <QVariantAnimation>

#include <cmath>

namespace Surfaces
{

namespace
{
constexpr int kGrowMs = 180; // each way of the eye-drawing enlargement
constexpr double kCornerRadius = 22;
} // namespace

LiveBarController& LiveBarController::shared()
{
    static LiveBarController* controller = new LiveBarController(LiveSession::shared()); // lives as long as the process
    return *controller;
}

LiveBarController::LiveBarController(LiveSession& live, QObject* parent)
    : SurfaceWindowController(parent)
    , reduceMotion([] { return platform::desktop::reduceMotion(); })
    , live_(live)
{
}

LiveBarController::~LiveBarController()
{
    // The view goes before the model it reads; the window itself goes with the base.
    if (QQuickWindow* bar = window())
        qDeleteAll(bar->contentItem()->childItems());
}

QPoint LiveBarController::placedOrigin(const QRect& visible, const QSize& size)
{
    return { visible.x() + visible.width() / 2 - size.width() / 2, visible.y() + 8 };
}

QRect LiveBarController::enlarged(const QRect& frame)
{
    const int dx = int(std::lround(frame.width() * 0.015));
    const int dy = int(std::lround(frame.height() * 0.015));
    return frame.adjusted(-dx, -dy, dx, dy);
}

void LiveBarController::startFollowingState()
{
    if (phaseWatch_)
        return;
    phaseWatch_ = connect(&live_, &LiveSession::changed, this, [this] { follow(live_.phase()); });
    follow(live_.phase());
}

void LiveBarController::follow(const LivePhase& phase)
{
    // The session says "changed" for any of its values; the bar follows its phase only.
    if (followed_ == phase)
        return;
    followed_ = phase;
    switch (phase.kind()) {
    case LivePhase::Kind::onAir:
        if (!onAirSince_)
            onAirSince_ = now();
        show();
        return;
    case LivePhase::Kind::off:
        onAirSince_.reset();
        if (model_) {
            model_->setOnAirSince(std::nullopt);
            // The last frame would keep its 8 MB while nothing is live.
            model_->preview()->frames()->publish(QImage(), 0);
        }
        if (isShown())
            close();
        return;
    case LivePhase::Kind::preparing:
    case LivePhase::Kind::trouble:
        onAirSince_.reset();
        show();
        return;
    }
}

std::unique_ptr<QQuickWindow> LiveBarController::makeBar()
{
    auto window = std::make_unique<QQuickWindow>();
    // An alpha channel from the start: with a compositing manager the rounded corners show through.
    QSurfaceFormat format = window->format();
    format.setAlphaBufferSize(8);
    window->setFormat(format);
    window->setColor(Qt::transparent);
    window->setTitle(QStringLiteral("Kivo Live"));
    window->resize(kSize);
    prepareSurface(*window, SurfaceKind::floatingPanel);
    QQuickItem* view = LiveViewModule::create(surfaceEngine(), QStringLiteral("LiveBar"),
        { { QStringLiteral("model"), QVariant::fromValue<QObject*>(model_.get()) } }, *window);
    if (!view)
        return nullptr;
    // The bar grows when a sentence needs more rows; its outline grows with it.
    QQuickWindow* bar = window.get();
    const auto fit = [bar, view] {
        const QSize size(kSize.width(), std::max(kSize.height(), int(std::ceil(view->implicitHeight()))));
        bar->resize(size);
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(), QSizeF(size)), kCornerRadius, kCornerRadius);
        followShape(*bar, QRegion(outline.toFillPolygon().toPolygon()));
    };
    fit();
    QObject::connect(view, &QQuickItem::implicitHeightChanged, bar, fit);
    return window;
}

void LiveBarController::show()
{
    if (!model_)
        model_ = std::make_unique<LiveBarModel>(live_, reduceMotion && reduceMotion());
    model_->now = now;
    model_->setOnAirSince(onAirSince_);
    present([this] { return makeBar(); }, false);
    QQuickWindow* bar = window();
    if (!bar || placed_)
        return;
    // Placed on its first showing only; afterwards it stays where the person drags it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        bar->setPosition(placedOrigin(screen->availableGeometry(), bar->size()));
        placed_ = true;
    }
}

void LiveBarController::focus()
{
    if (live_.phase().kind() == LivePhase::Kind::off)
        return;
    show();
    QQuickWindow* bar = window();
    if (!bar || (reduceMotion && reduceMotion()) || pulse_)
        return;
    const QRect from = bar->geometry();
    pulse_ = new QVariantAnimation(this);
    pulse_->setDuration(kGrowMs);
    pulse_->setStartValue(from);
    pulse_->setEndValue(enlarged(from));
    connect(pulse_, &QVariantAnimation::valueChanged, bar,
        [bar](const QVariant& value) { bar->setGeometry(value.toRect()); });
    connect(pulse_, &QVariantAnimation::finished, this, [this, from] {
        if (pulse_->direction() == QAbstractAnimation::Backward) {
            window()->setGeometry(from);
            pulse_->deleteLater();
            pulse_ = nullptr;
            return;
        }
        pulse_->setDirection(QAbstractAnimation::Backward);
        pulse_->start();
    });
    pulse_->start();
}

} // namespace Surfaces
