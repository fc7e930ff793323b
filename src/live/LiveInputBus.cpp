#include "live/LiveInputBus.h"

#include <cmath>

void LiveInputBus::postClick(double unitX, double unitY)
{
    if (!std::isfinite(unitX) || !std::isfinite(unitY))
        return;
    std::lock_guard guard(lock);
    if (clicks.size() < size_t(pendingLimit))
        clicks.emplace_back(unitX, unitY);
}

void LiveInputBus::setPointer(double unitX, double unitY)
{
    std::lock_guard guard(lock);
    pointer = Point(unitX, unitY);
}

LiveInputBus::Drained LiveInputBus::drain()
{
    Drained drained;
    std::lock_guard guard(lock);
    drained.pointer = pointer;
    drained.clicks.swap(clicks);
    return drained;
}
