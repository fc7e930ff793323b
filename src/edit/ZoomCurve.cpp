#include "edit/ZoomCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
// Seconds over which a zoom eases in before its start and out after its end.
double ramp(ZoomStyle style)
{
    switch (style) {
    case ZoomStyle::smooth:
        return 0.45;
    case ZoomStyle::snappy:
        return 0.28;
    case ZoomStyle::glide:
        return 0.7;
    case ZoomStyle::bouncy:
        return 0.55;
    case ZoomStyle::instant:
        return 0.12;
    case ZoomStyle::linear:
        return 0.4;
    case ZoomStyle::whip:
        return 0.5;
    case ZoomStyle::spring:
        return 0.75;
    case ZoomStyle::drift:
        return 1.15;
    case ZoomStyle::cut:
        return 0;
    }
    return 0;
}

// Quintic smoother-step.
double smoother(double x)
{
    return x * x * x * (x * (6 * x - 15) + 10);
}

// Back-out: overshoots 1 (peak about 1.1) before settling.
double backOut(double x)
{
    const double u = x - 1;
    return 1 + 2.70158 * u * u * u + 1.70158 * u * u;
}

// Exponential ease-out scaled so that it reaches exactly 1 at x = 1 (1 - 2^-10).
double exponentialOut(double x)
{
    return (1 - std::exp2(-10 * x)) / 0.9990234375;
}

// Decay from 1 at x = 0 to 0 at x = 1; the constants are e^-4.5 and 1 - e^-4.5.
double decay(double x)
{
    return (std::exp(-4.5 * x) - 0.011108996538242306) / 0.9888910034617577;
}

constexpr double fourPi = 12.566370614359172;
constexpr double pi = 3.141592653589793;

double easeIn(ZoomStyle style, double p)
{
    switch (style) {
    case ZoomStyle::bouncy:
        return backOut(p);
    case ZoomStyle::linear:
        return p;
    case ZoomStyle::whip:
        return exponentialOut(p);
    case ZoomStyle::spring:
        return 1 - decay(p) * std::cos(fourPi * p);
    case ZoomStyle::drift:
        return (1 - std::cos(pi * p)) / 2;
    default:
        return smoother(p);
    }
}

double easeOut(ZoomStyle style, double q)
{
    switch (style) {
    case ZoomStyle::bouncy:
        return 1 - std::min(backOut(q), 1.0);
    case ZoomStyle::linear:
        return 1 - q;
    case ZoomStyle::whip:
        return 1 - exponentialOut(q);
    case ZoomStyle::spring:
        return decay(q);
    case ZoomStyle::drift:
        return (1 + std::cos(pi * q)) / 2;
    default:
        return 1 - smoother(q);
    }
}
} // namespace

ZoomState ZoomCurve::state(double t) const
{
    const ZoomState neutral;
    if (blocks.empty())
        return neutral;

    double weightSum = 0;
    double xSum = 0;
    double ySum = 0;
    double scaleSoFar = 1;
    for (const ZoomBlock& block : blocks) {
        ZoomStyle blockStyle = style;
        if (block.style) {
            if (auto own = zoomStyleFromRawValue(*block.style))
                blockStyle = *own;
        }
        if (!(block.end >= block.start))
            continue;

        double w = 0;
        if (block.start <= t && t <= block.end) {
            w = 1;
        } else {
            if (blockStyle == ZoomStyle::cut)
                continue;
            const double k = ramp(blockStyle);
            if (t < block.start) {
                const double p = (t - (block.start - k)) / k;
                if (!(p > 0))
                    continue;
                // Not capped: bouncy and spring overshoot the zoom's scale while easing in.
                w = easeIn(blockStyle, std::min(p, 1.0));
                if (!(w > 0))
                    continue;
            } else if (t > block.end) {
                const double q = (t - block.end) / k;
                if (!(q < 1))
                    continue;
                w = easeOut(blockStyle, q);
                if (!(w > 0))
                    continue;
                w = std::min(w, 1.0);
            } else {
                continue; // NaN time
            }
        }

        weightSum += w;
        xSum += w * block.centerX;
        ySum += w * block.centerY;
        const double blockScale = 1 + w * (block.scale - 1);
        if (blockScale >= scaleSoFar)
            scaleSoFar = blockScale;
    }
    if (!(weightSum > 0))
        return neutral;

    // Weights short of 1 are filled with the neutral centre.
    const double fill = std::max(0.0, 1 - weightSum);
    return ZoomState { scaleSoFar, (xSum + 0.5 * fill) / (weightSum + fill), (ySum + 0.5 * fill) / (weightSum + fill) };
}
