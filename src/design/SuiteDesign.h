#pragma once

#include <QColor>

#include <optional>
#include <set>
#include <vector>

// The suite's shared design tokens: a palette of colour roles, four radii, the surface
// roles and which of them are drawn as behind-window materials.

struct SuitePalette {
    QColor content;
    QColor band;
    QColor well;
    QColor hairline;
    QColor edge;
    QColor ink;
    QColor ink2;
    QColor ink3;
    QColor accent;
    QColor accentInk;
    QColor accentWash;
    std::optional<QColor> vibrancyTint;
    double vibrancyTintAlpha = 0;

    bool operator==(const SuitePalette&) const = default;
};

struct SuiteRadii {
    double well = 4;
    double control = 6;
    double card = 10;
    double panel = 14;

    bool operator==(const SuiteRadii&) const = default;
    static SuiteRadii standard() { return {}; }
    bool isMonotonic() const { return well <= control && control <= card && card <= panel; }
};

namespace SuiteSpace
{
inline constexpr double hairsbreadth = 4;
inline constexpr double tight = 8;
inline constexpr double inside = 12;
inline constexpr double inset = 20;
inline constexpr double between = 32;
} // namespace SuiteSpace

namespace SuiteCraft
{
inline constexpr double minimumTarget = 24;
inline constexpr double motionSeconds = 0.17; // an ease-out
inline constexpr double maximumVibrancyTint = 0.25;
} // namespace SuiteCraft

enum class SuiteElevation { flush = 0, raised = 1, floating = 2 };
std::optional<SuiteElevation> suiteElevation(int rawValue);

enum class SuiteSurface { windowGround, sidebar, panel, popover, content, band, well, card };

namespace SuiteSurfaces
{
const std::vector<SuiteSurface>& allCases();
bool isVibrant(SuiteSurface surface);
SuiteElevation elevation(SuiteSurface surface);
const std::set<SuiteSurface>& allVibrant();
const char* name(SuiteSurface surface);
std::optional<SuiteSurface> fromName(const QString& name);
} // namespace SuiteSurfaces

enum class SuiteFocus { followsWindow, alwaysActive };

// How one surface is drawn under a design. Behind-window materials have no portable
// X11 counterpart: a vibrant surface is a translucent fill of the palette's tint.
struct SuiteSurfaceLook {
    double radius = 0;
    QColor ground;
    bool material = false;
    std::optional<QColor> tint;
    double tintOpacity = 0;
    std::optional<QColor> border; // 1 pixel, inside the edge
    bool materialAlwaysActive = false;
};

struct SuiteDesign {
    SuitePalette palette;
    SuiteRadii radii;
    std::set<SuiteSurface> vibrantRoles;
    SuiteFocus focus = SuiteFocus::followsWindow;

    SuiteDesign() = default;
    SuiteDesign(SuitePalette palette, SuiteRadii radii, std::set<SuiteSurface> vibrantRoles, SuiteFocus focus);

    bool operator==(const SuiteDesign&) const = default;

    SuiteDesign focused(SuiteFocus focus) const;
    bool isVibrant(SuiteSurface surface) const;
    bool usesMaterials() const { return !vibrantRoles.empty(); }
    SuiteSurfaceLook look(SuiteSurface surface) const;

    // The default design, from a desktop's neutral colours.
    static const SuiteDesign& system();
};
