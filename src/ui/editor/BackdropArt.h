#pragma once

#include "edit/KivoLook.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace Surfaces
{

// The named backdrops of a look as the interface draws them: the look panel's round
// swatches and the backdrop layer of the staged-moment reveal. The movie's own
// backdrops are the compositor's. Everything but deskThumbnail is pure and may run on
// any thread.
namespace BackdropArt
{

// A soft ellipse over the gradient, fading from `alpha` at its centre to nothing at
// its rim. Centre and radii are fractions of the drawing's size, y down.
struct Glow {
    double gx = 0;
    double gy = 0;
    double rw = 0;
    double rh = 0;
    quint32 rgb = 0;
    double alpha = 0;

    bool operator==(const Glow&) const = default;
};

// A linear gradient; `angle` in degrees, 0 up, turning clockwise (90 right, 180 down).
struct Gradient {
    double angle = 0;
    std::vector<std::pair<double, quint32>> stops; // offset 0...1, 0xRRGGBB

    bool operator==(const Gradient&) const = default;
};

// An opaque sRGB colour of 0xRRGGBB.
QColor color(quint32 rgb);

// None for desk, which shows the desktop picture.
std::optional<Gradient> gradient(KivoLook::Backdrop backdrop);
// The glows in table order; the first is drawn on top.
std::vector<Glow> glows(KivoLook::Backdrop backdrop);
// The night blue the desk swatch shows without a desktop picture.
Gradient deskFallbackGradient();
std::vector<Glow> deskFallbackGlows();

// Paints the gradient and its glows over (0, 0, size).
void paintSwatch(QPainter& painter, QSizeF size, const Gradient& gradient, const std::vector<Glow>& glows);
// The swatch of a named backdrop (desk: its night-blue fallback).
void paintSwatch(QPainter& painter, QSizeF size, KivoLook::Backdrop backdrop);
// The backdrop as a plain layer in `rect`: a desk with a picture shows the picture
// filling and clipped; any other, its gradient without glows; a desk without a
// picture, the graphite gradient rather than nothing.
void paintLayer(QPainter& painter, const QRectF& rect, KivoLook::Backdrop backdrop, const QImage& wallpaper);

// The desk thumbnail's long side, in pixels.
inline constexpr int kThumbnailMaxPixels = 120;
// The most a desktop picture may take to decode for its thumbnail, in megabytes; a
// larger one is read scaled down by the reader or refused.
inline constexpr int kThumbnailAllocationLimitMB = 256;

// Reads the thumbnail of a local picture on a worker; null when it cannot be read.
QImage readThumbnail(const QString& path);

// A thumbnail of at most kThumbnailMaxPixels on its long side of the local picture
// at `path`, or a null image. The last picture read is cached for the app's life: the
// same path again reads nothing. A picture that cannot be read logs one line per call
// and leaves the cache as it was. Main thread; the result arrives on it.
QFuture<QImage> deskThumbnail(const std::optional<QString>& path);
// How many times a picture was read from disk; for tests.
int deskThumbnailReads();

} // namespace BackdropArt

// The largest rectangle of the shape's aspect centred in `rect`; `rect` itself when
// it has no positive width or height.
QRectF previewSlot(KivoLook::Shape shape, const QRectF& rect);

} // namespace Surfaces
