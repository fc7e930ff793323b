#pragma once

#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <array>

namespace Surfaces
{

// The morphing play/pause glyph of the editor's disc: two quads that move point by
// point from the play triangle (t = 0) to the two pause bars (t = 1), in a 24-unit box
// with y down, scaled by the rectangle's width in both axes.
namespace PlayPauseShape
{
using Quad = std::array<QPointF, 4>;
inline constexpr double kBox = 24;
extern const std::array<Quad, 2> play;
extern const std::array<Quad, 2> pause;

// The glyph's quads at `t` in `rect`.
std::array<Quad, 2> quads(const QRectF& rect, double t);
// The two closed subpaths.
QPainterPath path(const QRectF& rect, double t);
} // namespace PlayPauseShape

// Geometry of the editor's small controls, in points.
namespace EditorControls
{
inline constexpr double kGlassHeight = 32;
inline constexpr double kGlassPadding = 13;
inline constexpr double kPillHeight = 30;
inline constexpr double kPillPadding = 12;
inline constexpr double kSmallHeight = 26;
inline constexpr double kSmallPadding = 11;
inline constexpr double kToastMaxWidth = 640;
inline constexpr double kToastMinHeight = 32.5;

// A glass button's width: a 32-point circle for an icon, else its label with 13 on
// each side.
double glassButtonWidth(double labelWidth, bool icon);
// How much of a pill `width` wide a progress value fills: clamped to 0...1, none
// for a value that is not a number.
double progressWidth(double width, double progress);
} // namespace EditorControls

} // namespace Surfaces
