#include "render/GlideSprings.h"

#include <algorithm>
#include <cmath>

namespace
{

constexpr double kSubStep = 1.0 / 120;
constexpr double kShortest = 1e-9;

} // namespace

CropGlide::Position CropGlide::glide(double tx, double ty, double dt)
{
    // An infinite step would never end its sub-steps.
    if (!(dt >= 0) || dt <= kShortest || std::isinf(dt))
        return { x, y };
    double remaining = dt;
    do {
        const double h = std::min(remaining, kSubStep);
        remaining -= h;
        const double ax = (tx - x) * w * w - 2 * w * vx;
        vx += ax * h;
        x += vx * h;
        const double ay = (ty - y) * w * w - 2 * w * vy;
        vy += ay * h;
        y += vy * h;
    } while (remaining > kShortest);
    return { x, y };
}

double Spring1D::glide(double target, double dt)
{
    if (!std::isfinite(target) || !std::isfinite(dt) || dt < 0)
        return value;
    if (dt > kLongestStep)
        dt = kLongestStep;
    else if (dt <= kShortest)
        return value;
    double remaining = dt;
    do {
        const double h = std::min(remaining, kSubStep);
        remaining -= h;
        velocity += (kStiffness * (target - value) - kDamping * velocity) * h;
        value += velocity * h;
    } while (remaining > kShortest);
    return value;
}
