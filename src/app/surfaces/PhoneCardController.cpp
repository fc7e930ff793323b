#include "app/surfaces/PhoneCardController.h"

#include "capture/CaptureSession.h"
#include "ui/recording/qml/RecordingViews.h"
#include "ui/windows/SurfaceWindowController.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QQuickItem>
#include <QScreen>

#include <cmath>

namespace Surfaces
{

namespace
{

std::shared_ptr<LiveFrameBox> previewOfTheRecording()
{
    const std::shared_ptr<CaptureSession> session = RecordingController::shared().captureSession();
    return session ? session->devicePreviewSession() : nullptr;
}

} // namespace

PhoneCardController& PhoneCardController::shared()
{
    static PhoneCardController* controller = new PhoneCardController; // lives as long as the process
    return *controller;
}

PhoneCardController::PhoneCardController()
{
    sessionPoll_.setSingleShot(true);
    sessionPoll_.setInterval(kRetryMs);
    connect(&sessionPoll_, &QTimer::timeout, this, &PhoneCardController::retry);
}

QPoint PhoneCardController::placedOrigin(const std::optional<QRect>& screen)
{
    const QRect frame = screen.value_or(QRect(0, 0, 1440, 900));
    // Halves away from zero, as the card's half width always leaves one.
    const double middle = frame.x() + frame.width() / 2.0;
    const int x = int(std::round(middle - kSize.width() / 2.0));
    const int y = frame.y() + frame.height() - 110 - kSize.height();
    return { x, y };
}

void PhoneCardController::startFollowingState()
{
    RecordingController& recorder = RecordingController::shared();
    disconnect(&recorder, nullptr, this, nullptr);
    following_ = true;
    // The phase decides; the subject is read as each phase arrives.
    auto follow = [this, &recorder] { deliver(recorder.currentSubject(), recorder.phase().kind()); };
    connect(&recorder, &RecordingController::phaseChanged, this, follow);
    follow();
}

void PhoneCardController::deliver(const CaptureSubject& subject, RecordingController::Phase::Kind phase)
{
    const platform::devices::CaptureDevice* device = subject.device();
    if (device && phase == RecordingController::Phase::Kind::rolling)
        show(device->name);
    else
        hide();
}

void PhoneCardController::show(const QString& name)
{
    const std::shared_ptr<LiveFrameBox> preview = previewOfTheRecording();
    card_.set(name, PhoneCard::Mode::recording, preview);
    if (!panel_) {
        RecordingViews::prepare(surfaceEngine());
        panel_ = makeQuickSurface(RecordingViews::url(QStringLiteral("PhoneCardView")).toString(), kSize,
            { { QStringLiteral("model"), QVariant::fromValue(static_cast<QObject*>(&card_)) } });
        if (!panel_)
            return;
        panel_->setTitle(QStringLiteral("Kivo"));
        prepareSurface(*panel_, SurfaceKind::floatingPanel);
        // Without a compositor the card stands cut to its rounded outline, with hard edges.
        QPainterPath outline;
        outline.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(kSize)), 20, 20);
        followShape(*panel_, QRegion(outline.toFillPolygon().toPolygon()));
        if (QQuickItem* view = panel_->contentItem()->childItems().value(0))
            connect(view, SIGNAL(dragRequested()), this, SLOT(deliverDrag()));
    }
    panel_->resize(kSize);
    QScreen* screen = QGuiApplication::primaryScreen();
    panel_->setPosition(placedOrigin(screen ? std::optional(screen->geometry()) : std::nullopt));
    if (!panel_->isVisible())
        showSurface(*panel_, false);
    else
        panel_->raise();
    sessionPoll_.stop();
    if (!preview)
        sessionPoll_.start();
}

void PhoneCardController::retry()
{
    if (!isShown())
        return;
    RecordingController& recorder = RecordingController::shared();
    const platform::devices::CaptureDevice* device = recorder.currentSubject().device();
    if (device && recorder.phase().kind() == RecordingController::Phase::Kind::rolling)
        show(device->name);
}

void PhoneCardController::hide()
{
    sessionPoll_.stop();
    if (panel_ && panel_->isVisible())
        panel_->hide();
    // The card lets go of the device's preview at once.
    card_.clear();
}

void PhoneCardController::deliverDrag()
{
    if (panel_)
        panel_->startSystemMove();
}

} // namespace Surfaces
