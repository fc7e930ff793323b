#pragma once

#include "ui/recording/StagedMoment.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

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

    // Puts a new moment up for `request`, replacing any moment still up.
    void show(StagedMoment::Request request);
    // Stops and removes the moment shown, if any; its hand-over never comes.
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

    std::shared_ptr<QQuickWindow> panel_;
    std::shared_ptr<StagedMomentStage> stage_;
    // Counts the moments put up: an earlier moment's hand-over must not take a later one down.
    quint64 shown_ = 0;
};

} // namespace Surfaces
