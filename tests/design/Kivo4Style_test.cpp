// The version-4 tokens: their counts, values, aliases and the text-role rule.

#include "design/Kivo4Style.h"

#include <QFontInfo>
#include <QFontMetricsF>

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Surfaces::Kivo4Style;

namespace
{

QColor hex(unsigned v, double a = 1)
{
    QColor c((v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff);
    c.setAlphaF(float(a));
    return c;
}

const QColor& colour(const char* name)
{
    for (const auto& c : Palette::all())
        if (std::string(c.name) == name)
            return c.value;
    static const QColor none;
    ADD_FAILURE() << "no colour " << name;
    return none;
}

} // namespace

TEST(Kivo4Style, CountsAndUniqueNames)
{
    EXPECT_EQ(Palette::all().size(), 131u);
    EXPECT_EQ(Typography::all().size(), 84u);
    EXPECT_EQ(Shadows::all().size(), 19u);
    std::set<std::string> names;
    for (const auto& c : Palette::all())
        EXPECT_TRUE(names.insert(c.name).second) << c.name;
    names.clear();
    for (const auto& r : Typography::all())
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
}

TEST(Kivo4Style, PaletteValuesAndAliases)
{
    const struct {
        const char* name;
        QColor value;
    } table[] = {
        { "ink", hex(0xF5F5F7) },
        { "ink2", hex(0xEBEBF5, 0.62) },
        { "line", hex(0xFFFFFF, 0.09) },
        { "onYellow", hex(0x4A3B00) },
        { "pillGripOnOrange", hex(0x000000, 0.3) },
        { "pillButtonOn", hex(0xBF5AF2, 0.24) },
        { "glass", hex(0xFFFFFF, 0.075) },
        { "lookPanel", hex(0xFFFFFF, 0.045) },
        { "toast", hex(0x242428, 0.92) },
        { "popover", hex(0x2C2C30, 0.97) },
        { "hintBad", hex(0x6E1614, 0.9) },
        { "qualityTileOnText", hex(0xA8D3FF) },
        { "permCamera", hex(0x30D158) },
        { "rowSeparator", hex(0xFFFFFF, 0.08) },
        { "livePreviewGround", hex(0x000000) },
    };
    for (const auto& row : table) {
        const QColor& c = colour(row.name);
        EXPECT_EQ(c.rgb(), row.value.rgb()) << row.name;
        EXPECT_NEAR(c.alphaF(), row.value.alphaF(), 0.003) << row.name;
    }
    for (const char* alias : { "zoomPill", "switchOn", "sliderFill", "coach" })
        EXPECT_EQ(colour(alias), Palette::blue()) << alias;
    EXPECT_EQ(Palette::blurPill(), Palette::purple());
    EXPECT_EQ(Palette::voiceoverPill(), Palette::orange());
    EXPECT_EQ(Palette::deadAirTile(), Palette::indigo());
    EXPECT_EQ(Stroke::windowEdgeColor(), hex(0xFFFFFF, 0.17));
}

TEST(Kivo4Style, TextRoles)
{
    EXPECT_EQ(Typography::menuBarLive().size, 11.5);
    EXPECT_EQ(Typography::menuBarLive().weight, FontWeight::bold);
    EXPECT_NEAR(Typography::menuBarLive().tracking(), 0.575, 1e-9);
    EXPECT_NEAR(Typography::shareSize().tracking(), -0.56, 1e-9);
    EXPECT_NEAR(Typography::firstRunTitle().tracking(), -0.56, 1e-9);
    EXPECT_NEAR(Typography::firstRunHeading().tracking(), -0.21, 1e-9);
    EXPECT_NEAR(Typography::body().linePixels(), 17.55, 1e-9);
    EXPECT_NEAR(Typography::permissionFix().linePixels(), 17.04, 1e-9);
    EXPECT_EQ(Typography::countdownNumber().size, 64);
    EXPECT_EQ(Typography::button(), Typography::saveLook()); // equal fields, equal roles
    EXPECT_NE(Typography::button(), Typography::buttonSmall());

    const struct {
        FontWeight weight;
        QFont::Weight qt;
    } weights[] = { { FontWeight::ultraLight, QFont::ExtraLight }, { FontWeight::thin, QFont::Thin },
        { FontWeight::light, QFont::Light }, { FontWeight::regular, QFont::Normal },
        { FontWeight::medium, QFont::Medium }, { FontWeight::semibold, QFont::DemiBold },
        { FontWeight::bold, QFont::Bold }, { FontWeight::heavy, QFont::ExtraBold },
        { FontWeight::black, QFont::Black } };
    for (const auto& w : weights)
        EXPECT_EQ((TextRole { 12, w.weight, 1, 0 }).qtWeight(), w.qt);
}

TEST(Kivo4Style, FontIsTheKitFamilyAtPixelSizes)
{
    const QFont body = Typography::body().font();
    EXPECT_EQ(QFontInfo(body).family(), QString::fromLatin1(kFontFamily)) << "is fonts-open-sans installed?";
    EXPECT_NEAR(body.pointSizeF() * 96.0 / 72.0, 13.0, 1e-9);
    EXPECT_EQ(body.letterSpacingType(), QFont::AbsoluteSpacing);
    // Qt keeps letter spacing in 64ths of a pixel.
    EXPECT_NEAR(Typography::menuBarLive().font().letterSpacing(), 0.575, 1.0 / 64);
    // Tabular digits: every digit is as wide as every other.
    const QFontMetricsF m(Typography::time().font());
    for (QChar d : QStringLiteral("0123456789"))
        EXPECT_EQ(m.horizontalAdvance(d), m.horizontalAdvance(QLatin1Char('0'))) << d.toLatin1();
}

TEST(Kivo4Style, Shadows)
{
    EXPECT_EQ(Shadows::playhead().y, 0);
    EXPECT_EQ(Shadows::playhead().radius(), 3);
    EXPECT_EQ(Shadows::primaryButton().color.rgb(), Palette::blue().rgb());
    EXPECT_NEAR(Shadows::primaryButton().color.alphaF(), 0.3, 0.003);
    EXPECT_EQ(Shadows::bigRecordButton(), (Shadow { hex(0xFF453A, 0.35), 6, 18 }));
    EXPECT_EQ(Shadows::floatingBar().blur, 60);
}
