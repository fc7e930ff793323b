#pragma once

#include "design/ProtoSVG.h"

#include <QColor>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class QPainter;

namespace Surfaces
{

// Kivo's line icons: 46 glyphs drawn by Kivo in a 24-unit box, read once through
// ProtoSVG and drawn at any size in one colour.
namespace Kivo4Icon
{

enum class Glyph {
#define KIVO4_GLYPH(name, markup) name,
#include "design/Kivo4Glyphs.inc"
#undef KIVO4_GLYPH
};

const std::vector<Glyph>& allCases();
QString rawValue(Glyph glyph);
std::optional<Glyph> fromRawValue(const QString& raw);
QString markup(Glyph glyph);

// The elements of every glyph, read once for the process (thread-safe first use).
const QHash<Glyph, std::vector<ProtoSVG::Element>>& table();

// Draws `glyph` into the square of side min(width, height) at `bounds`' top left, in
// `color`, with lines `stroke` box units wide (so they scale with the icon).
void paint(QPainter& painter, Glyph glyph, const QRectF& bounds, double stroke, const QColor& color);

// Not one of the glyphs: draws the elements in the glyphs' box and manner.
void paintElements(QPainter& painter, const std::vector<ProtoSVG::Element>& elements, const QRectF& bounds,
    double stroke, const QColor& color);

} // namespace Kivo4Icon

// The few symbols the views name by the other platform's symbol names where no glyph
// of the set stands for them (a copy's two squares, a download's arrow), drawn as the
// glyphs are.
namespace Kivo4Symbol
{
QStringList names();
// The symbol's elements, read once; null for a name that is not a symbol.
const std::vector<ProtoSVG::Element>* elements(const QString& name);
// False, drawing nothing, for a name that is not a symbol.
bool paint(QPainter& painter, const QString& name, const QRectF& bounds, double stroke, const QColor& color);
} // namespace Kivo4Symbol

// The portrait shown in the camera bubble when there is no camera: drawn in a 120-unit
// box scaled by min(width, height) / 120 from the top-left corner.
namespace Kivo4Face
{
void paint(QPainter& painter, const QSizeF& size);
}

// Kivo's own icon art (a rounded tile with a window and a record dot) in a 100-unit box.
namespace Kivo4IconArt
{
void paint(QPainter& painter, double size);
}

} // namespace Surfaces
