#pragma once

#include "capture/CaptureSubject.h"
#include "recording/RecordingController.h"

#include <QObject>
#include <QRectF>
#include <QWindow>

#include <memory>
#include <optional>

namespace Surfaces
{

// The thin red frame just outside the area being recorded, for as long as the countdown
// and the recording run: a click-through panel above everything that never lies over
// the recorded pixels. It follows the recording controller by itself; display, window
// and device recordings get none. Main thread only.
class RegionOutlineController : public QObject
{
    Q_OBJECT

public:
    static constexpr double kBand = 3; // points of red outside the area

    static RegionOutlineController& shared();

    // Subscribes to the recording controller; once at launch.
    void startFollowingState();
    // One look at the recording, as the follower gets it.
    void deliver(const CaptureSubject& subject, RecordingController::Phase::Kind phase, std::optional<int> countdown);

    // The area to outline for this moment of a recording, in global display points; none
    // when no outline shows. `rootPixelsPerPoint` turns the subject's root pixels into points.
    static std::optional<QRectF> outlinedArea(const CaptureSubject& subject, RecordingController::Phase::Kind phase,
        std::optional<int> countdown, double rootPixelsPerPoint = 1);
    // The panel's frame around an area: the area grown by the band on every side.
    static QRectF panelFrame(const QRectF& area);

    // The outline's window; made at the first show and kept, hidden, between recordings.
    QWindow* panel() const { return panel_.get(); }
    bool isShown() const;

private:
    void show(const QRectF& area);
    void hide();
    void applyShape();

    std::unique_ptr<QWindow> panel_;
};

} // namespace Surfaces
