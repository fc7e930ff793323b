#include "ui/recording/StagedMoment.h"

#include "platform/tasks/Uptime.h"

namespace Surfaces
{

namespace StagedMoment
{

void Choreographer::setStep(const QString& step)
{
    step_ = step;
}

void Choreographer::planReady(const QString& summary)
{
    if (summary_ || over_)
        return;
    summary_ = summary;
    summaryArrivedAt_ = platform::tasks::uptimeSeconds();
}

} // namespace StagedMoment

StagedMomentWindowController& StagedMomentWindowController::shared()
{
    static StagedMomentWindowController controller;
    return controller;
}

} // namespace Surfaces
