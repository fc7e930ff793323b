#include "stage/StageGeometry.h"

#include "stage/StageMath.h"

#include <algorithm>
#include <cmath>

namespace
{

// Scales below this count as no zoom, so easing tails do not resample the frame.
constexpr double kNoZoomBelow = 1.0001;
// The classic sizes are given for a canvas this many pixels wide.
constexpr double kReferenceWidth = 1280;
// The card may take no more than this share of the shorter side as padding.
constexpr double kMaxPaddingShare = 0.35;

QRectF centred(QSizeF canvas, QSizeF size)
{
    return { (canvas.width() - size.width()) / 2, (canvas.height() - size.height()) / 2, size.width(), size.height() };
}

} // namespace

DeviceFrameGeometry::DeviceFrameGeometry(QSizeF canvas_, QSizeF content, const StageSpec& spec)
    : canvas(canvas_)
{
    const double w = canvas.width();
    const double h = canvas.height();
    const double shortSide = std::min(w, h);
    double p = 0;
    if (spec.card)
        p = std::clamp(spec.card->padding * shortSide, 0.0, kMaxPaddingShare * shortSide);
    else
        p = std::clamp(double(spec.paddingPX) * w / kReferenceWidth, 0.06 * shortSide, kMaxPaddingShare * shortSide);
    const QSizeF c(std::max(content.width(), 1.0), std::max(content.height(), 1.0));
    const QSizeF bodySize = spec.card ? c : QSizeF(1.104 * c.width(), c.height() + 0.104 * c.width());
    const double k
        = std::min(std::max(w - 2 * p, 1.0) / bodySize.width(), std::max(h - 2 * p, 1.0) / bodySize.height());
    screen = centred(canvas, c * k);
    const double sw = screen.width();
    bezel = 0.052 * sw;
    body = screen.adjusted(-bezel, -bezel, bezel, bezel);
    screenRadius = 0.135 * sw;
    bodyRadius = screenRadius + bezel;
    rim = std::max(1.0, 0.18 * bezel);
    const double islandWidth = 0.32 * sw;
    const double islandHeight = 0.095 * sw;
    const double islandTop = screen.bottom() - 0.03 * sw; // QRectF::bottom() is maxY
    island = QRectF(screen.center().x() - islandWidth / 2, islandTop - islandHeight, islandWidth, islandHeight);
    islandRadius = std::min(0.05 * sw, islandHeight / 2);
}

StageGeometry::StageGeometry(QSizeF canvas_, QSizeF content, const StageSpec& spec, bool deviceFramed)
    : canvas(canvas_)
{
    const double w = canvas.width();
    const double h = canvas.height();
    const QSizeF src
        = stage::finitePositive(content.width()) && stage::finitePositive(content.height()) ? content : canvas;
    const double unit = w / kReferenceWidth;
    const double shortSide = std::min(w, h);
    double p = spec.card ? spec.card->padding * shortSide : double(spec.paddingPX) * unit;
    p = std::min(p, kMaxPaddingShare * shortSide);
    const double k = std::min((w - 2 * p) / src.width(), (h - 2 * p) / src.height());
    screenRect = centred(canvas, src * k);
    cornerRadius = spec.card ? spec.card->corners * screenRect.width() : double(spec.cornersPX) * unit;
    cardCamera = spec.card.has_value();
    cameraCard = spec.card && deviceFramed ? DeviceFrameGeometry(canvas, src, spec).screen : screenRect;
}

QTransform StageGeometry::zoomTransform(const ZoomState& zoom) const
{
    const double s = zoom.scale;
    if (!(s > kNoZoomBelow))
        return {};
    if (cardCamera) {
        const QPointF focus(cameraCard.left() + zoom.centerX * cameraCard.width(),
            cameraCard.top() + (1 - zoom.centerY) * cameraCard.height());
        return cardCameraTransform(s, focus, cameraCard, canvas);
    }
    const QPointF f(screenRect.left() + zoom.centerX * screenRect.width(),
        screenRect.top() + (1 - zoom.centerY) * screenRect.height());
    const double w = canvas.width();
    const double h = canvas.height();
    const double tx = std::clamp(f.x() - s * f.x(), w - s * w, 0.0);
    const double ty = std::clamp(f.y() - s * f.y(), h - s * h, 0.0);
    return QTransform(s, 0, 0, s, tx, ty);
}

QTransform StageGeometry::cardCameraTransform(double s, QPointF focus, const QRectF& card, QSizeF canvas)
{
    const double w = canvas.width();
    const double h = canvas.height();
    if (!(s > kNoZoomBelow) || !std::isfinite(s) || !(w > 0) || !(h > 0) || !(card.width() > 0) || !(card.height() > 0)
        || !std::isfinite(focus.x()) || !std::isfinite(focus.y()))
        return {};
    const double fill = std::max(w / card.width(), h / card.height()) - 1;
    const double r = fill <= 0.0001 ? 1.0 : std::clamp((s - 1) / fill, 0.0, 1.0);
    const double left = r * card.left();
    const double width = (card.width() - w) * r + w;
    const double bottom = r * card.top(); // QRectF::top() is minY in these coordinates
    const double height = (card.height() - h) * r + h;
    const double x = stage::clampedCentre(focus.x(), left, width, w / s);
    const double y = stage::clampedCentre(focus.y(), bottom, height, h / s);
    return QTransform(s, 0, 0, s, -s * (x - w / (2 * s)), -s * (y - h / (2 * s)));
}

QTransform StageGeometry::sourceFit(const QRectF& source, const QRectF& into)
{
    if (source.isNull() || !stage::finitePositive(source.width()) || !stage::finitePositive(source.height())
        || !std::isfinite(source.x()) || !std::isfinite(source.y()) || !(into.width() > 0) || !(into.height() > 0))
        return {};
    const double k = std::min(into.width() / source.width(), into.height() / source.height());
    return QTransform::fromTranslate(-source.x(), -source.y()) * QTransform::fromScale(k, k)
        * QTransform::fromTranslate(
            into.x() + (into.width() - k * source.width()) / 2, into.y() + (into.height() - k * source.height()) / 2);
}
