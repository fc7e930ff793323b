#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <vector>

namespace Surfaces
{

// The fixed tokens of the version-4 look. Built for dark surfaces; they follow neither
// the theme nor the desktop's appearance.
namespace Kivo4Style
{

// The kit's typeface: a Debian-packaged family (fonts-open-sans) whose digits are
// tabular, loaded by name so that text measures the same on every machine.
inline constexpr const char* kFontFamily = "Open Sans";

enum class FontWeight { ultraLight, thin, light, regular, medium, semibold, bold, heavy, black };

struct TextRole {
    double size = 13; // pixels at scale 1
    FontWeight weight = FontWeight::regular;
    double lineHeight = 1; // a multiple of size
    double trackingEm = 0; // letter spacing as a fraction of size

    bool operator==(const TextRole&) const = default;

    // The Qt weight matching the role's weight.
    QFont::Weight qtWeight() const;
    double tracking() const { return size * trackingEm; }
    double linePixels() const { return size * lineHeight; }
    // The role's font: the kit's family at `size` pixels (as a fractional point size
    // at Qt's 96 dots per inch), with absolute letter spacing.
    QFont font() const;
};

struct Shadow {
    QColor color;
    double y = 0;
    double blur = 0;

    bool operator==(const Shadow&) const = default;
    // Shadows are drawn with a radius of half their blur.
    double radius() const { return blur * 0.5; }
};

template <typename T> struct Named {
    const char* name;
    T value;
};

namespace Palette
{
#define KIVO4_DECLARE(name, value) const QColor& name();
#include "design/Kivo4Palette.inc"
#undef KIVO4_DECLARE
// Every colour with its name, in the order of the groups.
const std::vector<Named<QColor>>& all();
} // namespace Palette

namespace Typography
{
#define KIVO4_DECLARE(name, size, weight, lineHeight, trackingEm) const TextRole& name();
#include "design/Kivo4Typography.inc"
#undef KIVO4_DECLARE
const std::vector<Named<TextRole>>& all();
} // namespace Typography

namespace Shadows
{
#define KIVO4_DECLARE(name, color, y, blur) const Shadow& name();
#include "design/Kivo4Shadows.inc"
#undef KIVO4_DECLARE
const std::vector<Named<Shadow>>& all();
} // namespace Shadows

namespace Stroke
{
const QColor& windowEdgeColor();
}

QString weightName(FontWeight weight);

} // namespace Kivo4Style

} // namespace Surfaces
