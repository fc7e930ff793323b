#pragma once

#include "capture/CaptureSubject.h"
#include "recording/RecordingController.h"
#include "ui/recording/PhoneCard.h"

#include <QObject>
#include <QPoint>
#include <QQuickWindow>
#include <QRect>
#include <QTimer>

#include <memory>

namespace Surfaces
{

// Keeps the card of a plugged-in device on screen for as long as that device is being
// recorded, and takes it away at every other moment: a floating panel that never takes
// the focus, centred near the bottom of the main screen, showing the device's live
// picture from the recording's preview. While the preview does not exist yet it looks
// again every quarter second. Main thread only.
class PhoneCardController : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize kSize { 433, 353 };
    static constexpr int kRetryMs = 250;

    static PhoneCardController& shared();

    // Follows the recording controller for the rest of the run; once, at launch.
    void startFollowingState();
    // One look at the recording, as the follower gets it.
    void deliver(const CaptureSubject& subject, RecordingController::Phase::Kind phase);

    // Where the panel goes on a main screen whose whole frame is `screen` (y down): centred
    // across, its bottom 110 above the screen's bottom; a 1440 x 900 screen at the origin
    // when there is none.
    static QPoint placedOrigin(const std::optional<QRect>& screen);

    QQuickWindow* panel() const { return panel_.get(); }
    bool isShown() const { return panel_ && panel_->isVisible(); }
    PhoneCard& card() { return card_; }
    // Whether a look for the preview is pending.
    bool isWaitingForPreview() const { return sessionPoll_.isActive(); }

private slots:
    void deliverDrag();

private:
    PhoneCardController();
    void show(const QString& name);
    void hide();
    void retry();

    PhoneCard card_;
    std::unique_ptr<QQuickWindow> panel_;
    QTimer sessionPoll_;
    bool following_ = false;
};

} // namespace Surfaces
