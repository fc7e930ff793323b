#include "design/SuiteDesign.h"

#include <QString>

#include <algorithm>

std::optional<SuiteElevation> suiteElevation(int rawValue)
{
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return SuiteElevation(rawValue);
}

namespace SuiteSurfaces
{

const std::vector<SuiteSurface>& allCases()
{
    static const std::vector<SuiteSurface> cases { SuiteSurface::windowGround, SuiteSurface::sidebar,
        SuiteSurface::panel, SuiteSurface::popover, SuiteSurface::content, SuiteSurface::band, SuiteSurface::well,
        SuiteSurface::card };
    return cases;
}

bool isVibrant(SuiteSurface surface)
{
    switch (surface) {
    case SuiteSurface::windowGround:
    case SuiteSurface::sidebar:
    case SuiteSurface::panel:
    case SuiteSurface::popover:
        return true;
    default:
        return false;
    }
}

SuiteElevation elevation(SuiteSurface surface)
{
    switch (surface) {
    case SuiteSurface::windowGround:
    case SuiteSurface::sidebar:
    case SuiteSurface::card:
        return SuiteElevation::raised;
    case SuiteSurface::panel:
    case SuiteSurface::popover:
        return SuiteElevation::floating;
    default:
        return SuiteElevation::flush;
    }
}

const std::set<SuiteSurface>& allVibrant()
{
    static const std::set<SuiteSurface> roles = [] {
        std::set<SuiteSurface> s;
        for (SuiteSurface r : allCases())
            if (isVibrant(r))
                s.insert(r);
        return s;
    }();
    return roles;
}

const char* name(SuiteSurface surface)
{
    switch (surface) {
    case SuiteSurface::windowGround:
        return "windowGround";
    case SuiteSurface::sidebar:
        return "sidebar";
    case SuiteSurface::panel:
        return "panel";
    case SuiteSurface::popover:
        return "popover";
    case SuiteSurface::content:
        return "content";
    case SuiteSurface::band:
        return "band";
    case SuiteSurface::well:
        return "well";
    case SuiteSurface::card:
        return "card";
    }
    return "content";
}

std::optional<SuiteSurface> fromName(const QString& text)
{
    for (SuiteSurface s : allCases())
        if (text == QLatin1String(name(s)))
            return s;
    return std::nullopt;
}

} // namespace SuiteSurfaces

namespace
{

std::set<SuiteSurface> vibrantOnly(const std::set<SuiteSurface>& roles)
{
    std::set<SuiteSurface> kept;
    for (SuiteSurface r : roles)
        if (SuiteSurfaces::isVibrant(r))
            kept.insert(r);
    return kept;
}

} // namespace

SuiteDesign::SuiteDesign(SuitePalette palette, SuiteRadii radii, std::set<SuiteSurface> roles, SuiteFocus focus)
    : palette(std::move(palette))
    , radii(radii)
    , vibrantRoles(vibrantOnly(roles))
    , focus(focus)
{
}

SuiteDesign SuiteDesign::focused(SuiteFocus newFocus) const
{
    return SuiteDesign(palette, radii, vibrantRoles, newFocus);
}

bool SuiteDesign::isVibrant(SuiteSurface surface) const
{
    return SuiteSurfaces::isVibrant(surface) && vibrantRoles.contains(surface);
}

SuiteSurfaceLook SuiteDesign::look(SuiteSurface surface) const
{
    SuiteSurfaceLook look;
    switch (surface) {
    case SuiteSurface::panel:
    case SuiteSurface::popover:
        look.radius = radii.panel;
        look.border = palette.edge;
        break;
    case SuiteSurface::well:
        look.radius = radii.well;
        break;
    case SuiteSurface::card:
        look.radius = radii.card;
        look.border = palette.hairline;
        break;
    default:
        look.radius = 0;
        break;
    }
    look.ground = surface == SuiteSurface::content ? palette.content
        : surface == SuiteSurface::well            ? palette.well
                                                   : palette.band;
    if (isVibrant(surface)) {
        look.material = true;
        look.materialAlwaysActive = focus == SuiteFocus::alwaysActive;
        if (palette.vibrancyTint) {
            look.tint = palette.vibrancyTint;
            look.tintOpacity = std::min(SuiteCraft::maximumVibrancyTint, palette.vibrancyTintAlpha);
        }
    }
    return look;
}

const SuiteDesign& SuiteDesign::system()
{
    // The desktop's own named colours have no portable counterpart here; these are
    // neutral greys of a light desktop with its usual blue accent.
    static const SuiteDesign design = [] {
        SuitePalette p;
        p.content = QColor(255, 255, 255);
        p.band = QColor(236, 236, 236);
        p.well = QColor(255, 255, 255);
        p.hairline = QColor(0, 0, 0, 26);
        p.edge = QColor(0, 0, 0, 26);
        p.ink = QColor(0, 0, 0, 217);
        p.ink2 = QColor(0, 0, 0, 128);
        p.ink3 = QColor(0, 0, 0, 66);
        p.accent = QColor(0, 122, 255);
        p.accentInk = QColor(255, 255, 255);
        p.accentWash = QColor(0, 122, 255, 31);
        p.vibrancyTint = std::nullopt;
        p.vibrancyTintAlpha = 0;
        return SuiteDesign(p, SuiteRadii::standard(), SuiteSurfaces::allVibrant(), SuiteFocus::followsWindow);
    }();
    return design;
}
