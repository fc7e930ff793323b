#pragma once

#include "stage/StageGeometry.h"
#include "stage/values/StageSpec.h"

#include <QFuture>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <optional>

// The stage's picture routines. Every image is premultiplied ARGB32 (masks are
// Alpha8: the alpha marks what shows through). Rectangles and points are canvas
// coordinates: output pixels, origin bottom left, y up; an image's first row is
// the canvas's top. The canvas-sized pictures are made once per renderer and
// reused; none of these keeps state, all may run on any thread.
namespace StagingEngine
{

// Draws into a clear image of `size` (rounded half away from zero, at least 1x1)
// with one drawing unit per pixel: origin bottom left and y up, or, `flipped`,
// origin top left and y down. A size that is not finite or too large gives a
// clear 1x1 image and no drawing.
QImage rasterized(QSizeF size, bool flipped, const std::function<void(QPainter&, const QRectF&)>& draw);

// The pixel size of a drawing of `size`: each side rounded half away from zero, at
// least 1; none when a side is not finite or the picture would be too large to hold.
std::optional<QSize> pixelSize(QSizeF size);

// The backdrop behind the screen card: the card look's named art when there is
// one, else the stage description's backdrop. Graphite when a colour, a picture or the desktop
// picture cannot be had. Only regular files are opened for a picture, and only
// pictures whose decoded size stays within the reader's allocation limit.
QImage backdropImage(const StageSpec& spec, QSizeF canvas, const std::optional<QString>& wallpaperURL);

// Canvas-sized mask: `rect` with rounded corners.
QImage roundedMask(const QRectF& rect, double radius, QSizeF canvas);

// The layered drop shadow of the card look.
QImage cardShadowImage(
    const QRectF& rect, double radius, const QList<StageSpec::CardLook::ShadowLayer>& layers, QSizeF canvas);

// The single soft shadow of the plain look; `strength` is the shadow's opacity.
QImage shadowImage(const QRectF& rect, double radius, double strength, QSizeF canvas);

// The phone body and its island round a device recording.
QImage bezelImage(const DeviceFrameGeometry& geometry, QSizeF canvas);
QImage islandImage(const DeviceFrameGeometry& geometry, QSizeF canvas);

// The classic arrow pointer, 16 x 23 times the scale, its tip at the top-left corner.
QImage cursorImage(double pixelScale);

// A round mask `diameter` pixels across.
QImage circleMask(double diameter);

// The image where the mask shows, the backdrop elsewhere (pixel by pixel, in the
// image's size); the image unchanged when the mask is not an Alpha8 image.
QImage blendWithMask(const QImage& image, const QImage& mask, const QImage& backdrop);

// The image darkened away from `at`: full inside 0.22 x the short side, falling
// to 42% at 0.6 x the long side.
QImage spotlight(const QImage& image, QPointF at, QSizeF canvas);
// The same on `image` itself (premultiplied ARGB32).
void spotlightInPlace(QImage& image, QPointF at, QSizeF canvas);

// The click sprite, 2r across; none for ClickStyle::none.
std::optional<QImage> clickLayer(ClickStyle style, ClickTint tint, double radius);

// How much a click sprite is grown, and how opaque it is, at `age` (0...1 of its life).
struct ClickLook {
    double grow = 0;
    double alpha = 0;

    bool operator==(const ClickLook&) const = default;
};
ClickLook clickAnim(ClickStyle style, double age);

// How long a click's mark shows, in seconds, for a classic look: ring 0.45, pulse 0.5,
// spotlight 0.55, highlight 0.35, none 0.
double clickLifetime(ClickStyle style);

// The size a movie is shown at (its first video track, turned by its rotation);
// none for an unreadable movie, one without video or one under 2 x 2. Runs on a
// worker thread.
QFuture<std::optional<QSizeF>> naturalSize(const QString& movieURL);

// The graphite of a backdrop that cannot be made.
inline constexpr StageRGB kGraphite { 0.13, 0.14, 0.16 };

} // namespace StagingEngine
