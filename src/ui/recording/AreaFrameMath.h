#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <array>
#include <optional>

namespace Surfaces
{

// The area frame's geometry: which corner a press grabs, how a drag changes the frame,
// how the frame stays on its screen, where it starts, and its size label in pixels.
//
// Frame space: points from the upper left corner of the screen's whole frame, y down.
// Global display coordinates: Qt's logical pixels of the X screen, y down. X11 has no
// y-up space, so the conversions between the two are plain offsets by the screen's origin.
namespace AreaFrameMath
{

enum class Handle { nw, ne, sw, se };

inline constexpr std::array<Handle, 4> kHandles { Handle::nw, Handle::ne, Handle::sw, Handle::se };

inline constexpr double kMinWidth = 160;
inline constexpr double kMinHeight = 100;
inline constexpr double kTopMargin = 28;
// How far the grip reaches beyond the frame, and how close to a corner a press grabs it.
inline constexpr double kGripBand = 8;
inline constexpr double kHandleReach = 14;

QString rawValue(Handle handle);
bool movesWest(Handle handle);
bool movesNorth(Handle handle);

// The frame kept on a screen of `screen` size: size first, then the origin; the upper
// bound wins over the lower one.
QRectF clamp(QRectF rect, QSizeF screen);

// The frame after a drag of `handle` (none: the whole frame) by `offset` (right, down)
// from `start`, the frame at the press; always from the press, so nothing accumulates.
QRectF drag(const QRectF& start, std::optional<Handle> handle, QSizeF offset, QSizeF screen);

// "1440 × 900": the frame's size in pixels at `scale`.
QString label(const QRectF& rect, double scale);

// Where a show puts the frame: the given start, else the remembered frame, else the
// default centred across and high up, clamped to the screen.
QRectF startRect(std::optional<QRectF> start, std::optional<QRectF> remembered, QSizeF screen);

// The handle a press at `p` grabs, in the grip's own coordinates (y down) with `grip` its
// size: the frame grown by the grip band on every side. None for the body.
std::optional<Handle> grabbed(QPointF p, QSizeF grip);

// Frame space to global display coordinates, for a screen whose whole frame is `screen`.
QRectF toGlobal(const QRectF& rect, const QRect& screen);

// Global display points to the root window's pixels, the capture's unit.
QRectF toRootPixels(const QRectF& rect, double scale);

} // namespace AreaFrameMath

} // namespace Surfaces
