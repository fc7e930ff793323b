#pragma once

#include "recording/RecordingController.h"

#include <QEasingCurve>
#include <QObject>
#include <QRect>
#include <QRegion>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace Surfaces
{

// The countdown's number in the middle of the primary screen before a recording rolls,
// over everything and never in the way of a click. It follows the recording controller
// by itself: when the recording starts it flies up into the tray item; when the start
// is called off it says so for a moment and fades. Esc while it counts cancels the start.
// Main thread only.
class CountdownOverlayController : public QObject
{
    Q_OBJECT

public:
    static constexpr QSize kSize { 320, 220 };
    static constexpr int kFlyMs = 420;
    static constexpr int kFadeMs = 200;
    static constexpr int kCancelledMs = 1100;

    enum class Stage { hidden, counting, flyingAway, sayingCancelled };

    // What the overlay reads of the recorder; the recording controller unless replaced.
    struct Recorder {
        std::function<std::optional<int>()> countdown;
        std::function<int()> countdownTotal;
        std::function<void()> cancelStart;
    };
    // Moves `window` to `frame` and `opacity` over `ms` along `curve`, then runs `done`.
    using Animate = std::function<void(
        QQuickWindow& window, QRect frame, double opacity, int ms, QEasingCurve curve, std::function<void()> done)>;
    // Runs `work` after `ms`.
    using After = std::function<void(int ms, std::function<void()> work)>;

    static CountdownOverlayController& shared();
    // A controller with its own recorder, clock and motion, for tests.
    CountdownOverlayController(Recorder recorder, After after, Animate animate, std::function<bool()> reduceMotion,
        QObject* parent = nullptr);
    ~CountdownOverlayController() override;

    // Follows the recording controller's countdown and phase; once at launch.
    void startFollowingState();
    // One look at the countdown and the phase, as the follower gets it.
    void deliver(std::optional<int> countdown, RecordingController::Phase::Kind phase);

    Stage stage() const { return stage_; }
    std::optional<int> lastNumber() const { return lastNumber_; }
    // The number shown and whether it says cancelled.
    int shownNumber() const { return shownNumber_; }
    bool shownCancelled() const { return shownCancelled_; }
    QQuickWindow* panel() const { return panel_.get(); }
    bool escArmed() const { return escArmed_; }
    // Where the overlay flies to: under the tray item, else the middle of the top of the screen.
    QRect flyTarget() const;

    // The fly-away's curve.
    static QEasingCurve flyCurve();
    // The panel's outline where no compositor shows its clear pixels.
    static QRegion shapeWithoutCompositor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show(int number);
    void flyAway();
    void sayCancelled();
    void dropEscMonitor();
    void setFace(int number, bool cancelled);
    void hidePanel();
    bool panelVisible() const;

    Recorder recorder_;
    After after_;
    Animate animate_;
    std::function<bool()> reduceMotion_;
    std::unique_ptr<QQuickWindow> panel_;
    std::optional<int> lastNumber_;
    Stage stage_ = Stage::hidden;
    int shownNumber_ = 0;
    bool shownCancelled_ = false;
    bool escArmed_ = false;
    bool deliveryQueued_ = false;
};

} // namespace Surfaces
