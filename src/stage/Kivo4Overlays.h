#pragma once

#include "edit/KivoLook.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The version-4 look's soft discs, the decoration under the camera bubble, the
// captions (white text on dark pills stacked near the bottom) and the bubble's
// place in a frame. Canvas coordinates are y up unless said otherwise; the
// images' first row is the canvas top.
namespace Kivo4Overlays
{

struct Config {
    bool vertical = false;
    KivoLook::Corner corner = KivoLook::Corner::bottomLeft;

    bool operator==(const Config&) const = default;
};

struct CaptionLayout {
    QStringList lines; // top line first
    std::vector<QRectF> pills; // canvas coordinates, y up, one per line
    double inset = 0; // 22 units: the pills' padding, and the stack's base above the canvas bottom

    bool operator==(const CaptionLayout&) const = default;
};

// A filled disc of `radius` with a one-pixel soft edge, drawn by `painter` at
// `centre` in the painter's coordinates.
void disc(QPainter& painter, QPointF centre, double radius, const QColor& color);

// Canvas-sized: a white rim 3 units wider than the bubble `rect` (y up) over a soft
// drop shadow; clear for an empty rect or a unit that is not positive.
QImage bubbleDecoration(const QRectF& rect, double unit, QSizeF canvas);

// `top` laid over `bottom` on their gamma-encoded sRGB values, as a web page
// blends; the stage's images are kept in that encoding, so this is source-over.
QImage blendedLikeCSS(const QImage& top, const QImage& bottom);

QFont captionFont(double unit);

// Greedy word wrap within max(1, 0.84 x frameWidth - 22 units); a word wider than
// that gets a line of its own and is never broken.
QStringList captionLines(const QString& text, double frameWidth, double unit);

// The lines and their pills; none for a unit that is not positive, an empty
// canvas or a text without words.
std::optional<CaptionLayout> captionLayout(const QString& text, QSizeF canvas, double unit);

// Lays the caption's pills over `image` (canvas-sized).
void caption(const QString& text, QImage& image, QSizeF canvas, double unit);

// The bubble's square in a frame of `frame`, origin top left and y down.
QRectF bubbleRect(QSizeF frame, KivoLook::Corner corner, bool vertical);

} // namespace Kivo4Overlays
