#include "ui/editor/PreviewLayout.h"

#include "stage/Kivo4Overlays.h"
#include "stage/KivoCompositor.h"
#include "stage/StageGeometry.h"

#include <algorithm>
#include <cmath>

namespace
{

bool positive(double v)
{
    return std::isfinite(v) && v > 0;
}

bool usable(QSizeF s)
{
    return positive(s.width()) && positive(s.height());
}

// Overlays are sized for a picture whose shorter side is this many points.
constexpr double kOverlayReference = 450;
// Scales below this count as no zoom, as the stage counts them.
constexpr double kNoZoomBelow = 1.0001;

} // namespace

PreviewLayout::PreviewLayout(QRectF area_, KivoLook::Shape shape_, QSizeF source_, const KivoLook& look_, bool device)
    : area(area_)
    , shape(shape_)
    , source(source_)
    , look(look_)
    , isDeviceKivo(device)
{
}

double PreviewLayout::aspect(KivoLook::Shape shape)
{
    switch (shape) {
    case KivoLook::Shape::landscape:
        return 16.0 / 9.0;
    case KivoLook::Shape::vertical:
    case KivoLook::Shape::iPhone:
        return 9.0 / 16.0;
    case KivoLook::Shape::square:
        return 1;
    }
    return 16.0 / 9.0;
}

double PreviewLayout::overlayFactor(KivoLook::Shape shape)
{
    return shape == KivoLook::Shape::vertical ? 1.5 : 1.0;
}

QRectF PreviewLayout::slot() const
{
    if (!(area.width() > 0 && area.height() > 0))
        return area;
    const double a = aspect(shape);
    const double h = std::min(area.width() / a, area.height());
    const double w = a * h;
    return { area.x() + (area.width() - w) * 0.5, area.y() + (area.height() - h) * 0.5, w, h };
}

double PreviewLayout::overlayUnit() const
{
    const QRectF s = slot();
    const double m = std::min(s.width(), s.height());
    if (!positive(m))
        return 0;
    return m / kOverlayReference * overlayFactor(shape);
}

std::optional<QRectF> PreviewLayout::captionBand(const QStringList& lines) const
{
    const QRectF s = slot();
    const double unit = overlayUnit();
    if (!(s.width() > 0 && s.height() > 0) || !(unit > 0))
        return std::nullopt;
    std::optional<QRectF> band;
    for (const QString& line : lines) {
        const auto layout = Kivo4Overlays::captionLayout(line, s.size(), unit);
        if (!layout || layout->pills.empty())
            continue;
        QRectF r;
        for (const QRectF& pill : layout->pills)
            r = r.isNull() ? pill : r.united(pill);
        // The pills are y up on a slot-sized canvas.
        const QRectF placed(s.x() + r.x(), s.y() + (s.height() - r.bottom()), r.width(), r.height());
        band = band ? band->united(placed) : placed;
    }
    return band;
}

KivoLook::Shape PreviewLayout::drawingShape() const
{
    if (look.shape == KivoLook::Shape::iPhone && !isDeviceKivo)
        return KivoLook::Shape::landscape;
    return look.shape;
}

QSizeF PreviewLayout::canvas() const
{
    const QRectF s = slot();
    const QSizeF fitting = s.width() >= 2 && s.height() >= 2 ? s.size() : source;
    return KivoCompositor::previewCanvas(drawingShape(), fitting);
}

QRectF PreviewLayout::content() const
{
    const QRectF s = slot();
    const QSizeF c = canvas();
    if (!usable(c) || !(s.width() > 0))
        return s;
    KivoLook drawn = look;
    drawn.shape = drawingShape();
    const StageSpec spec = KivoCompositor::stageSpec(drawn);
    const bool sourceKnown = usable(source);
    const QSizeF src = sourceKnown ? source : c;
    QRectF screen = isDeviceKivo && drawn.shape != KivoLook::Shape::vertical
        ? DeviceFrameGeometry(c, src, spec).screen
        : StageGeometry(c, src, spec, false).screenRect;
    if (sourceKnown) {
        const QRectF whole(QPointF(0, 0), source);
        screen = StageGeometry::sourceFit(whole, screen).mapRect(whole);
    }
    screen.moveTop(c.height() - screen.bottom()); // y up to y down
    const double k = s.width() / c.width();
    return { s.x() + screen.x() * k, s.y() + screen.y() * k, screen.width() * k, screen.height() * k };
}

QPointF PreviewLayout::unitDelta(QSizeF d, double zoom) const
{
    const double z = positive(zoom) ? zoom : 1;
    const QRectF c = content();
    if (!(c.width() > 0 && c.height() > 0))
        return { 0, 0 };
    return { d.width() / c.width() / z, d.height() / c.height() / z };
}

QRectF PreviewLayout::aimFrame(double centerX, double centerY, double level) const
{
    const double L = std::max(std::isfinite(level) ? level : 1.0, 1.0);
    const QSizeF c = canvas();
    const QRectF s = slot();
    if (shape != KivoLook::Shape::vertical && usable(c) && s.width() > 0) {
        KivoLook drawn = look;
        drawn.shape = drawingShape();
        const StageSpec spec = KivoCompositor::stageSpec(drawn);
        const QSizeF src = usable(source) ? source : c;
        const StageGeometry geometry(c, src, spec, isDeviceKivo);
        const QTransform t = geometry.zoomTransform(ZoomState { L, centerX, centerY });
        QRectF visible(QPointF(0, 0), c);
        if (t.m11() > kNoZoomBelow) {
            visible = QRectF(-t.dx() / t.m11(), -t.dy() / t.m22(), c.width() / t.m11(), c.height() / t.m22());
        }
        const double k = s.width() / c.width();
        return { s.x() + visible.x() * k, s.y() + (c.height() - visible.bottom()) * k, visible.width() * k,
            visible.height() * k };
    }
    const QRectF box = content();
    const QSizeF size(box.width() / L, box.height() / L);
    QPointF origin(
        box.x() + box.width() * centerX - size.width() * 0.5, box.y() + box.height() * centerY - size.height() * 0.5);
    origin.setX(std::max(origin.x(), box.x()));
    origin.setY(std::max(origin.y(), box.y()));
    origin.setX(std::min(origin.x(), box.right() - size.width()));
    origin.setY(std::min(origin.y(), box.bottom() - size.height()));
    return { origin, size };
}

QRectF PreviewLayout::onPicture(const QRectF& rect, const std::optional<Camera>& camera) const
{
    const QRectF s = slot();
    if (!camera || camera->transform.isIdentity() || !usable(camera->canvas) || !(s.width() > 0 && s.height() > 0))
        return rect;
    const QSizeF c = camera->canvas;
    const auto map = [&](QPointF p) {
        const QPointF onCanvas(
            c.width() * (p.x() - s.x()) / s.width(), c.height() * (1 - (p.y() - s.y()) / s.height()));
        const QPointF moved = camera->transform.map(onCanvas);
        return QPointF(s.x() + moved.x() / c.width() * s.width(), s.y() + (1 - moved.y() / c.height()) * s.height());
    };
    const QPointF a = map(rect.topLeft());
    const QPointF b = map(rect.bottomRight());
    return { std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(a.x() - b.x()), std::abs(a.y() - b.y()) };
}

QRectF PreviewLayout::shownPart(const std::optional<Camera>& camera) const
{
    const QRectF whole(0, 0, 1, 1);
    const QRectF s = slot();
    const QRectF c = content();
    if (!camera || camera->transform.isIdentity() || !usable(camera->canvas) || !camera->transform.isInvertible()
        || !(s.width() > 0 && s.height() > 0) || !(c.width() > 0 && c.height() > 0))
        return whole;
    // The canvas the camera moves onto the slot, taken back to where it came from.
    const QSizeF k = camera->canvas;
    const QRectF seen = camera->transform.inverted().mapRect(QRectF(QPointF(0, 0), k));
    const QRectF onSlot(s.x() + seen.x() / k.width() * s.width(), s.y() + (1 - seen.bottom() / k.height()) * s.height(),
        seen.width() / k.width() * s.width(), seen.height() / k.height() * s.height());
    const QRectF units((onSlot.x() - c.x()) / c.width(), (onSlot.y() - c.y()) / c.height(),
        onSlot.width() / c.width(), onSlot.height() / c.height());
    const QRectF shown = units.intersected(whole);
    return std::isfinite(shown.width()) && std::isfinite(shown.height()) ? shown : whole;
}
