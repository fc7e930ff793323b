#pragma once

#include "suite/SuiteApp.h"

#include <QObject>

#include <functional>

class QTimer;

namespace suite
{

// Notices that the app whose beacon we follow has quit, so a "rolling" that will never
// be taken back is not believed for ever. Lives on one thread: start, stop and checkNow
// belong on the thread whose event loop runs its timer.
class BeaconLivenessWatchdog : public QObject
{
    Q_OBJECT
public:
    // Without `isRunning`, the test is SuiteSiblings::isRunning of the app's bundle id.
    BeaconLivenessWatchdog(SuiteApp app, double intervalSeconds, std::function<bool()> isRunning,
        std::function<void()> onSenderGone, QObject* parent = nullptr);
    ~BeaconLivenessWatchdog() override;

    // A watching watchdog keeps its one timer.
    void start();
    // When the sender is gone: stops, then calls onSenderGone once.
    void checkNow();
    void stop();
    bool isWatching() const { return timer != nullptr; }

private:
    double interval;
    std::function<bool()> isSenderRunning;
    std::function<void()> onSenderGone;
    QTimer* timer = nullptr;
};

} // namespace suite
