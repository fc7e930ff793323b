#include "ui/editor/BackdropArt.h"

#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace Surfaces::BackdropArt
{

namespace
{

using Backdrop = KivoLook::Backdrop;

// The one cached desk thumbnail; touched on the main thread only.
struct DeskCache {
    QString path;
    QImage image;
};
DeskCache& deskCache()
{
    static DeskCache cache;
    return cache;
}

std::atomic<int> reads { 0 };

void fillGradient(QPainter& painter, const QRectF& rect, QPointF start, QPointF end, const Gradient& gradient)
{
    QLinearGradient linear(start, end);
    for (const auto& [offset, rgb] : gradient.stops)
        linear.setColorAt(std::clamp(offset, 0.0, 1.0), color(rgb));
    painter.fillRect(rect, linear);
}

} // namespace

QColor color(quint32 rgb)
{
    return QColor::fromRgbF(((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 1.0);
}

std::optional<Gradient> gradient(Backdrop backdrop)
{
    switch (backdrop) {
    case Backdrop::dawn:
        return Gradient { 135, { { 0, 0xFFA184 }, { 0.5, 0xFF5F8C }, { 1, 0x8B5CFF } } };
    case Backdrop::lagoon:
        return Gradient { 140, { { 0, 0x33D3C4 }, { 0.55, 0x2F76FF }, { 1, 0x4A2FD0 } } };
    case Backdrop::meadow:
        return Gradient { 135, { { 0, 0xE6F59C }, { 0.5, 0x7FDCA6 }, { 1, 0x1C9C95 } } };
    case Backdrop::ember:
        return Gradient { 135, { { 0, 0xFFD27A }, { 0.5, 0xFF7B47 }, { 1, 0xD9336D } } };
    case Backdrop::graphite:
        return Gradient { 180, { { 0, 0x3A3C45 }, { 1, 0x121317 } } };
    case Backdrop::paper:
        return Gradient { 160, { { 0, 0xFBF9F5 }, { 1, 0xE4DDD2 } } };
    case Backdrop::desk:
        return std::nullopt;
    }
    return std::nullopt;
}

std::vector<Glow> glows(Backdrop backdrop)
{
    switch (backdrop) {
    case Backdrop::dawn:
        return { { 0.04, 0, 0.75, 0.9, 0xFFDCAA, 0.95 }, { 1, 1, 0.75, 0.9, 0x543AFF, 0.85 } };
    case Backdrop::lagoon:
        return { { 0.08, 0.04, 0.7, 0.8, 0xAAFFE8, 0.85 }, { 0.96, 0.98, 0.7, 0.9, 0x1828AA, 0.8 } };
    case Backdrop::meadow:
        return { { 0.02, 0.02, 0.6, 0.7, 0xFFFCD2, 0.85 }, { 1, 1, 0.7, 0.8, 0x0E6E7C, 0.75 } };
    case Backdrop::ember:
        return { { 0.1, 0, 0.6, 0.7, 0xFFF4C4, 0.85 }, { 1, 1, 0.7, 0.8, 0x96145A, 0.7 } };
    case Backdrop::graphite:
        return { { 0.5, -0.1, 0.8, 0.7, 0x787C8C, 0.55 } };
    case Backdrop::paper:
        return { { 0.2, 0.1, 0.6, 0.6, 0xFFFFFF, 0.8 } };
    case Backdrop::desk:
        return deskFallbackGlows();
    }
    return {};
}

Gradient deskFallbackGradient()
{
    return Gradient { 180, { { 0, 0x0A0F22 }, { 1, 0x0B1330 } } };
}

std::vector<Glow> deskFallbackGlows()
{
    return { { 0.948, 0.95, 0.72, 0.72, 0xFF6096, 0.26 }, { 0.58, 0.05, 0.672, 0.672, 0x18BEC4, 0.22 },
        { 1.268, 0.18, 0.8, 0.8, 0x7E4CFF, 0.5 }, { -0.108, 1.02, 0.992, 0.992, 0x2E5CFF, 0.72 } };
}

void paintSwatch(QPainter& painter, QSizeF size, const Gradient& gradient, const std::vector<Glow>& glows)
{
    const double w = size.width();
    const double h = size.height();
    const double theta = gradient.angle * std::numbers::pi / 180;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    // Half the gradient line, so that diagonal gradients reach the corners.
    const double e = (std::abs(w * s) + std::abs(h * c)) / 2;
    fillGradient(painter, QRectF(0, 0, w, h), QPointF(w / 2 - e * s, h / 2 + e * c),
        QPointF(w / 2 + e * s, h / 2 - e * c), gradient);
    // The first glow ends on top.
    for (auto glow = glows.rbegin(); glow != glows.rend(); ++glow) {
        painter.save();
        painter.translate(glow->gx * w, glow->gy * h);
        painter.scale(std::max(glow->rw * w, 0.001), std::max(glow->rh * h, 0.001));
        QRadialGradient radial(QPointF(0, 0), 1);
        QColor inner = color(glow->rgb);
        inner.setAlphaF(std::clamp(glow->alpha, 0.0, 1.0));
        QColor outer = color(glow->rgb);
        outer.setAlphaF(0);
        radial.setColorAt(0, inner);
        radial.setColorAt(1, outer);
        painter.fillRect(QRectF(-4, -4, 8, 8), radial);
        painter.restore();
    }
}

void paintSwatch(QPainter& painter, QSizeF size, Backdrop backdrop)
{
    paintSwatch(painter, size, gradient(backdrop).value_or(deskFallbackGradient()), glows(backdrop));
}

void paintLayer(QPainter& painter, const QRectF& rect, Backdrop backdrop, const QImage& wallpaper)
{
    if (backdrop == Backdrop::desk && !wallpaper.isNull()) {
        const QSizeF filled = QSizeF(wallpaper.size()).scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
        const QRectF target(rect.center().x() - filled.width() / 2, rect.center().y() - filled.height() / 2,
            filled.width(), filled.height());
        painter.save();
        painter.setClipRect(rect);
        painter.drawImage(target, wallpaper);
        painter.restore();
        return;
    }
    const Gradient g = gradient(backdrop).value_or(Gradient { 180, { { 0, 0x3A3C45 }, { 1, 0x121317 } } });
    const double theta = g.angle * std::numbers::pi / 180;
    const double s = std::sin(theta);
    const double c = std::cos(theta);
    const QPointF start(rect.x() + rect.width() * (0.5 - s / 2), rect.y() + rect.height() * (0.5 + c / 2));
    const QPointF end(rect.x() + rect.width() * (0.5 + s / 2), rect.y() + rect.height() * (0.5 - c / 2));
    fillGradient(painter, rect, start, end, g);
}

QImage readThumbnail(const QString& path)
{
    ++reads;
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    if (full.isValid() && full.width() > 0 && full.height() > 0) {
        const QSize wanted = full.scaled(QSize(kThumbnailMaxPixels, kThumbnailMaxPixels), Qt::KeepAspectRatio);
        if (wanted.width() < full.width() || wanted.height() < full.height())
            reader.setScaledSize(wanted.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    // Some readers ignore the scaled size.
    if (image.width() > kThumbnailMaxPixels || image.height() > kThumbnailMaxPixels)
        image = image.scaled(kThumbnailMaxPixels, kThumbnailMaxPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QFuture<QImage> deskThumbnail(const std::optional<QString>& given)
{
    if (!given)
        return QtFuture::makeReadyFuture(QImage());
    DeskCache& cache = deskCache();
    if (!cache.image.isNull() && cache.path == *given)
        return QtFuture::makeReadyFuture(cache.image);
    // A picture is read only from a local file, never from a URL of another kind.
    QString path = *given;
    if (path.startsWith(QStringLiteral("file://")))
        path = QUrl(path).toLocalFile();
    const bool local = !path.isEmpty() && QFileInfo(path).isAbsolute() && !path.contains(QStringLiteral("://"));
    const QString key = *given;
    auto read = local ? QtConcurrent::run([path] { return readThumbnail(path); }) : QtFuture::makeReadyFuture(QImage());
    return read.then(QCoreApplication::instance(), [key](QImage image) {
        if (image.isNull()) {
            platform::log::write(
                QStringLiteral("Kivo: the wallpaper at %1 could not be read for the backdrop swatch").arg(key));
            return QImage();
        }
        deskCache() = DeskCache { key, image };
        return image;
    });
}

int deskThumbnailReads()
{
    return reads.load();
}

} // namespace Surfaces::BackdropArt

namespace Surfaces
{

QRectF previewSlot(KivoLook::Shape shape, const QRectF& rect)
{
    if (!(rect.width() > 0 && rect.height() > 0))
        return rect;
    double a = 16.0 / 9;
    switch (shape) {
    case KivoLook::Shape::landscape:
        a = 16.0 / 9;
        break;
    case KivoLook::Shape::vertical:
    case KivoLook::Shape::iPhone:
        a = 9.0 / 16;
        break;
    case KivoLook::Shape::square:
        a = 1;
        break;
    }
    const double height = std::min(rect.height(), rect.width() / a);
    const double width = a * height;
    return { rect.x() + (rect.width() - width) / 2, rect.y() + (rect.height() - height) / 2, width, height };
}

} // namespace Surfaces
