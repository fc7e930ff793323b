#pragma once

#include "recording/RecordingController.h"

#include <QImage>
#include <QObject>
#include <QWindow>

#include <memory>

class LiveFrameBox;

namespace Surfaces
{

// The round camera preview shown while a recording runs: a 140 x 140 circle in a
// borderless window that floats above the others, 24 points in from the bottom-left
// corner of the main screen's available area, fed from the camera's frame box. The window
// reaches kShadowRoom beyond the circle on every side for its shadow; without a
// compositor it is cut to the circle. Main thread only.
class CameraBubbleController : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSide = 140;
    static constexpr int kInset = 24;
    static constexpr int kShadowRoom = 36;

    static CameraBubbleController& shared();

    // Hides any bubble shown, then shows one fed from `preview`.
    void show(std::shared_ptr<LiveFrameBox> preview);
    // Orders the bubble out and drops it.
    void hide();
    // The bubble's window while shown; null otherwise.
    QWindow* panel() const;

    // One picture of the bubble: `frame` filling a circle of kSide points, clipped, with a
    // 1-point white border at 25 % opacity; clear outside the circle. Its pixels are
    // `devicePixelRatio` to a point.
    static QImage render(const QImage& frame, qreal devicePixelRatio = 1);

    // Lets the capture session show and hide the bubble; the app calls it at launch.
    static void connectToCapture();
    // Follows the recording controller's phase and the application's end, so the bubble
    // goes with every end of a recording (stopped, failed, discarded, quit), whichever
    // road the capture took; once at launch.
    void followRecording();
    // One look at the phase, as the follower gets it: the bubble belongs to a recording
    // that is starting or rolling, and hides at any other phase.
    void deliver(RecordingController::Phase::Kind phase);

private:
    std::unique_ptr<QWindow> panel_;
    // The phase last delivered; none until the follower runs, when every show is let through.
    std::optional<RecordingController::Phase::Kind> phase_;
};

} // namespace Surfaces
