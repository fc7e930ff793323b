#include "stage/VerticalCamera.h"

#include "stage/KivoCompositor.h"

#include "stage/StageMath.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

// Spring stiffness: a phone's touch point is followed with a 0.85 s period, a pointer more calmly.
constexpr double kDeviceOmega = 2 * std::numbers::pi / 0.85;
constexpr double kScreenOmega = 5;
// The crop window's height is the content height over this times zoom^kCropZoomPower.
constexpr double kCropOverfill = 1.2;
constexpr double kCropZoomPower = 0.6;

double atLeastOne(double z)
{
    return std::isfinite(z) ? std::max(z, 1.0) : 1.0;
}

} // namespace

VerticalCamera::VerticalCamera(const EditPlan& plan, const CursorTrack& track, double rawDuration)
{
    const bool device = track.subjectKind == QStringLiteral("device");
    std::optional<CursorSmoother> smoother;
    if (!device && !track.samples.empty())
        smoother.emplace(track);
    std::vector<ClickBeat> beats;
    if (device)
        beats = RecordedMomentSource::beats(track, plan);
    std::vector<const ZoomBlock*> aims;
    for (const auto& block : plan.zooms) {
        if (std::isfinite(block.start) && std::isfinite(block.end) && block.end > block.start)
            aims.push_back(&block);
    }

    qint64 n = 0;
    double duration = rawDuration;
    if (!stage::finitePositive(duration)) {
        const double last = track.samples.empty() ? 0.0 : double(track.samples.back().t);
        duration = (last - double(track.videoStartOffsetMS)) / 1000;
    }
    if (duration >= 0)
        n = qint64(std::ceil(kRate * std::min(duration, kMaxSeconds)));

    auto target = [&](double t) -> std::pair<double, double> {
        for (auto it = aims.rbegin(); it != aims.rend(); ++it) {
            if ((*it)->start <= t && t <= (*it)->end)
                return { std::clamp((*it)->centerX, 0.0, 1.0), std::clamp((*it)->centerY, 0.0, 1.0) };
        }
        if (smoother)
            return smoother->position(t);
        return RecordedMomentSource::finger(t, beats).value_or(std::pair { 0.5, 0.5 });
    };

    const double omega = device ? kDeviceOmega : kScreenOmega;
    const double h = 1 / (2 * kRate);
    auto [px, py] = target(0);
    double vx = 0;
    double vy = 0;
    xs.assign(1, px);
    ys.assign(1, py);
    xs.reserve(size_t(n) + 1);
    ys.reserve(size_t(n) + 1);
    for (qint64 i = 1; i <= n; ++i) {
        const auto [gx, gy] = target(double(i) / kRate);
        for (int half = 0; half < 2; ++half) {
            vx += ((gx - px) * omega * omega - 2 * omega * vx) * h;
            px += vx * h;
            vy += ((gy - py) * omega * omega - 2 * omega * vy) * h;
            py += vy * h;
        }
        xs.push_back(px);
        ys.push_back(py);
    }
}

std::pair<double, double> VerticalCamera::focus(double t) const
{
    const auto count = qint64(xs.size());
    if (count < 2 || !std::isfinite(t))
        return { xs.front(), ys.front() };
    double f = kRate * t;
    f = f > 0 ? std::min(f, double(count - 1)) : 0.0;
    const auto i = qint64(std::floor(f));
    const auto j = std::min(i + 1, count - 1);
    const double w = f - double(i);
    return { xs[size_t(i)] + (xs[size_t(j)] - xs[size_t(i)]) * w, ys[size_t(i)] + (ys[size_t(j)] - ys[size_t(i)]) * w };
}

std::optional<QTransform> KivoCompositor::stageTransform(const StageMoment& moment, double atRawTime) const
{
    if (!camera)
        return std::nullopt;
    const auto [fx, fy] = camera->focus(atRawTime);
    const double z = moment.zoom.scale;
    const QRectF& r = renderer.contentRect;
    const double w = canvas.width();
    const double h = canvas.height();
    if (!stage::finitePositive(r.width()) || !stage::finitePositive(r.height()) || !(w > 0) || !(h > 0))
        return QTransform();
    if (deviceKivo)
        return verticalPhoneTransform({ fx, fy }, z, r, canvas);

    const double zoom = atLeastOne(z);
    const double cropW = r.height() / (kCropOverfill * std::pow(zoom, kCropZoomPower)) * w / h;
    if (!(cropW > 0))
        return QTransform();
    double cropX = 0;
    if (cropW <= r.width()) {
        const double x0 = r.left() + (std::isfinite(fx) ? fx : 0.5) * r.width() - cropW / 2;
        cropX = std::clamp(x0, r.left(), r.right() - cropW);
    } else {
        cropX = r.center().x() - cropW / 2;
    }
    const double s = w / cropW;
    const double cropH = h / s;
    double cropY = 0;
    if (cropH <= r.height()) {
        // Canvas y runs upward while the focus is measured from the top.
        const double y0 = r.top() + (std::isfinite(fy) ? 1 - fy : 0.5) * r.height() - cropH / 2;
        cropY = std::clamp(y0, r.top(), r.bottom() - cropH);
    } else {
        cropY = r.center().y() - cropH / 2;
    }
    return QTransform(s, 0, 0, s, -cropX * s, -cropY * s);
}

QTransform KivoCompositor::verticalPhoneTransform(
    std::pair<double, double> focus, double zoomScale, const QRectF& content, QSizeF canvas)
{
    const double w = canvas.width();
    const double h = canvas.height();
    const double cw = content.width();
    const double ch = content.height();
    if (!stage::finitePositive(w) || !stage::finitePositive(h) || !stage::finitePositive(cw)
        || !stage::finitePositive(ch))
        return {};
    const double zoom = atLeastOne(zoomScale);
    const double fill = std::max(w / cw, h / ch);
    const double base = std::max(kCropOverfill * h / ch, 1.0);
    const double r = std::max(std::pow(zoom, kCropZoomPower) * base, 1.0);
    const double q = fill - 1 >= 0.001 ? fill - 1 : 0.001;
    double d = (r - 1) / q;
    d = d > 0 ? std::min(d, 1.0) : 0.0;
    const double fx = std::isfinite(focus.first) ? focus.first : 0.5;
    const double fy = std::isfinite(focus.second) ? focus.second : 0.5;

    const double startX = content.left() * d;
    const double extentX = w + (cw - w) * d;
    const double x = stage::clampedCentre(fx * cw + content.left(), startX, extentX, w / r);
    // Vertically measured from the canvas's top edge, like the focus.
    const double topGap = h - content.bottom();
    const double startY = d * topGap;
    const double extentY = h + (ch - h) * d;
    const double y = stage::clampedCentre(fy * ch + topGap, startY, extentY, h / r);
    return QTransform(r, 0, 0, r, -(x - w / (2 * r)) * r, h - (h + h / (2 * r) - y) * r);
}
