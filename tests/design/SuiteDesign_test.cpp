// The suite design layer: roles, elevations, radii, and how each surface is drawn.

#include "design/SuiteDesign.h"

#include <gtest/gtest.h>

namespace
{

SuitePalette samplePalette(std::optional<QColor> tint, double alpha)
{
    SuitePalette p;
    p.content = QColor(10, 10, 10);
    p.band = QColor(20, 20, 20);
    p.well = QColor(30, 30, 30);
    p.hairline = QColor(255, 255, 255, 25);
    p.edge = QColor(255, 255, 255, 48);
    p.vibrancyTint = tint;
    p.vibrancyTintAlpha = alpha;
    return p;
}

} // namespace

TEST(SuiteSurface, RolesAndElevations)
{
    const struct {
        SuiteSurface surface;
        bool vibrant;
        SuiteElevation elevation;
    } table[] = {
        { SuiteSurface::windowGround, true, SuiteElevation::raised },
        { SuiteSurface::sidebar, true, SuiteElevation::raised },
        { SuiteSurface::panel, true, SuiteElevation::floating },
        { SuiteSurface::popover, true, SuiteElevation::floating },
        { SuiteSurface::content, false, SuiteElevation::flush },
        { SuiteSurface::band, false, SuiteElevation::flush },
        { SuiteSurface::well, false, SuiteElevation::flush },
        { SuiteSurface::card, false, SuiteElevation::raised },
    };
    ASSERT_EQ(SuiteSurfaces::allCases().size(), std::size(table));
    for (size_t i = 0; i < std::size(table); ++i) {
        EXPECT_EQ(SuiteSurfaces::allCases()[i], table[i].surface);
        EXPECT_EQ(SuiteSurfaces::isVibrant(table[i].surface), table[i].vibrant);
        EXPECT_EQ(SuiteSurfaces::elevation(table[i].surface), table[i].elevation);
    }
    EXPECT_EQ(SuiteSurfaces::allVibrant().size(), 4u);
    EXPECT_LT(SuiteElevation::flush, SuiteElevation::raised);
    EXPECT_LT(SuiteElevation::raised, SuiteElevation::floating);
    EXPECT_EQ(suiteElevation(3), std::nullopt);
    EXPECT_EQ(suiteElevation(2), SuiteElevation::floating);
}

TEST(SuiteDesign, KeepsOnlyVibrantCapableRoles)
{
    const SuiteDesign d(samplePalette(std::nullopt, 0), SuiteRadii::standard(),
        { SuiteSurface::content, SuiteSurface::card, SuiteSurface::sidebar }, SuiteFocus::followsWindow);
    EXPECT_EQ(d.vibrantRoles, std::set<SuiteSurface> { SuiteSurface::sidebar });
    EXPECT_FALSE(d.isVibrant(SuiteSurface::card));
    EXPECT_TRUE(d.isVibrant(SuiteSurface::sidebar));
    EXPECT_TRUE(d.usesMaterials());

    const SuiteDesign flat(samplePalette(std::nullopt, 0), SuiteRadii::standard(), {}, SuiteFocus::followsWindow);
    EXPECT_FALSE(flat.usesMaterials());
    for (SuiteSurface s : SuiteSurfaces::allCases())
        EXPECT_FALSE(flat.look(s).material);

    const SuiteDesign active = SuiteDesign::system().focused(SuiteFocus::alwaysActive);
    EXPECT_EQ(active.palette, SuiteDesign::system().palette);
    EXPECT_EQ(active.radii, SuiteDesign::system().radii);
    EXPECT_EQ(active.vibrantRoles, SuiteDesign::system().vibrantRoles);
    EXPECT_EQ(active.focus, SuiteFocus::alwaysActive);
    EXPECT_TRUE(active.look(SuiteSurface::panel).materialAlwaysActive);
    EXPECT_NE(active, SuiteDesign::system());
}

TEST(SuiteDesign, SurfaceLooks)
{
    const SuiteRadii radii { 4, 6, 10, 14 };
    const SuiteDesign d(
        samplePalette(QColor(1, 2, 3), 0.6), radii, SuiteSurfaces::allVibrant(), SuiteFocus::followsWindow);
    const SuitePalette& p = d.palette;
    const struct {
        SuiteSurface surface;
        double radius;
        QColor ground;
        std::optional<QColor> border;
    } table[] = {
        { SuiteSurface::windowGround, 0, p.band, std::nullopt },
        { SuiteSurface::sidebar, 0, p.band, std::nullopt },
        { SuiteSurface::panel, 14, p.band, p.edge },
        { SuiteSurface::popover, 14, p.band, p.edge },
        { SuiteSurface::content, 0, p.content, std::nullopt },
        { SuiteSurface::band, 0, p.band, std::nullopt },
        { SuiteSurface::well, 4, p.well, std::nullopt },
        { SuiteSurface::card, 10, p.band, p.hairline },
    };
    for (const auto& row : table) {
        const SuiteSurfaceLook look = d.look(row.surface);
        EXPECT_EQ(look.radius, row.radius) << SuiteSurfaces::name(row.surface);
        EXPECT_EQ(look.ground, row.ground) << SuiteSurfaces::name(row.surface);
        EXPECT_EQ(look.border, row.border) << SuiteSurfaces::name(row.surface);
    }
    // A tint is drawn at no more than a quarter.
    EXPECT_EQ(d.look(SuiteSurface::sidebar).tintOpacity, 0.25);
    const SuiteDesign faint(
        samplePalette(QColor(1, 2, 3), 0.1), radii, SuiteSurfaces::allVibrant(), SuiteFocus::followsWindow);
    EXPECT_EQ(faint.look(SuiteSurface::sidebar).tintOpacity, 0.1);
    EXPECT_FALSE(faint.look(SuiteSurface::sidebar).materialAlwaysActive);
}

TEST(SuiteRadii, Monotonic)
{
    EXPECT_TRUE(SuiteRadii::standard().isMonotonic());
    EXPECT_FALSE((SuiteRadii { 5, 4, 10, 14 }).isMonotonic());
    EXPECT_EQ(SuiteRadii::standard(), (SuiteRadii { 4, 6, 10, 14 }));
}
