#pragma once

#include "ui/recording/StagedMoment.h"

#include <QObject>
#include <QPointer>

#include <QRect>

#include <functional>
#include <memory>
#include <optional>

class QQuickWindow;

namespace Surfaces
{

class StagedMomentStage;

// The staged moment's window: an overlay over the whole screen of the recording, above
// everything and letting every click through, that plays one moment and goes at its
// hand-over. Without a compositing manager the window cannot be seen through: the moment
// stays opaque until it settles, then hands over without the flight. Main thread only.
class StagedMomentWindowController : public QObject
{
    Q_OBJECT

public:
    static StagedMomentWindowController& shared();

    // Makes the window for a moment that may come on the screen `screenFrame` (in
    // points), kept hidden; with `putUp` and a compositor it goes up empty and clear, so
    // its first frame is drawn while the moment's pictures are still being read. The
    // next `show` for that screen takes it.
    void prepare(const QRectF& screenFrame, bool putUp);
    // Puts a new moment up for `request`, replacing any moment still up.
    void show(StagedMoment::Request request);
    // Stops and removes the moment shown, if any, and a window prepared for one; its
    // hand-over never comes.
    void close();

    // The window while a moment is up; null otherwise.
    QQuickWindow* panel() const { return panel_.get(); }
    StagedMomentStage* stage() const { return stage_.get(); }
    // The choreographer of the moment that is showing; null when none.
    std::shared_ptr<StagedMoment::Choreographer> choreographer;

    // Whether a compositing manager shows the window's clear pixels; the desktop's
    // unless replaced (tests).
    std::function<bool()> compositing;
    // The time the moments play on; none for the run loop's (tests give their own).
    std::shared_ptr<StagedMoment::Clock> clock;

private:
    StagedMomentWindowController();

    // The window goes before the stage it draws.
    struct Made {
        std::shared_ptr<StagedMomentStage> stage;
        std::shared_ptr<QQuickWindow> panel;
    };
    // A window and its stage for `frame`, seen through or not; none when no layer to draw in.
    static std::optional<Made> make(const QRectF& frame, bool seeThrough);
    bool seeThrough() const;
    void dropPrepared();
    void startMoment(QQuickWindow& panel);

    std::shared_ptr<QQuickWindow> panel_;
    std::shared_ptr<StagedMomentStage> stage_;
    struct Prepared {
        Made made;
        QRect frame;
        bool seeThrough = false;
    };
    std::optional<Prepared> prepared_;
    // Counts the moments put up: an earlier moment's hand-over must not take a later one down.
    quint64 shown_ = 0;
};

} // namespace Surfaces
