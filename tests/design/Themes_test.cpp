// Themes: resolving the stored name, the presets, contrasts and the suite palette, the
// store's writes and window styling, and the design the bridge hands a window.

#include "design/KivoDesignBridge.h"
#include "design/Theme.h"
#include "design/ThemeStore.h"

#include "platform/defaults/Defaults.h"

#include <QWindow>

#include <gtest/gtest.h>

#include <optional>

namespace
{

// Counts the emissions of a signal.
struct Counter {
    int count() const { return n; }
    int n = 0;
    template <typename Sender, typename Signal> Counter(Sender* sender, Signal signal)
    {
        QObject::connect(sender, signal, sender, [this] { ++n; });
    }
};

QColor hex(unsigned v, double a = 1)
{
    QColor c((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    c.setAlphaF(float(a));
    return c;
}

} // namespace

TEST(ThemeID, ResolvesStoredNamesLeniently)
{
    const struct {
        std::optional<QString> stored;
        ThemeID expected;
    } cases[] = {
        { std::nullopt, ThemeID::stageBlack },
        { QString(), ThemeID::stageBlack },
        { "studio", ThemeID::stageBlack },
        { "cuttingRoom", ThemeID::cuttingRoom },
        { "  cuttingroom \n", ThemeID::cuttingRoom },
        { "DAYLIGHTSTUDIO", ThemeID::daylightStudio },
        { "\tstageBlack", ThemeID::stageBlack },
        { "daylight Studio", ThemeID::stageBlack },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ThemeIDs::resolve(c.stored), c.expected) << c.stored.value_or("(absent)").toStdString();
    ASSERT_EQ(ThemeIDs::allCases().size(), 3u);
    EXPECT_EQ(ThemeIDs::rawValue(ThemeIDs::allCases()[2]), "daylightStudio");
}

TEST(Theme, PresetsCarryTheirValues)
{
    const Theme black = Theme::preset(ThemeID::stageBlack);
    const Theme cutting = Theme::preset(ThemeID::cuttingRoom);
    const Theme day = Theme::preset(ThemeID::daylightStudio);
    EXPECT_TRUE(black.isDark);
    EXPECT_FALSE(day.isDark);
    EXPECT_EQ(black.windowBG, hex(0x0B0B0D));
    EXPECT_EQ(cutting.zoomTrack, hex(0x8B7FD6));
    EXPECT_EQ(black.zoomTrack, black.accent);
    EXPECT_EQ(black.well, hex(0x000000));
    EXPECT_EQ(day.waveTrack, hex(0x9C6F22));
    EXPECT_EQ(black.chromeFill, hex(0xFFFFFF, 0.02));
    EXPECT_EQ(day.chromeFill, hex(0xFFFFFF));
    const double radii[3][5] = { { 4, 7, 10, 12, 16 }, { 3, 6, 7, 8, 12 }, { 5, 10, 12, 14, 22 } };
    const Theme all[3] = { black, cutting, day };
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(all[i].wellRadius, radii[i][0]);
        EXPECT_EQ(all[i].controlRadius, radii[i][1]);
        EXPECT_EQ(all[i].cardRadius, radii[i][2]);
        EXPECT_EQ(all[i].panelRadius, radii[i][3]);
        EXPECT_EQ(all[i].stageRadius, radii[i][4]);
    }
    EXPECT_EQ(cutting.sectionSpacing, 13);
    EXPECT_EQ(day.rowSpacing, 11);
    EXPECT_TRUE(cutting.monoTimecode);
    EXPECT_FALSE(black.monoTimecode);
}

TEST(Theme, AccentInkFollowsContrast)
{
    const struct {
        QColor accent;
        double ratio;
    } presets[] = { { Theme::preset(ThemeID::stageBlack).accent, 3.65 },
        { Theme::preset(ThemeID::cuttingRoom).accent, 3.65 }, { Theme::preset(ThemeID::daylightStudio).accent, 4.62 } };
    for (const auto& p : presets) {
        EXPECT_NEAR(ColorMath::contrastRatio(Qt::white, p.accent), p.ratio, 0.02);
        Theme t;
        t.accent = p.accent;
        EXPECT_EQ(t.accentInk(), QColor(Qt::white));
    }
    Theme yellow;
    yellow.accent = QColor(255, 255, 0);
    EXPECT_EQ(yellow.accentInk(), hex(0x000000, 0.9));
}

TEST(ColorMath, OverAndLuminance)
{
    EXPECT_EQ(ColorMath::over(hex(0x336699), hex(0xFF0000, 0.1)), hex(0x336699));
    const QColor half = ColorMath::over(hex(0xFFFFFF, 0.5), hex(0x000000));
    EXPECT_NEAR(half.redF(), 0.5, 0.002);
    EXPECT_EQ(half.alphaF(), 1.0f);
    EXPECT_EQ(ColorMath::relativeLuminance(QColor()), 0);
    EXPECT_NEAR(ColorMath::relativeLuminance(Qt::white), 1.0, 1e-9);
    EXPECT_NEAR(ColorMath::relativeLuminance(QColor(0, 0, 255)), 0.0722, 1e-9);
}

TEST(Theme, SuitePaletteAndBridgeDesign)
{
    const SuitePalette day = Theme::preset(ThemeID::daylightStudio).suitePalette();
    EXPECT_EQ(day.band, hex(0xFFFFFF));
    EXPECT_EQ(day.content, hex(0xF6F6F8));
    EXPECT_EQ(day.ink2, hex(0x000000, 0.68)); // a light window draws the secondary ink black
    EXPECT_EQ(day.vibrancyTint, hex(0xF6F6F8));
    EXPECT_EQ(day.vibrancyTintAlpha, 0.25);

    const SuitePalette black = Theme::preset(ThemeID::stageBlack).suitePalette();
    EXPECT_EQ(black.band, ColorMath::over(hex(0xFFFFFF, 0.02), hex(0x0B0B0D)));
    EXPECT_NE(black.band, black.content);
    EXPECT_EQ(black.ink2, hex(0xFFFFFF, 0.65));
    EXPECT_EQ(black.accentWash, hex(0x4F82EE, 0.16));

    const SuiteDesign dayDesign = Theme::preset(ThemeID::daylightStudio).suiteDesign(SuiteFocus::followsWindow);
    EXPECT_EQ(dayDesign.vibrantRoles, (std::set<SuiteSurface> { SuiteSurface::sidebar, SuiteSurface::windowGround }));
    for (ThemeID dark : { ThemeID::stageBlack, ThemeID::cuttingRoom })
        EXPECT_TRUE(Theme::preset(dark).suiteDesign(SuiteFocus::alwaysActive).vibrantRoles.empty());
    const SuiteDesign cutting = Theme::preset(ThemeID::cuttingRoom).suiteDesign(SuiteFocus::alwaysActive);
    EXPECT_EQ(cutting.radii, (SuiteRadii { 3, 6, 7, 8 }));
    EXPECT_EQ(cutting.focus, SuiteFocus::alwaysActive);
}

TEST(DSColor, NeutralsFollowTheAppearance)
{
    EXPECT_EQ(DS::Color_::textSecondary().resolved(true), hex(0xFFFFFF, 0.65));
    EXPECT_EQ(DS::Color_::textSecondary().resolved(false), hex(0x000000, 0.68));
    EXPECT_EQ(DS::Color_::edge().resolved(false), hex(0x000000, 0.19));
    EXPECT_NEAR(DS::Color_::record().redF(), 0.92, 0.002);
}

TEST(ThemeStore, StoresOnlyRealChangesAndRestylesWindows)
{
    platform::Defaults defaults(QStringLiteral("kivo.test.themes"));
    defaults.set("theme", QStringLiteral("  CUTTINGROOM "));
    ThemeStore store(defaults);
    EXPECT_EQ(store.id(), ThemeID::cuttingRoom);
    // Creation does not write the key back.
    EXPECT_EQ(defaults.stringValue("theme"), QStringLiteral("  CUTTINGROOM "));

    QWindow window;
    store.style(&window);
    EXPECT_EQ(window.property("color").value<QColor>(), hex(0x1E1F21));

    Counter changes(&store, &ThemeStore::idChanged);
    Counter written(&defaults, &platform::Defaults::changed);
    window.setProperty("color", QColor(Qt::red));
    store.setId(ThemeID::cuttingRoom);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(written.count(), 0);
    EXPECT_EQ(window.property("color").value<QColor>(), QColor(Qt::red)); // not restyled

    store.setId(ThemeID::daylightStudio);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(defaults.stringValue("theme"), QStringLiteral("daylightStudio"));
    EXPECT_EQ(window.property("color").value<QColor>(), hex(0xF6F6F8));
    EXPECT_FALSE(window.property("kivoDarkAppearance").toBool());

    {
        QWindow shortLived;
        store.style(&shortLived);
        EXPECT_EQ(store.themedWindowCount(), 2);
    }
    EXPECT_EQ(store.themedWindowCount(), 1); // a freed window is no longer held
    store.setId(ThemeID::stageBlack); // and restyling skips it without harm
    EXPECT_EQ(window.property("color").value<QColor>(), hex(0x0B0B0D));
}

TEST(KivoDesignBridge, FollowsTheStore)
{
    platform::Defaults defaults(QStringLiteral("kivo.test.bridge"));
    ThemeStore store(defaults);
    KivoDesignBridge bridge(store, SuiteFocus::alwaysActive);
    Counter changed(&bridge, &KivoDesignBridge::designChanged);
    EXPECT_FALSE(bridge.usesMaterials());
    EXPECT_EQ(bridge.design().focus, SuiteFocus::alwaysActive);
    EXPECT_EQ(bridge.palette().value("content").value<QColor>(), hex(0x0B0B0D));

    store.setId(ThemeID::daylightStudio);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(bridge.usesMaterials());
    EXPECT_FALSE(bridge.isDark());
    EXPECT_EQ(bridge.radii().value("panel").toDouble(), 14);
    const QVariantMap sidebar = bridge.surface("sidebar");
    EXPECT_TRUE(sidebar.value("material").toBool());
    EXPECT_EQ(sidebar.value("tintOpacity").toDouble(), 0.25);
    const QVariantMap card = bridge.surface("card");
    EXPECT_EQ(card.value("radius").toDouble(), 12);
    EXPECT_EQ(card.value("border").value<QColor>(), hex(0x000000, 0.10));
}
