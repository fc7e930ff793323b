#include "render/ReframeMath.h"

#include <algorithm>
#include <cmath>

namespace ReframeMath
{

namespace
{

bool usable(double side)
{
    return std::isfinite(side) && side > 0;
}

} // namespace

QRectF bubbleRect(QSizeF outputSize)
{
    const double w = outputSize.width();
    const double h = outputSize.height();
    if (!usable(w) || !usable(h))
        return QRectF(0, 0, 0, 0);
    const double d = 0.26 * w;
    return QRectF((w - d) * 0.5, 0.05 * w, d, d);
}

BottomStack bottomStack(QSizeF outputSize, std::optional<double> bubbleTop, bool hasKeycaps)
{
    const double w = outputSize.width();
    const double h = outputSize.height();
    if (!usable(w) || !usable(h) || !bubbleTop || !usable(*bubbleTop))
        return {};
    const double u = w / 1280 * 1.4; // output pixels per point of a 1280-wide frame
    const double top = *bubbleTop + 24 * u;
    const double keycapInset = std::min(std::max(0.0, h / 2 - 64 * u), std::max(0.0, top - 64 * u));
    const double captionLimit = hasKeycaps ? std::max(0.0, top - 64 * u) : std::max(0.0, top - 118 * u);
    const double captionInset = std::min(captionLimit, std::max(0.0, h / 2 - 118 * u));
    return { keycapInset, captionInset };
}

} // namespace ReframeMath
