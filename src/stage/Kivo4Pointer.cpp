#include "stage/Kivo4Pointer.h"

#include "stage/StageMath.h"

#include "stage/ImageFilters.h"
#include "stage/StagingEngineImages.h"

#include <QPainterPath>

#include <cmath>

namespace
{

// The sprite's margin left and top for the shadow, in pointer units.
constexpr double kMargin = 4;
constexpr double kShadowOpacity = 0.35;
// A full press makes the pointer this much smaller.
constexpr double kPressShrink = 0.16;
constexpr double kPointerGain = 1.3;

} // namespace

namespace Kivo4Pointer
{

Sprite sprite(double u)
{
    const QSizeF size(std::ceil(32 * u), std::ceil(36 * u));
    // Drawn with y down; a pointer point (px, py) lands at ((px + 4)u, (py + 4)u),
    // which is ((px + 4)u, H - (py + 4)u) measured upward.
    QImage arrow = StagingEngine::rasterized(size, true, [&](QPainter& p, const QRectF&) {
        QPainterPath path;
        path.moveTo((arrowPoints[0] + QPointF(kMargin, kMargin)) * u);
        for (size_t i = 1; i < arrowPoints.size(); ++i)
            path.lineTo((arrowPoints[i] + QPointF(kMargin, kMargin)) * u);
        path.closeSubpath();
        p.fillPath(path, Qt::black);
        p.strokePath(path, QPen(Qt::white, 1.7 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    });
    // The shadow of fill and stroke together: their coverage in black, softened and
    // dropped by 1.5 units, under the arrow.
    QImage shadow = arrow.convertToFormat(QImage::Format_Alpha8).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&shadow);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(shadow.rect(), QColor::fromRgbF(0, 0, 0, float(kShadowOpacity)));
    }
    // A shadow blur radius of 2 units spreads like a Gaussian of sigma 1 unit.
    stage::gaussianBlur(shadow, u, stage::BlurEdge::transparent);
    QImage out(arrow.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QPointF(0, 1.5 * u), shadow);
    p.drawImage(0, 0, arrow);
    p.end();
    return { out, QPointF(7.2 * u, size.height() - 6.4 * u) };
}

double pointerPixelsPerUnit(double contentScale, double zoom, double press)
{
    if (!stage::finitePositive(contentScale))
        return 0;
    const double z = stage::finitePositive(zoom) ? zoom : 1.0;
    const double pressFactor = stage::finitePositive(press) ? 1 - kPressShrink * std::min(press, 1.0) : 1.0;
    return contentScale * z * kPointerGain * pressFactor;
}

} // namespace Kivo4Pointer
