#include "stage/StagingEngineImages.h"

#include "platform/files/Files.h"
#include "platform/media/MovieProbe.h"
#include "stage/ImageFilters.h"
#include "stage/Kivo4Backdrops.h"
#include "stage/StageText.h"

#include <QBuffer>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{

// QPainter draws on at most 32767 pixels a side; a stage picture is far smaller.
constexpr double kMaxSide = 32767;
// Pixels one stage picture may hold (1 GiB of ARGB).
constexpr double kMaxPixels = double(1 << 28);
// A backdrop picture file larger than this is not read.
constexpr qint64 kMaxPictureBytes = qint64(256) * 1024 * 1024;
// The desktop picture is always blurred this much, in canvas pixels.
constexpr double kWallpaperSigma = 40;
// A Gaussian is taken to reach three sigmas.
constexpr double kReach = 3;

QColor rgb(StageRGB c, double alpha = 1)
{
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(alpha));
}

QImage clear(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage toMask(const QImage& drawn)
{
    return drawn.convertToFormat(QImage::Format_Alpha8);
}

QImage solid(StageRGB colour, QSizeF canvas)
{
    return StagingEngine::rasterized(canvas, false, [&](QPainter& p, const QRectF& r) { p.fillRect(r, rgb(colour)); });
}

// From colour a at the upper left to colour b at the lower right.
QImage diagonal(StageRGB a, StageRGB b, QSizeF canvas)
{
    return StagingEngine::rasterized(canvas, false, [&](QPainter& p, const QRectF& r) {
        QLinearGradient gradient(QPointF(0, r.height()), QPointF(r.width(), 0));
        gradient.setColorAt(0, rgb(a));
        gradient.setColorAt(1, rgb(b));
        p.fillRect(r, gradient);
    });
}

// A picture file, read without blocking on anything but a regular file and decoded
// only when its size stays within the reader's allocation limit.
std::optional<QImage> loadPicture(const QString& path)
{
    auto bytes = platform::files::readWhole(path, kMaxPictureBytes);
    if (!bytes)
        return std::nullopt;
    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    const int limitMB = QImageReader::allocationLimit();
    if (declared.isValid() && limitMB > 0
        && double(declared.width()) * declared.height() * 4 > double(limitMB) * 1024 * 1024)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return std::nullopt;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The picture scaled to cover the canvas with its lower-left corner on the canvas's,
// its edges extended outward, blurred by `sigma` when that is above 0.
std::optional<QImage> pictureBackdrop(const QString& path, double sigma, QSizeF canvas)
{
    const auto size = StagingEngine::pixelSize(canvas);
    const auto picture = loadPicture(path);
    if (!size || !picture)
        return std::nullopt;
    const double s = std::max(canvas.width() / picture->width(), canvas.height() / picture->height());
    const QSizeF scaled(picture->width() * s, picture->height() * s);
    // Overflow beyond the top and right edges is kept as far as the blur reaches, so
    // that the blur sees the picture there and the clamped edges only beyond it.
    const int margin = sigma > 0 ? int(std::ceil(kReach * sigma)) : 0;
    const int workW = std::clamp(int(std::ceil(scaled.width() - 1e-9)), 1, size->width() + margin);
    const int workH = std::clamp(int(std::ceil(scaled.height() - 1e-9)), 1, size->height() + margin);
    QImage work = clear(QSize(workW, workH));
    {
        QPainter p(&work);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, workH - scaled.height(), scaled.width(), scaled.height()), *picture);
    }
    if (sigma > 0)
        stage::gaussianBlur(work, sigma, stage::BlurEdge::clamp);
    QImage out = clear(*size);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(0, size->height() - workH, work);
    return out;
}

StageRGB table(StageSpec::Backdrop::Kind kind, int index)
{
    using Kind = StageSpec::Backdrop::Kind;
    switch (kind) {
    case Kind::slate:
        return { 0.17, 0.19, 0.23 };
    case Kind::gradient:
        return index == 0 ? StageRGB { 0.16, 0.17, 0.2 } : StageRGB { 0.09, 0.1, 0.12 };
    case Kind::cobalt:
        return index == 0 ? StageRGB { 0.13, 0.2, 0.42 } : StageRGB { 0.05, 0.07, 0.16 };
    case Kind::ocean:
        return index == 0 ? StageRGB { 0.06, 0.22, 0.29 } : StageRGB { 0.03, 0.09, 0.14 };
    case Kind::plum:
        return index == 0 ? StageRGB { 0.24, 0.11, 0.3 } : StageRGB { 0.1, 0.05, 0.14 };
    case Kind::none:
        return { 0, 0, 0 };
    default:
        return StagingEngine::kGraphite;
    }
}

void roundedRect(QPainter& p, const QRectF& rect, double radius, const QBrush& brush)
{
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawRoundedRect(rect, radius, radius);
}

// A rounded rect of `rect` moved down by `drop`, filled black at `alpha` and blurred.
QImage blurredCard(const QRectF& rect, double radius, double drop, double alpha, double sigma, QSizeF canvas)
{
    QImage image = StagingEngine::rasterized(canvas, false, [&](QPainter& p, const QRectF&) {
        roundedRect(p, rect.translated(0, -drop), radius, QColor::fromRgbF(0, 0, 0, float(std::min(alpha, 1.0))));
    });
    stage::gaussianBlur(image, sigma, stage::BlurEdge::transparent);
    return image;
}

// x * a + y * (255 - a), each 8-bit channel divided by 255 with rounding, two
// channels at a time.
uint32_t mix(uint32_t x, uint32_t a, uint32_t y)
{
    const uint32_t b = 255 - a;
    uint32_t low = (x & 0xff00ff) * a + (y & 0xff00ff) * b;
    low = ((low + ((low >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
    uint32_t high = ((x >> 8) & 0xff00ff) * a + ((y >> 8) & 0xff00ff) * b;
    high = (high + ((high >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
    return high | low;
}

} // namespace

namespace StagingEngine
{

std::optional<QSize> pixelSize(QSizeF size)
{
    const double w = std::max(std::round(size.width()), 1.0);
    const double h = std::max(std::round(size.height()), 1.0);
    if (!std::isfinite(w) || !std::isfinite(h) || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels)
        return std::nullopt;
    return QSize(int(w), int(h));
}

QImage rasterized(QSizeF size, bool flipped, const std::function<void(QPainter&, const QRectF&)>& draw)
{
    const auto pixels = pixelSize(size);
    if (!pixels)
        return clear(QSize(1, 1));
    QImage image = clear(*pixels);
    if (image.isNull())
        return clear(QSize(1, 1));
    stage::useTextResolution(image);
    QPainter p(&image);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    if (!flipped) {
        p.translate(0, pixels->height());
        p.scale(1, -1);
    }
    // One drawing unit per pixel, up to the rounding of the size.
    if (size.width() > 0 && size.height() > 0)
        p.scale(pixels->width() / size.width(), pixels->height() / size.height());
    draw(p, QRectF(QPointF(0, 0), size));
    p.end();
    return image;
}

QImage backdropImage(const StageSpec& spec, QSizeF canvas, const std::optional<QString>& wallpaperURL)
{
    using Kind = StageSpec::Backdrop::Kind;
    if (spec.card && spec.card->backdrop) {
        if (const auto art = Kivo4Backdrops::art(*spec.card->backdrop)) {
            if (const auto image = Kivo4Backdrops::image(*art, canvas))
                return *image;
        }
    }
    const auto& backdrop = spec.backdrop;
    switch (backdrop.kind) {
    case Kind::solid:
        return solid(StageSpec::Backdrop::rgb(backdrop.hex).value_or(kGraphite), canvas);
    case Kind::duo: {
        const auto a = StageSpec::Backdrop::rgb(backdrop.a);
        const auto b = StageSpec::Backdrop::rgb(backdrop.b);
        return a && b ? diagonal(*a, *b, canvas) : solid(kGraphite, canvas);
    }
    case Kind::image:
        return pictureBackdrop(backdrop.path, double(backdrop.blur), canvas).value_or(solid(kGraphite, canvas));
    case Kind::wallpaper:
        if (wallpaperURL)
            return pictureBackdrop(*wallpaperURL, kWallpaperSigma, canvas).value_or(solid(kGraphite, canvas));
        return solid(kGraphite, canvas);
    case Kind::none:
    case Kind::graphite:
    case Kind::slate:
        return solid(table(backdrop.kind, 0), canvas);
    case Kind::gradient:
    case Kind::cobalt:
    case Kind::ocean:
    case Kind::plum:
        return diagonal(table(backdrop.kind, 0), table(backdrop.kind, 1), canvas);
    }
    return solid(kGraphite, canvas);
}

QImage roundedMask(const QRectF& rect, double radius, QSizeF canvas)
{
    return toMask(
        rasterized(canvas, false, [&](QPainter& p, const QRectF&) { roundedRect(p, rect, radius, Qt::white); }));
}

QImage cardShadowImage(
    const QRectF& rect, double radius, const QList<StageSpec::CardLook::ShadowLayer>& layers, QSizeF canvas)
{
    QImage result = rasterized(canvas, false, [](QPainter&, const QRectF&) {});
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return result;
    QPainter p(&result);
    for (const auto& layer : layers) {
        if (!(layer.alpha > 0))
            continue;
        const double sigma = std::min(160.0, std::max(0.5, layer.blur * rect.height() * 0.5));
        p.drawImage(0, 0, blurredCard(rect, radius, layer.y * rect.height(), layer.alpha, sigma, canvas));
    }
    return result;
}

QImage shadowImage(const QRectF& rect, double radius, double strength, QSizeF canvas)
{
    if (!(strength > 0))
        return rasterized(canvas, false, [](QPainter&, const QRectF&) {});
    const double width = rect.width();
    const double sigma = std::isfinite(width) && width >= 0 ? std::min(96.0, std::max(4.0, width * 22 / 2560)) : 22.0;
    return blurredCard(rect, radius, 0.02 * rect.height(), strength, sigma, canvas);
}

QImage bezelImage(const DeviceFrameGeometry& g, QSizeF canvas)
{
    return rasterized(canvas, false, [&](QPainter& p, const QRectF&) {
        // Spread along -55 degrees across the body, corner to corner.
        const double angle = -55 * std::numbers::pi / 180;
        const QPointF direction(std::cos(angle), std::sin(angle));
        const double half = (std::abs(direction.x()) * g.body.width() + std::abs(direction.y()) * g.body.height()) / 2;
        QLinearGradient gradient(g.body.center() - direction * half, g.body.center() + direction * half);
        gradient.setColorAt(0, QColor(42, 42, 47));
        gradient.setColorAt(0.4, QColor(11, 11, 13));
        gradient.setColorAt(1, QColor(22, 22, 26));
        roundedRect(p, g.body, g.bodyRadius, gradient);
        const double inset = g.rim / 2;
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(59, 59, 65), g.rim));
        const double radius = std::max(0.0, g.bodyRadius - inset);
        p.drawRoundedRect(g.body.adjusted(inset, inset, -inset, -inset), radius, radius);
    });
}

QImage islandImage(const DeviceFrameGeometry& g, QSizeF canvas)
{
    return rasterized(
        canvas, false, [&](QPainter& p, const QRectF&) { roundedRect(p, g.island, g.islandRadius, Qt::black); });
}

QImage cursorImage(double k)
{
    return rasterized(QSizeF(16 * k, 23 * k), true, [&](QPainter& p, const QRectF&) {
        QPainterPath path;
        const QPointF points[]
            = { { 0, 0 }, { 0, 17.1 }, { 4.6, 12.9 }, { 7.6, 19.4 }, { 10.4, 18.1 }, { 7.4, 11.7 }, { 13.7, 11.7 } };
        path.moveTo(points[0] * k);
        for (size_t i = 1; i < std::size(points); ++i)
            path.lineTo(points[i] * k);
        path.closeSubpath();
        p.strokePath(path, QPen(Qt::white, 1.8 * k, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(path, Qt::black);
    });
}

QImage circleMask(double diameter)
{
    return toMask(rasterized(QSizeF(diameter, diameter), false, [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(r);
    }));
}

QImage blendWithMask(const QImage& image, const QImage& mask, const QImage& backdrop)
{
    if (mask.format() != QImage::Format_Alpha8 || image.isNull())
        return image;
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage under = backdrop.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int width = out.width();
    const int maskWidth = mask.width();
    const int underWidth = under.width();
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.scanLine(y));
        const uchar* m = y < mask.height() ? mask.constScanLine(y) : nullptr;
        const auto* b = y < under.height() ? reinterpret_cast<const uint32_t*>(under.constScanLine(y)) : nullptr;
        for (int x = 0; x < width; ++x) {
            const uint32_t a = m && x < maskWidth ? m[x] : 0;
            // Most of a mask is fully on or off; only its edges mix.
            if (a == 255)
                continue;
            const uint32_t bottom = b && x < underWidth ? b[x] : 0;
            row[x] = a == 0 ? bottom : mix(row[x], a, bottom);
        }
    }
    return out;
}

QImage spotlight(const QImage& image, QPointF at, QSizeF canvas)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    spotlightInPlace(out, at, canvas);
    return out;
}

void spotlightInPlace(QImage& image, QPointF at, QSizeF canvas)
{
    const double w = canvas.width();
    const double h = canvas.height();
    const auto inner = float(0.22 * std::min(w, h));
    const auto outer = float(0.6 * std::max(w, h));
    if (image.isNull() || !std::isfinite(at.x()) || !std::isfinite(at.y()) || !(outer > 0))
        return;
    QPainter p(&image);
    p.translate(0, image.height());
    p.scale(1, -1);
    QRadialGradient gradient(at, outer);
    gradient.setColorAt(0, Qt::white);
    gradient.setColorAt(std::clamp(double(inner / outer), 0.0, 1.0), Qt::white);
    gradient.setColorAt(1, QColor::fromRgbF(0.42f, 0.42f, 0.42f));
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.fillRect(QRectF(0, 0, w, h), gradient);
}

std::optional<QImage> clickLayer(ClickStyle style, ClickTint tint, double r)
{
    if (style == ClickStyle::none)
        return std::nullopt;
    const StageRGB colour = color(tint);
    return rasterized(QSizeF(2 * r, 2 * r), false, [&](QPainter& p, const QRectF& rect) {
        auto ring = [&](double inset, double width) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(rgb(colour, 0.9), width * r));
            p.drawEllipse(rect.adjusted(inset * r, inset * r, -inset * r, -inset * r));
        };
        auto disc = [&](double inset, double alpha) {
            p.setPen(Qt::NoPen);
            p.setBrush(rgb(colour, alpha));
            p.drawEllipse(rect.adjusted(inset * r, inset * r, -inset * r, -inset * r));
        };
        switch (style) {
        case ClickStyle::ring:
            ring(0.12, 0.14);
            break;
        case ClickStyle::highlight:
            ring(0.12, 0.09);
            break;
        case ClickStyle::pulse:
            disc(0.16, 0.5);
            break;
        case ClickStyle::spotlight:
            disc(0.06, 0.72);
            break;
        case ClickStyle::none:
            break;
        }
    });
}

ClickLook clickAnim(ClickStyle style, double a)
{
    switch (style) {
    case ClickStyle::none:
        return { 0, 0 };
    case ClickStyle::ring:
        return { 0.35 + 1.1 * a, 0.85 * (1 - a) };
    case ClickStyle::pulse:
        return { 0.3 + 1.5 * a, 0.6 * (1 - a) };
    case ClickStyle::spotlight:
        return { 0.55 + 0.5 * a, 0.8 * (1 - a * a) };
    case ClickStyle::highlight:
        return { 0.9 + 0.25 * a, 0.9 * (1 - a) };
    }
    return { 0, 0 };
}

QFuture<std::optional<QSizeF>> naturalSize(const QString& movieURL)
{
    return QtConcurrent::run([movieURL]() -> std::optional<QSizeF> {
        const auto info = platform::media::probeMovie(movieURL);
        if (!info || info->videoTrackCount() == 0)
            return std::nullopt;
        // The probe has already turned the size by the track's rotation.
        const QSizeF shown(std::abs(info->naturalSize.width()), std::abs(info->naturalSize.height()));
        if (shown.width() >= 2 && shown.height() >= 2)
            return shown;
        return std::nullopt;
    });
}

double clickLifetime(ClickStyle style)
{
    switch (style) {
    case ClickStyle::none:
        return 0;
    case ClickStyle::ring:
        return 0.45;
    case ClickStyle::pulse:
        return 0.5;
    case ClickStyle::spotlight:
        return 0.55;
    case ClickStyle::highlight:
        return 0.35;
    }
    return 0;
}

} // namespace StagingEngine
