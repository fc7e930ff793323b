#include "stage/StageRenderer.h"

#include "stage/ImageFilters.h"
#include "stage/Kivo4Keycaps.h"
#include "stage/StageCompositor.h"
#include "stage/StageMath.h"
#include "stage/StagingEngineImages.h"
#include "stage/StagingEngineText.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <functional>
#include <new>

namespace
{

// Mask regions: the smallest pixel cell and blur, and their share of the region's short side.
constexpr double kPixelMin = 10;
constexpr double kPixelShare = 0.09;
constexpr double kBlurMin = 10;
constexpr double kBlurShare = 0.14;
// The vignette spotlight's radius, as a share of the content width, for a pointer and for a touch.
constexpr double kPointerVignette = 0.125;
constexpr double kTouchVignette = 11.0 / 26;
constexpr double kVignetteAlpha = 0.6;
// Zoom blur: velocity below this is still; the amount per unit of velocity and its cap.
constexpr double kStillVelocity = 0.005;
constexpr double kBlurPerVelocity = 220;
constexpr double kBlurCap = 18;
// The zoom blur streaks a pixel toward its centre by this share of the amount per pixel of distance.
constexpr double kStreakPerAmount = 1.0 / 200;
// Pointer smear, in units of motionScale: the least move that smears, the longest smear, the crop margin.
constexpr double kSmearFrom = 14;
constexpr double kSmearMax = 12;
constexpr double kSmearShare = 0.3;
constexpr double kSmearMargin = 24;
// A Gaussian is taken to reach three sigmas.
constexpr double kReach = 3;
// The most source pixels a recorded picture's edge is repeated by, for a picture
// drawn very small.
constexpr int kMostEdgeRepeat = 64;

// A canvas-sized picture cut down to the part that holds anything.
struct Piece {
    QImage image;
    QPoint at; // top left on the canvas image
};

std::optional<Piece> cut(const QImage& canvasSized)
{
    const QImage image = canvasSized.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    int top = image.height();
    int bottom = -1;
    int left = image.width();
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (row[x] >> 24) {
                top = std::min(top, y);
                bottom = y;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    if (bottom < 0)
        return std::nullopt;
    const QRect r(QPoint(left, top), QPoint(right, bottom));
    return Piece { image.copy(r), r.topLeft() };
}

bool finiteTransform(const QTransform& t)
{
    for (const double v : { t.m11(), t.m12(), t.m13(), t.m21(), t.m22(), t.m23(), t.m31(), t.m32(), t.m33() })
        if (!std::isfinite(v))
            return false;
    return true;
}

// A normalised point (y from the top) in a rect with y up.
QPointF inRect(double x, double y, const QRectF& r)
{
    return { r.left() + x * r.width(), r.top() + (1 - y) * r.height() };
}

// The value a disc of `radius` and full opacity has at `r` from its centre once
// blurred by a Gaussian of `sigma`.
double blurredDisc(double r, double radius, double sigma)
{
    constexpr int kSteps = 24;
    const double s2 = sigma * sigma;
    double sum = 0;
    const double h = radius / kSteps;
    for (int i = 0; i < kSteps; ++i) {
        const double rho = (i + 0.5) * h;
        const double x = r * rho / s2;
        // I0(x) e^-x, with its asymptote where the series would overflow.
        const double scaledI0 = x < 50 ? std::cyl_bessel_i(0.0, x) * std::exp(-x) : 1 / std::sqrt(2 * M_PI * x);
        sum += rho / s2 * std::exp(-(r - rho) * (r - rho) / (2 * s2)) * scaledI0 * h;
    }
    return std::clamp(sum, 0.0, 1.0);
}

// An image for a small overlay of `size`, reused while big enough.
QImage& smallScratch(QImage& image, QSize size)
{
    if (image.width() < size.width() || image.height() < size.height())
        image = QImage(size.expandedTo(image.size()), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

uint32_t averageOf(const QImage& image, const QRect& r)
{
    uint64_t sum[4] = {};
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image.constScanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const uint32_t p = row[x];
            sum[0] += p & 0xff;
            sum[1] += (p >> 8) & 0xff;
            sum[2] += (p >> 16) & 0xff;
            sum[3] += p >> 24;
        }
    }
    const uint64_t n = uint64_t(r.width()) * uint64_t(r.height());
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c)
        out |= uint32_t((sum[c] + n / 2) / n) << (8 * c);
    return out;
}

// Cells of `cell` pixels aligned on `centre`, each filled with its average of the
// pixels within `all`, within `region`.
void pixelate(QImage& frame, const QRect& region, const QRect& all, QPointF centre, double cell)
{
    const double startX = centre.x() - std::ceil((centre.x() - region.left()) / cell) * cell;
    const double startY = centre.y() - std::ceil((centre.y() - region.top()) / cell) * cell;
    for (double cy = startY; cy < region.bottom() + 1; cy += cell) {
        for (double cx = startX; cx < region.right() + 1; cx += cell) {
            const QRect whole = QRectF(cx, cy, cell, cell).toAlignedRect() & all;
            const QRect inside = QRect(QPoint(int(std::floor(cx)), int(std::floor(cy))),
                                     QPoint(int(std::floor(cx + cell)) - 1, int(std::floor(cy + cell)) - 1))
                & region;
            if (whole.isEmpty() || inside.isEmpty())
                continue;
            const uint32_t colour = averageOf(frame, whole);
            for (int y = inside.top(); y <= inside.bottom(); ++y) {
                auto* row = reinterpret_cast<uint32_t*>(frame.scanLine(y));
                std::fill(row + inside.left(), row + inside.right() + 1, colour);
            }
        }
    }
}

// Repeats the edge pixels of the picture inside `edged` (`pad` pixels in from each
// side) over that border.
void repeatEdges(QImage& edged, int pad)
{
    const int w = edged.width() - 2 * pad;
    const int h = edged.height() - 2 * pad;
    for (int y = pad; y < pad + h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(edged.scanLine(y));
        std::fill(row, row + pad, row[pad]);
        std::fill(row + pad + w, row + edged.width(), row[pad + w - 1]);
    }
    const size_t bytes = size_t(edged.width()) * 4;
    for (int y = 0; y < pad; ++y) {
        std::memcpy(edged.scanLine(y), edged.constScanLine(pad), bytes);
        std::memcpy(edged.scanLine(pad + h + y), edged.constScanLine(pad + h - 1), bytes);
    }
}

// `source` with its edge pixels repeated `pad` times beyond each side, into a picture
// of that size from `picture`; `opaque` tells whether every pixel of it is. A picture
// drawn through a brush is tiled, so a smooth sample at its edge would mix in the
// opposite edge; drawn from this copy it mixes in only its own edge.
QImage withRepeatedEdges(
    const std::function<QImage(QSize, QImage::Format)>& picture, const QImage& source, int pad, bool& opaque)
{
    opaque = false;
    const QImage* from = &source;
    QImage converted;
    if (source.depth() != 32) {
        converted = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        from = &converted;
    }
    const int w = from->width();
    const int h = from->height();
    const QSize size(w + 2 * pad, h + 2 * pad);
    QImage out = picture(size, from->format());
    if (out.isNull())
        return out;
    uint32_t all = ~0u; // every pixel's bits and-ed: full alpha in all means opaque
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(from->constScanLine(y));
        std::memcpy(out.scanLine(y + pad) + size_t(pad) * 4, row, size_t(w) * 4);
        for (int x = 0; x < w; ++x)
            all &= row[x];
    }
    repeatEdges(out, pad);
    const auto format = out.format();
    opaque = (all >> 24) == 0xff
        && (format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_ARGB32
            || format == QImage::Format_RGB32);
    return out;
}

// The average of copies of `image` shifted along `direction` (a unit vector) by
// -radius...radius: a straight motion blur.
void smear(QImage& out, const QImage& image, QPointF direction, double radius)
{
    const int n = std::clamp(int(std::ceil(2 * radius)) + 1, 2, 25);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // A running average: copy i laid over the average of the i before it at 1/(i+1).
    // Adding copies at 1/n does not survive the painter's transformed drawing, which
    // falls back to laying over: an opaque picture came out two-thirds opaque.
    for (int i = 0; i < n; ++i) {
        const double k = -radius + 2 * radius * i / (n - 1);
        p.setOpacity(1.0 / (i + 1));
        p.drawImage(direction * k, image);
    }
}

} // namespace

struct StageRenderer::Work {
    bool prepared = false;
    QImage frame;
    std::optional<Piece> island;
    std::optional<Piece> ring;
    std::optional<Piece> decoration;
    QImage face;
    QImage overlay; // small pictures: click rings, the pointer
    QImage smeared;
    // One piece of memory serves as the recorded picture with its edges repeated while
    // the card is drawn and as the canvas copy a zoom blur or punch draws from after:
    // each is written whole before it is read, and never both in one step.
    std::unique_ptr<uchar[]> spare;
    size_t spareBytes = 0;

    // The spare memory, at least `bytes` of it from a 64-byte boundary; null when it cannot be had.
    uchar* spareMemory(size_t bytes)
    {
        if (bytes + 64 > spareBytes) {
            spare.reset();
            spareBytes = 0;
            spare.reset(new (std::nothrow) uchar[bytes + 64]);
            if (!spare)
                return nullptr;
            spareBytes = bytes + 64;
        }
        const auto at = reinterpret_cast<uintptr_t>(spare.get());
        return spare.get() + ((64 - at % 64) % 64);
    }

    // A picture over the spare memory (null when it cannot be had), valid until the next call.
    QImage spareImage(QSize size, QImage::Format format)
    {
        const size_t words = size_t(std::max(size.width(), 0)) * size_t(std::max(size.height(), 0));
        if (words == 0)
            return QImage();
        uchar* memory = spareMemory(words * 4);
        if (!memory)
            return QImage();
        return QImage(memory, size.width(), size.height(), size.width() * 4, format);
    }

    // A premultiplied picture of `inner` grown by `pad` on every side over the spare
    // memory, laid out for a converter writing the inner picture: its rows start on a
    // 64-byte boundary and have 64 bytes to spare after them.
    QImage spareEdgedImage(QSize inner, int pad)
    {
        if (inner.isEmpty() || pad < 0)
            return QImage();
        const int w = inner.width() + 2 * pad;
        const int h = inner.height() + 2 * pad;
        const qsizetype stride = ((qsizetype(w) * 4 + 64 + 63) / 64) * 64;
        const size_t lead = size_t((64 - (pad * 4) % 64) % 64);
        uchar* memory = spareMemory(lead + size_t(stride) * size_t(h));
        if (!memory)
            return QImage();
        return QImage(memory + lead, w, h, stride, QImage::Format_ARGB32_Premultiplied);
    }
};

StageRenderer::WorkHandle::WorkHandle()
    : work(std::make_unique<Work>())
{
}
StageRenderer::WorkHandle::~WorkHandle() = default;
StageRenderer::WorkHandle::WorkHandle(const WorkHandle&)
    : work(std::make_unique<Work>())
{
}
StageRenderer::WorkHandle& StageRenderer::WorkHandle::operator=(const WorkHandle&)
{
    work = std::make_unique<Work>();
    return *this;
}
StageRenderer::WorkHandle::WorkHandle(WorkHandle&& other) noexcept
    : work(std::move(other.work))
{
}
StageRenderer::WorkHandle& StageRenderer::WorkHandle::operator=(WorkHandle&& other) noexcept
{
    work = std::move(other.work);
    return *this;
}

void StageRenderer::prepare(Work& work) const
{
    const QSize size = StagingEngine::pixelSize(canvas).value_or(QSize(1, 1));
    work.frame = QImage(size, QImage::Format_ARGB32_Premultiplied);
    work.frame.fill(Qt::transparent);
    if (island)
        work.island = cut(*island);
    if (bubbleRingLayer)
        work.ring = cut(*bubbleRingLayer);
    if (kivo4BubbleDecoration)
        work.decoration = cut(*kivo4BubbleDecoration);
    if (const auto side = StagingEngine::pixelSize(QSizeF(bubbleDiameter, bubbleDiameter)))
        work.face = QImage(*side, QImage::Format_ARGB32_Premultiplied);
    work.prepared = true;
}

const QImage& StageRenderer::render(
    const QImage& source, const StageMoment& moment, const std::optional<QTransform>& stageTransform)
{
    return draw(source, nullptr, moment, stageTransform);
}

const QImage& StageRenderer::render(
    const StagePicture& source, const StageMoment& moment, const std::optional<QTransform>& stageTransform)
{
    return draw(QImage(), &source, moment, stageTransform);
}

const QImage& StageRenderer::draw(const QImage& image, const StagePicture* lent, const StageMoment& moment,
    const std::optional<QTransform>& stageTransform)
{
    // Qt's raster engine splits every large fill over Qt's global thread pool and waits
    // for the pieces, except on a thread of that pool. Frames are drawn several at once
    // on threads of their own, where the splitting only adds hand-offs between threads
    // (it more than doubled a frame's CPU time), so the frame is drawn on a pool thread,
    // where each fill is done in one go, to the same pixels.
    QThreadPool* pool = QThreadPool::globalInstance();
    if (!pool || pool->contains(QThread::currentThread()))
        return drawHere(image, lent, moment, stageTransform);
    QSemaphore done;
    const QImage* out = nullptr;
    std::exception_ptr failure;
    // A pool busy with other work draws the frame here rather than queue it behind that work.
    const bool handed = pool->tryStart([&] {
        try {
            out = &drawHere(image, lent, moment, stageTransform);
        } catch (...) {
            failure = std::current_exception();
        }
        done.release();
    });
    if (!handed)
        return drawHere(image, lent, moment, stageTransform);
    done.acquire();
    if (failure)
        std::rethrow_exception(failure);
    return *out;
}

const QImage& StageRenderer::drawHere(const QImage& image, const StagePicture* lent, const StageMoment& moment,
    const std::optional<QTransform>& stageTransform)
{
    if (!m_work.work)
        m_work.work = std::make_unique<Work>();
    Work& work = *m_work.work;
    if (!work.prepared)
        prepare(work);
    QImage& frame = work.frame;
    const double W = canvas.width();
    const double H = canvas.height();
    if (!(W > 0) || !(H > 0) || frame.isNull()) {
        frame.fill(Qt::transparent);
        return frame;
    }

    // 0. The stage transform, in canvas terms (y up) and on the image (rows down).
    QTransform T = stageTransform ? *stageTransform : geometry.zoomTransform(moment.zoom);
    if (!finiteTransform(T) || !T.isInvertible())
        T = QTransform();
    const QTransform F(1, 0, 0, -1, 0, H);
    const QTransform D = F * T * F;
    auto toImage = [&](QPointF stagePoint) { return F.map(T.map(stagePoint)); };
    double z = std::hypot(T.m11(), T.m12());
    if (!stage::finitePositive(z))
        z = 1;

    // 1. The card: ground, the screen picture in its rounded shape, the island.
    {
        const bool moved = !T.isIdentity();
        // The picture is made ready before the ground is laid: where it is opaque and
        // covers whole pixels it replaces them, so the ground is not laid there.
        QPainterPath shape;
        QImage picture;
        QTransform placed; // the picture's pixels onto the canvas, before the stage transform
        QRect covered;
        const QSize sourceSize = lent ? lent->size : image.size();
        const bool hasSource = sourceSize.width() > 0 && sourceSize.height() > 0 && (lent || !image.isNull());
        // The lent picture in an image of its own, when it cannot be written into the spare memory.
        QImage source = image;
        if (hasSource) {
            const QRectF extent(0, 0, sourceSize.width(), sourceSize.height());
            const QRectF fitted = F.mapRect(StageGeometry::sourceFit(extent, contentRect).mapRect(extent));
            const QRectF content = F.mapRect(contentRect);
            if (fitted.width() > 0 && fitted.height() > 0) {
                const double radius = std::clamp(contentRadius, 0.0, std::min(content.width(), content.height()) / 2);
                shape.addRoundedRect(content, radius, radius);
                if (!fitted.contains(content)) {
                    QPainterPath within;
                    within.addRect(fitted);
                    shape = shape.intersected(within);
                }
                // A painted pixel samples at most about one canvas pixel beyond the
                // shape, plus the one source pixel a smooth sample reaches.
                const double k = std::min(fitted.width() / extent.width(), fitted.height() / extent.height()) * z;
                const int pad = stage::finitePositive(k) ? std::clamp(int(std::ceil(1 / k)) + 2, 2, kMostEdgeRepeat)
                                                         : kMostEdgeRepeat;
                bool opaque = false;
                QImage edged;
                if (lent) {
                    // Written straight inside its repeated edges: the image and its copy in one.
                    edged = work.spareEdgedImage(sourceSize, pad);
                    if (!edged.isNull() && lent->fillInto && lent->fillInto(edged, QPoint(pad, pad))) {
                        repeatEdges(edged, pad);
                        opaque = lent->opaque;
                    } else {
                        edged = QImage();
                        source = lent->image ? lent->image() : QImage();
                    }
                }
                if (edged.isNull() && !source.isNull())
                    edged = withRepeatedEdges(
                        [&](QSize size, QImage::Format format) { return work.spareImage(size, format); }, source, pad,
                        opaque);
                if (edged.isNull() && source.isNull())
                    shape = QPainterPath(); // a picture that could not be made is left out
                picture = edged.isNull() ? source : edged;
                const double shift = edged.isNull() ? 0 : pad;
                placed = (QTransform::fromTranslate(-shift, -shift)
                    * QTransform::fromScale(fitted.width() / extent.width(), fitted.height() / extent.height())
                    * QTransform::fromTranslate(fitted.left(), fitted.top()));
                if (opaque && !edged.isNull() && D.type() <= QTransform::TxScale && D.m11() > 0 && D.m22() > 0) {
                    // The band between the rounded corners, a pixel in from its edges
                    // for the smoothed ones.
                    const QRectF band
                        = D.mapRect(content.adjusted(0, radius, 0, -radius) & fitted).adjusted(1, 1, -1, -1);
                    if (band.isValid() && std::isfinite(band.left()) && std::isfinite(band.right())) {
                        const auto inward = [](double v) { return std::clamp(std::ceil(v), -1.0, 1e6); };
                        const auto outward = [](double v) { return std::clamp(std::floor(v), -1.0, 1e6); };
                        covered = QRect(QPoint(int(inward(band.left())), int(inward(band.top()))),
                                      QPoint(int(outward(band.right())) - 1, int(outward(band.bottom())) - 1))
                            & frame.rect();
                    }
                }
            }
        }

        if (!moved && ground.size() == frame.size() && ground.format() == frame.format()) {
            const qsizetype stride = frame.bytesPerLine();
            for (int y = 0; y < frame.height(); ++y) {
                uchar* to = frame.scanLine(y);
                const uchar* from = ground.constScanLine(y);
                if (covered.isEmpty() || y < covered.top() || y > covered.bottom()) {
                    std::memcpy(to, from, size_t(stride));
                    continue;
                }
                const size_t left = size_t(covered.left()) * 4;
                const size_t right = size_t(covered.right() + 1) * 4;
                std::memcpy(to, from, left);
                std::memcpy(to + right, from + right, size_t(stride) - right);
            }
        } else {
            // Rows the picture covers from edge to edge are left out whole; rows are
            // laid from the same first pixel as ever, so those laid come out the same.
            std::array<QRect, 2> parts { frame.rect(), QRect() };
            if (!covered.isEmpty() && covered.left() == 0 && covered.right() == frame.width() - 1) {
                parts[0] = QRect(0, 0, frame.width(), covered.top());
                parts[1] = QRect(0, covered.bottom() + 1, frame.width(), frame.height() - covered.bottom() - 1);
            }
            const bool uncovered = !D.mapRect(QRectF(ground.rect())).contains(QRectF(frame.rect()));
            QPainter p(&frame);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.setRenderHint(QPainter::SmoothPixmapTransform, moved);
            for (const QRect& part : parts) {
                if (part.isEmpty())
                    continue;
                p.resetTransform();
                p.setClipRect(part);
                if (uncovered)
                    p.fillRect(frame.rect(), Qt::transparent);
                p.setTransform(D);
                p.drawImage(0, 0, ground);
            }
        }
        if (hasSource) {
            QPainter p(&frame);
            p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
            p.setTransform(D);
            if (!shape.isEmpty()) {
                // The picture is drawn through its shape as a clip, not filled in as a
                // brush: a brush is tiled, and the raster engine samples a tiled picture
                // one pixel at a time where it samples an untiled one in vectors.
                // The picture reaches past the shape (its repeated edges), so its own
                // antialiased edges fall outside the clip and the clip's edges are the
                // brush's.
                p.setClipPath(shape);
                p.setTransform(placed * D);
                p.drawImage(0, 0, picture);
                p.setClipping(false);
                p.setTransform(D);
            }
            if (work.island)
                p.drawImage(work.island->at, work.island->image);
        }
    }

    // 2. Blur and pixelate regions, following the zoom. A region hides only the
    // recorded picture: it is cut at the picture's edges (a negative or unusable size
    // leaves nothing), and what it blurs or averages comes from the picture alone.
    const QRect picturePixels
        = F.mapRect(T.mapRect(geometry.screenRect) & QRectF(0, 0, W, H)).toAlignedRect() & frame.rect();
    for (const auto& region : moment.masks) {
        const QRectF unit = region.rect();
        if (!(unit.width() > 0) || !(unit.height() > 0))
            continue;
        const QRectF spanned = QRectF(inRect(unit.left(), unit.top(), geometry.screenRect),
            inRect(unit.right(), unit.bottom(), geometry.screenRect))
                                   .normalized();
        const QRectF onCanvas = T.mapRect(spanned) & QRectF(0, 0, W, H);
        if (!(onCanvas.width() > 1) || !(onCanvas.height() > 1))
            continue;
        const double m = std::min(onCanvas.width(), onCanvas.height());
        const QRectF imageRect = F.mapRect(onCanvas);
        const QRect pixels = imageRect.toAlignedRect() & picturePixels;
        if (pixels.isEmpty())
            continue;
        if (region.style == MaskRegion::Style::pixelate) {
            pixelate(
                frame, pixels, picturePixels, imageRect.center(), double(float(std::max(kPixelMin, kPixelShare * m))));
        } else {
            const double sigma = std::max(kBlurMin, kBlurShare * m);
            const int reach = int(std::ceil(kReach * sigma));
            const QRect around = pixels.adjusted(-reach, -reach, reach, reach) & picturePixels;
            QImage part = frame.copy(around);
            stage::gaussianBlur(part, sigma, stage::BlurEdge::clamp);
            QPainter p(&frame);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(pixels.topLeft(), part, pixels.translated(-around.topLeft()));
        }
    }

    // 3. Spotlight.
    if (spec.cursorSpotlight) {
        std::optional<QPointF> at;
        double radius = 0;
        if (moment.cursor) {
            at = toImage(inRect(moment.cursor->x, moment.cursor->y, geometry.screenRect));
            radius = kPointerVignette * contentRect.width() * z;
        } else if (spec.card && moment.touch) {
            at = toImage(inRect(moment.touch->x, moment.touch->y, contentRect));
            radius = kTouchVignette * contentRect.width() * z;
        }
        if (at && !kivo4) {
            StagingEngine::spotlightInPlace(frame, F.map(*at), canvas);
        } else if (at && stage::finitePositive(radius) && std::isfinite(at->x()) && std::isfinite(at->y())) {
            const auto r = double(float(radius));
            QRadialGradient vignette(*at, r);
            vignette.setColorAt(0, Qt::transparent);
            vignette.setColorAt(0.5, Qt::transparent);
            vignette.setColorAt(1, QColor::fromRgbF(0, 0, 0, float(kVignetteAlpha)));
            QPainter p(&frame);
            p.fillRect(frame.rect(), vignette);
        }
    }

    // 4. Zoom blur while the zoom moves.
    if (std::isfinite(zoomBlurStrength) && zoomBlurStrength >= 0 && moment.zoomVelocity > kStillVelocity) {
        const double k = std::min(1.0, zoomBlurStrength);
        const double amount = std::min(kBlurPerVelocity * moment.zoomVelocity, kBlurCap) * k * k * k;
        const QRectF around = geometry.cardCamera ? geometry.cameraCard : geometry.screenRect;
        const QPointF centre = toImage(inRect(moment.zoom.centerX, moment.zoom.centerY, around));
        QImage scratch;
        if (amount > 0 && std::isfinite(centre.x()) && std::isfinite(centre.y()))
            scratch = work.spareImage(frame.size(), QImage::Format_ARGB32_Premultiplied);
        if (!scratch.isNull() && scratch.sizeInBytes() == frame.sizeInBytes()) {
            std::memcpy(scratch.bits(), frame.constBits(), size_t(frame.sizeInBytes()));
            const int n = std::clamp(int(std::ceil(amount / 2)), 2, 8);
            frame.fill(Qt::transparent);
            QPainter p(&frame);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            // A running average, as for the smear.
            for (int i = 0; i < n; ++i) {
                p.setOpacity(1.0 / (i + 1));
                const double s = 1 + amount * kStreakPerAmount * i / (n - 1);
                p.setTransform(QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform::fromScale(s, s)
                    * QTransform::fromTranslate(centre.x(), centre.y()));
                p.drawImage(0, 0, scratch);
            }
        }
    }

    // 5. Click effects.
    if (!moment.clicks.empty() && kivo4) {
        const double u = z * kivo4ContentScale;
        const double px = kivo4Pixel;
        for (const auto& click : moment.clicks) {
            const double a = std::isfinite(click.age) ? std::clamp(click.age, 0.0, 1.0) : 1.0;
            const double q = 1 - a;
            const double R = (8 + 30 * (1 - q * q * q)) * u * 1.25;
            const double ringWidth = std::max(1.2 * px, 3 * u * (1 - 0.5 * a));
            const double fade = std::pow(q, 1.3);
            if (!(R > 0.5) || !std::isfinite(R) || !(fade > 0.002))
                continue;
            const QPointF at = toImage(inRect(click.x, click.y, contentRect));
            if (!std::isfinite(at.x()) || !std::isfinite(at.y()))
                continue;
            const double sigma = 7 * px;
            const double reach = R + (deviceKivo ? 0.0 : kReach * sigma + px) + 2;
            const int side = int(std::ceil(2 * reach));
            if (side > 4 * std::max(W, H))
                continue;
            QImage& ring = smallScratch(work.overlay, QSize(side, side));
            {
                QPainter p(&ring);
                p.setRenderHint(QPainter::Antialiasing);
                const QPointF c(reach, reach);
                if (!deviceKivo && stage::finitePositive(sigma)) {
                    // The halo: a white disc blurred outward, with the disc itself cut out.
                    const double outer = R + kReach * sigma;
                    QRadialGradient halo(c, outer);
                    halo.setColorAt(std::max(0.0, R - 0.5) / outer, Qt::transparent);
                    constexpr int kStops = 12;
                    for (int i = 0; i <= kStops; ++i) {
                        const double r = R + 0.5 + (outer - R - 0.5) * i / kStops;
                        halo.setColorAt(std::min(r / outer, 1.0),
                            QColor::fromRgbF(1, 1, 1, float(0.35 * blurredDisc(r, R, sigma))));
                    }
                    p.setPen(Qt::NoPen);
                    p.setBrush(halo);
                    p.drawEllipse(c, outer, outer);
                    p.setBrush(Qt::NoBrush);
                    p.setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.06f), px));
                    p.drawEllipse(c, R + px / 2, R + px / 2);
                }
                const QColor grey(60, 60, 67);
                QColor fill = deviceKivo ? grey : QColor(Qt::white);
                fill.setAlphaF(deviceKivo ? 0.22f : 0.12f);
                QColor edge = deviceKivo ? grey : QColor(Qt::white);
                edge.setAlphaF(deviceKivo ? 0.5f : 0.96f);
                Kivo4Overlays::disc(p, c, R, fill);
                const double inner = std::max(0.0, R - ringWidth);
                QPainterPath band;
                band.addEllipse(c, R, R);
                band.addEllipse(c, inner, inner);
                p.fillPath(band, edge);
            }
            QPainter p(&frame);
            p.setOpacity(fade);
            p.drawImage(at - QPointF(reach, reach), ring, QRect(0, 0, side, side));
        }
    } else if (!moment.clicks.empty() && rippleLayer && !rippleLayer->isNull()) {
        QPainter p(&frame);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const auto& click : moment.clicks) {
            const auto look = StagingEngine::clickAnim(spec.clickStyle, click.age);
            const QPointF at = toImage(inRect(click.x, click.y, contentRect));
            const double side = 2 * rippleRadius * look.grow;
            if (!(side > 0) || !std::isfinite(at.x()) || !std::isfinite(at.y()))
                continue;
            p.setOpacity(std::clamp(look.alpha, 0.0, 1.0));
            p.drawImage(QRectF(at - QPointF(side / 2, side / 2), QSizeF(side, side)), *rippleLayer);
        }
    }

    // 6. The camera bubble, which does not follow the zoom.
    if (showsCameraBubble && !moment.cameraFrame.isNull() && !work.face.isNull()) {
        const QImage& camera = moment.cameraFrame;
        const double d = bubbleDiameter;
        const double k = d / std::min(camera.width(), camera.height());
        work.face.fill(Qt::transparent);
        {
            QPainter p(&work.face);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QTransform place = QTransform::fromTranslate(-camera.width() / 2.0, -camera.height() / 2.0)
                * QTransform::fromScale(k, k);
            if (bubbleMirrored)
                place *= QTransform::fromScale(-1, 1);
            p.setTransform(place * QTransform::fromTranslate(work.face.width() / 2.0, work.face.height() / 2.0));
            p.drawImage(0, 0, camera);
            p.resetTransform();
            if (bubbleMask.format() == QImage::Format_Alpha8) {
                p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                p.drawImage(0, 0, bubbleMask);
            }
        }
        QPainter p(&frame);
        if (work.decoration)
            p.drawImage(work.decoration->at, work.decoration->image);
        p.drawImage(QPointF(bubbleOrigin.x(), H - bubbleOrigin.y() - work.face.height()), work.face);
        if (work.ring)
            p.drawImage(work.ring->at, work.ring->image);
    }

    // 7. The pointer, with its smear when it moves fast.
    if (moment.cursor) {
        const auto& cursor = *moment.cursor;
        const QPointF at = toImage(inRect(cursor.x, cursor.y, geometry.screenRect));
        const QImage* sprite = nullptr;
        QRectF spriteRect;
        if (kivo4Sprite) {
            const double ppu = Kivo4Pointer::pointerPixelsPerUnit(kivo4ContentScale, z, cursor.press);
            if (kivo4SpriteUnit > 0 && stage::finitePositive(ppu) && !kivo4Sprite->image.isNull()) {
                const double k = ppu / kivo4SpriteUnit;
                const QImage& image = kivo4Sprite->image;
                const QPointF tip = kivo4Sprite->tip;
                sprite = &image;
                spriteRect = QRectF(at.x() - tip.x() * k, at.y() - (image.height() - tip.y()) * k, image.width() * k,
                    image.height() * k);
            }
        } else if (!cursorLayer.isNull()) {
            sprite = &cursorLayer;
            spriteRect = QRectF(at, QSizeF(cursorLayer.size()));
        }
        if (sprite && std::isfinite(spriteRect.x()) && std::isfinite(spriteRect.y())) {
            const QPointF before = toImage(inRect(cursor.previousX, cursor.previousY, geometry.screenRect));
            const QPointF move = at - before;
            const double distance = std::hypot(move.x(), move.y());
            const double opacity = cursor.alpha < 0.999f ? std::clamp(double(cursor.alpha), 0.0, 1.0) : 1.0;
            QPainter p(&frame);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.setOpacity(opacity);
            if (std::isfinite(distance) && distance > kSmearFrom * motionScale) {
                const double radius = std::min(kSmearShare * distance, kSmearMax * motionScale);
                const double margin = kSmearMargin * motionScale;
                const QRectF area = spriteRect.adjusted(-margin, -margin, margin, margin);
                const QSize size(int(std::ceil(area.width())), int(std::ceil(area.height())));
                if (size.width() <= 4 * W && size.height() <= 4 * H) {
                    QImage& sharp = smallScratch(work.overlay, size);
                    {
                        QPainter s(&sharp);
                        s.setRenderHint(QPainter::SmoothPixmapTransform);
                        s.drawImage(spriteRect.translated(-area.topLeft()), *sprite);
                    }
                    QImage& blurred = smallScratch(work.smeared, sharp.size());
                    smear(blurred, sharp, move / distance, radius);
                    p.drawImage(area.topLeft(), blurred, QRect(QPoint(0, 0), size));
                }
            } else {
                p.drawImage(spriteRect, *sprite);
            }
        }
    }

    // 8. Keycaps.
    if (!moment.keycaps.empty()) {
        if (spec.card)
            Kivo4Keycaps::composite(moment.keycaps, frame, canvas, moment.keycapTime, overlayUnitBoost);
        else
            StagingEngine::compositeKeycaps(moment.keycaps, frame, canvas, moment.keycapTime, std::nullopt, 0);
    }

    // 9. Caption.
    if (moment.caption) {
        if (kivo4)
            Kivo4Overlays::caption(*moment.caption, frame, canvas, kivo4Unit);
        else
            StagingEngine::compositeCaption(
                *moment.caption, frame, canvas, spec.captionLook, spec.captionSize, spec.captionPlace, std::nullopt, 0);
    }

    // 10. Transition.
    QImage scratch = moment.transition ? work.spareImage(frame.size(), QImage::Format_ARGB32_Premultiplied) : QImage();
    StageCompositor::applyTransition(moment.transition, frame, backdrop, scratch);
    return frame;
}
