#include "live/LiveZoomDirector.h"

#include <algorithm>
#include <cmath>

void LiveZoomDirector::click(double x, double y)
{
    const bool zoomed = scale.value > 1.05 || wantsPunch;
    const double fromX = targetX;
    const double fromY = targetY;
    targetX = x;
    targetY = y;
    holdRemaining = hold;
    if (zoomed && std::hypot(x - fromX, y - fromY) > travelDistance) {
        travelling = true;
        wantsPunch = false;
    } else {
        wantsPunch = true;
    }
}

ZoomState LiveZoomDirector::advance(double dt)
{
    const double step = std::isfinite(dt) && dt >= 0 ? dt : 0;
    if (holdRemaining > 0 && !travelling) {
        holdRemaining -= step;
        if (holdRemaining <= 0)
            wantsPunch = false;
    }
    double targetScale = 1.0;
    if (travelling) {
        if (std::hypot(centre.x - targetX, centre.y - targetY) <= arrival) {
            travelling = false;
            wantsPunch = true;
            holdRemaining = hold;
            targetScale = punchScale;
        }
    } else if (wantsPunch) {
        targetScale = punchScale;
    }
    centre.glide(targetX, targetY, step);
    scale.glide(targetScale, step);
    return ZoomState { scale.value, centre.x, centre.y };
}

double IdleFade::advance(double x, double y, double dt)
{
    const bool moved
        = !lastX || !lastY || !std::isfinite(dt) || dt < 0 || std::hypot(x - *lastX, y - *lastY) > moveDistance;
    lastX = x;
    lastY = y;
    if (moved) {
        stillFor = 0;
        return 1.0;
    }
    stillFor += dt;
    if (stillFor <= restAfter)
        return 1.0;
    return 1.0 - std::min((stillFor - restAfter) / fadeOver, 1.0);
}
