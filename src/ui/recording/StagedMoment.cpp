#include "ui/recording/StagedMoment.h"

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
}

} // namespace StagedMoment

StagedMomentWindowController& StagedMomentWindowController::shared()
{
    static StagedMomentWindowController controller;
    return controller;
}

} // namespace Surfaces
