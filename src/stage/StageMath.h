#pragma once

#include <algorithm>
#include <cmath>

namespace stage
{

// Written so that NaN is not positive either.
inline bool finitePositive(double v)
{
    return std::isfinite(v) && v > 0;
}

// Where a view window's centre may go along one axis of a region that starts at
// `start` and spans `extent`: inside the region when the window fits, else the
// region's middle. Raised to the lower bound first, then lowered to the upper.
inline double clampedCentre(double want, double start, double extent, double window)
{
    if (extent >= window)
        return std::min(std::max(want, start + window / 2), start + extent - window / 2);
    return start + extent / 2;
}

} // namespace stage
