#include "ui/editor/EditorControls.h"

#include <algorithm>
#include <cmath>

namespace Surfaces
{

namespace PlayPauseShape
{

// The play triangle is cut at x = 12.8 into two quads; the right one repeats its tip so
// both halves have four points to morph.
const std::array<Quad, 2> play { Quad {
                                     QPointF(7.2, 4.9), QPointF(12.8, 8.4), QPointF(12.8, 15.6), QPointF(7.2, 19.1) },
    Quad { QPointF(12.8, 8.4), QPointF(19.2, 12.0), QPointF(19.2, 12.0), QPointF(12.8, 15.6) } };
const std::array<Quad, 2> pause { Quad {
                                      QPointF(6.6, 5.2), QPointF(10.0, 5.2), QPointF(10.0, 18.8), QPointF(6.6, 18.8) },
    Quad { QPointF(14.0, 5.2), QPointF(17.4, 5.2), QPointF(17.4, 18.8), QPointF(14.0, 18.8) } };

std::array<Quad, 2> quads(const QRectF& rect, double t)
{
    const double unit = rect.width() / kBox;
    std::array<Quad, 2> out;
    for (size_t k = 0; k < 2; ++k)
        for (size_t i = 0; i < 4; ++i)
            out[k][i] = rect.topLeft() + (play[k][i] + (pause[k][i] - play[k][i]) * t) * unit;
    return out;
}

QPainterPath path(const QRectF& rect, double t)
{
    QPainterPath p;
    for (const Quad& quad : quads(rect, t)) {
        p.moveTo(quad[0]);
        for (size_t i = 1; i < 4; ++i)
            p.lineTo(quad[i]);
        p.closeSubpath();
    }
    return p;
}

} // namespace PlayPauseShape

namespace EditorControls
{

double glassButtonWidth(double labelWidth, bool icon)
{
    return icon ? kGlassHeight : std::max(labelWidth, 0.0) + 2 * kGlassPadding;
}

double progressWidth(double width, double progress)
{
    if (std::isnan(progress))
        return 0;
    return std::max(width, 0.0) * std::clamp(progress, 0.0, 1.0);
}

} // namespace EditorControls

} // namespace Surfaces
