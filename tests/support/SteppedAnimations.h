#pragma once

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QVariantAnimation>

#include <algorithm>

namespace kivo::test
{

// The animation clock of this thread, moved only by hand while it lives: every Qt and
// QML animation stands still until `step` moves it, so a test reads an animation's
// values at the times it chooses, however busy the machine is.
class SteppedAnimations : public QAnimationDriver
{
public:
    SteppedAnimations()
    {
        install();
        // One animation runs all along, so Qt's timer never stops the clock: while only
        // timers (pauses) run it counts on the wall clock, which would leak into the next
        // animation's first step.
        keeper_.setStartValue(0.0);
        keeper_.setEndValue(1.0);
        keeper_.setDuration(1000);
        keeper_.setLoopCount(-1);
        keeper_.start();
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        // Qt's clock moves its last tick up to now only when that tick is over 50 ms old:
        // an animation that ran just before (another test's window) would otherwise hand
        // its last few wall-clock milliseconds to the first step.
        advance();
        QCoreApplication::processEvents();
    }
    ~SteppedAnimations() override
    {
        keeper_.stop();
        uninstall();
    }

    qint64 elapsed() const override { return now_ - startedAt_; }

    // Lets animations that were just started join the clock (their start is queued in
    // two hops), then moves it on by `ms` milliseconds.
    void step(int ms)
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        now_ += ms;
        advance();
        QCoreApplication::processEvents();
    }
    // Steps of `ms` until `total` milliseconds have passed.
    void run(int total, int ms = 16)
    {
        for (int t = 0; t < total; t += ms)
            step(std::min(ms, total - t));
    }
    qint64 now() const { return now_; }

protected:
    // Qt's timer counts the driver's time from each start.
    void start() override
    {
        startedAt_ = now_;
        QAnimationDriver::start();
    }

private:
    QVariantAnimation keeper_;
    qint64 now_ = 0;
    qint64 startedAt_ = 0;
};

} // namespace kivo::test
