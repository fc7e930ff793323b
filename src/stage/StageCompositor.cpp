#include "stage/StageCompositor.h"

#include "stage/ImageFilters.h"
#include "stage/StagingEngineImages.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace
{

// The ring is this share of the bubble's diameter wide, white at this opacity.
constexpr double kRingShare = 0.012;
constexpr double kRingOpacity = 0.92;
// A card bubble's corners are rounded by this share of its diameter.
constexpr double kCardCorner = 0.18;
// A blur transition at full phase has a sigma of this share of the short side.
constexpr double kBlurShare = 0.02;
// A punch grows the frame by this share at full phase.
constexpr double kPunchGrowth = 0.06;

QImage roundedCoverage(double d, const QRectF& rect, double radius)
{
    return StagingEngine::rasterized(QSizeF(d, d), false, [&](QPainter& p, const QRectF&) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(rect, radius, radius);
    }).convertToFormat(QImage::Format_Alpha8);
}

} // namespace

namespace StageCompositor
{

QImage bubbleRing(CameraShape shape, double diameter)
{
    const double d = std::isfinite(diameter) && diameter > 0 ? diameter : 0;
    const auto side = StagingEngine::pixelSize(QSizeF(d, d));
    if (!(d > 0) || !side || std::round(d) < 1)
        return QImage();
    QImage ring(*side, QImage::Format_ARGB32_Premultiplied);
    ring.fill(Qt::transparent);
    const double w = kRingShare * d;
    if (!(w > 0) || !(d > 2 * w))
        return ring;
    const double k = shape == CameraShape::card ? kCardCorner : 0.5;
    const QRectF whole(0, 0, d, d);
    const QImage outer
        = shape == CameraShape::card ? roundedCoverage(d, whole, kCardCorner * d) : StagingEngine::circleMask(d);
    const QImage inner = roundedCoverage(d, whole.adjusted(w, w, -w, -w), std::max(0.0, k * d - w));
    // The band between the two shapes: their difference.
    for (int y = 0; y < ring.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(ring.scanLine(y));
        const uchar* o = outer.constScanLine(y);
        const uchar* i = inner.constScanLine(y);
        for (int x = 0; x < ring.width(); ++x) {
            const auto a = uint32_t(std::lround(std::abs(int(o[x]) - int(i[x])) * kRingOpacity));
            row[x] = (a << 24) | (a << 16) | (a << 8) | a;
        }
    }
    return ring;
}

QImage mirrored(const QImage& image, const QRectF& about)
{
    const double mid = about.center().x();
    if (about.isNull() || !std::isfinite(about.width()) || !std::isfinite(about.height()) || !std::isfinite(mid))
        return image;
    QImage out(image.size(), QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    // A flip about a whole or half pixel moves whole pixels; only other lines need resampling.
    p.setRenderHint(QPainter::SmoothPixmapTransform, 2 * mid != std::round(2 * mid));
    p.setTransform(QTransform(-1, 0, 0, 1, 2 * mid, 0));
    p.drawImage(0, 0, image);
    return out;
}

QImage applyTransition(const std::optional<EditPlan::TransitionPhase>& transition, const QImage& frame, QSizeF canvas,
    const QImage& backdrop)
{
    if (!transition || !std::isfinite(transition->phase) || !(transition->phase > 0) || !std::isfinite(canvas.width())
        || !std::isfinite(canvas.height()) || !(canvas.width() > 0) || !(canvas.height() > 0))
        return frame;
    const auto size = StagingEngine::pixelSize(canvas);
    if (!size)
        return frame;
    // The canvas is the frame's lower-left part, which is its bottom rows.
    QImage out = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .copy(0, frame.height() - size->height(), size->width(), size->height());
    QImage scratch;
    applyTransition(transition, out, backdrop, scratch);
    return out;
}

void applyTransition(
    const std::optional<EditPlan::TransitionPhase>& transition, QImage& out, const QImage& backdrop, QImage& scratch)
{
    if (!transition || !std::isfinite(transition->phase) || !(transition->phase > 0) || out.isNull())
        return;
    const double f = std::min(transition->phase, 1.0);
    const QSizeF canvas = out.size();
    switch (transition->kind) {
    case TransitionSpec::Kind::dipToBlack: {
        QPainter p(&out);
        p.fillRect(out.rect(), QColor::fromRgbF(0, 0, 0, float(f)));
        break;
    }
    case TransitionSpec::Kind::dipToBackdrop: {
        QPainter p(&out);
        p.setOpacity(f);
        p.drawImage(0, out.height() - backdrop.height(), backdrop);
        break;
    }
    case TransitionSpec::Kind::blur:
        stage::gaussianBlur(out, f * std::min(canvas.width(), canvas.height()) * kBlurShare, stage::BlurEdge::clamp);
        break;
    case TransitionSpec::Kind::punch: {
        const double scale = 1 + kPunchGrowth * f;
        if (scratch.size() != out.size() || scratch.format() != out.format())
            scratch = QImage(out.size(), out.format());
        std::memcpy(scratch.bits(), out.constBits(), size_t(out.sizeInBytes()));
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        const QPointF centre(canvas.width() / 2, canvas.height() / 2);
        p.setTransform(QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(scale, scale)
            * QTransform::fromTranslate(centre.x(), canvas.height() - centre.y()));
        p.drawImage(0, 0, scratch);
        break;
    }
    }
}

} // namespace StageCompositor
