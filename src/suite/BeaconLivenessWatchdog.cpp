#include "suite/BeaconLivenessWatchdog.h"

#include "suite/SuiteSiblings.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

namespace suite
{

BeaconLivenessWatchdog::BeaconLivenessWatchdog(SuiteApp app, double intervalSeconds, std::function<bool()> isRunning,
    std::function<void()> onSenderGone, QObject* parent)
    : QObject(parent)
    , interval(intervalSeconds)
    , isSenderRunning(std::move(isRunning))
    , onSenderGone(std::move(onSenderGone))
{
    if (!isSenderRunning)
        isSenderRunning = [id = bundleID(app)] { return SuiteSiblings::isRunning(id); };
}

BeaconLivenessWatchdog::~BeaconLivenessWatchdog()
{
    stop();
}

void BeaconLivenessWatchdog::start()
{
    if (timer)
        return;
    timer = new QTimer(this);
    // A period that is not a number or below a millisecond would spin the event loop.
    const double ms = std::isfinite(interval) ? std::clamp(interval * 1000.0, 1.0, 86400000.0) : 1000.0;
    timer->setInterval(int(std::lround(ms)));
    connect(timer, &QTimer::timeout, this, &BeaconLivenessWatchdog::checkNow);
    timer->start();
}

void BeaconLivenessWatchdog::checkNow()
{
    if (isSenderRunning())
        return;
    stop();
    if (onSenderGone)
        onSenderGone();
}

void BeaconLivenessWatchdog::stop()
{
    if (!timer)
        return;
    timer->stop();
    timer->deleteLater();
    timer = nullptr;
}

} // namespace suite
