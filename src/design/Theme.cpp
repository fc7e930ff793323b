#include "design/Theme.h"

#include <algorithm>
#include <cmath>

namespace
{

QColor hex(unsigned value, double alpha = 1)
{
    QColor c = QColor::fromRgb(int((value >> 16) & 0xff), int((value >> 8) & 0xff), int(value & 0xff));
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

namespace ThemeIDs
{

const std::vector<ThemeID>& allCases()
{
    static const std::vector<ThemeID> cases { ThemeID::stageBlack, ThemeID::cuttingRoom, ThemeID::daylightStudio };
    return cases;
}

QString rawValue(ThemeID id)
{
    switch (id) {
    case ThemeID::stageBlack:
        return QStringLiteral("stageBlack");
    case ThemeID::cuttingRoom:
        return QStringLiteral("cuttingRoom");
    case ThemeID::daylightStudio:
        return QStringLiteral("daylightStudio");
    }
    return QStringLiteral("stageBlack");
}

ThemeID resolve(const std::optional<QString>& raw)
{
    if (!raw)
        return ThemeID::stageBlack;
    const QString trimmed = raw->trimmed();
    for (ThemeID id : allCases())
        if (trimmed == rawValue(id))
            return id;
    // Lower-casing is locale-free in Qt, so the stored word reads the same everywhere.
    const QString lowered = trimmed.toLower();
    for (ThemeID id : allCases())
        if (lowered == rawValue(id).toLower())
            return id;
    return ThemeID::stageBlack;
}

} // namespace ThemeIDs

Theme Theme::preset(ThemeID id)
{
    Theme t;
    t.id = id;
    switch (id) {
    case ThemeID::stageBlack:
        t = { id, true, hex(0x4F82EE), hex(0x0B0B0D), hex(0x17181C), hex(0x000000), hex(0x34373F), hex(0x4F82EE),
            hex(0x3E8A84), hex(0x4E5560), hex(0x6A7080), hex(0xFFFFFF, 0.02), 4, 7, 10, 12, 16, 16, 10, false };
        break;
    case ThemeID::cuttingRoom:
        t = { id, true, hex(0x0A84FF), hex(0x1E1F21), hex(0x2D2E31), hex(0x0F1012), hex(0x5E7FA6), hex(0x8B7FD6),
            hex(0xC9A870), hex(0x7FA687), hex(0x688BB8), hex(0xFFFFFF, 0.02), 3, 6, 7, 8, 12, 13, 8, true };
        break;
    case ThemeID::daylightStudio:
        t = { id, false, hex(0x3D6FE0), hex(0xF6F6F8), hex(0xF0F1F4), hex(0xE7E8EE), hex(0xE0A33C), hex(0x3D6FE0),
            hex(0x3FA394), hex(0x8FAE93), hex(0x9C6F22), hex(0xFFFFFF, 1), 5, 10, 12, 14, 22, 18, 11, false };
        break;
    }
    return t;
}

QColor Theme::accentInk() const
{
    const double l1 = ColorMath::relativeLuminance(ColorMath::over(Qt::white, accent));
    const double l2 = ColorMath::relativeLuminance(accent);
    const double ratio = (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
    if (ratio >= 3.5)
        return hex(0xFFFFFF);
    return hex(0x000000, 0.9);
}

SuitePalette Theme::suitePalette() const
{
    const bool dark = isDark;
    SuitePalette p;
    p.content = windowBG;
    p.band = ColorMath::over(chromeFill, windowBG);
    p.well = well;
    p.hairline = DS::Color_::hairline().resolved(dark);
    p.edge = DS::Color_::edge().resolved(dark);
    p.ink = DS::Color_::textPrimary().resolved(dark);
    p.ink2 = DS::Color_::textSecondary().resolved(dark);
    p.ink3 = DS::Color_::textTertiary().resolved(dark);
    p.accent = accent;
    p.accentInk = accentInk();
    p.accentWash = accent;
    p.accentWash.setAlphaF(0.16f);
    p.vibrancyTint = windowBG;
    p.vibrancyTintAlpha = 0.25;
    return p;
}

SuiteDesign Theme::suiteDesign(SuiteFocus focus) const
{
    std::set<SuiteSurface> vibrant;
    if (id == ThemeID::daylightStudio)
        vibrant = { SuiteSurface::sidebar, SuiteSurface::windowGround };
    return SuiteDesign(suitePalette(), SuiteRadii { wellRadius, controlRadius, cardRadius, panelRadius }, vibrant,
        SuiteFocus::followsWindow)
        .focused(focus);
}

namespace ColorMath
{

QColor over(const QColor& top, const QColor& base)
{
    if (!top.isValid() || !base.isValid())
        return top;
    const QColor t = top.toRgb();
    const QColor b = base.toRgb();
    const double a = t.alphaF();
    QColor result;
    result.setRgbF(float(t.redF() * a + b.redF() * (1 - a)), float(t.greenF() * a + b.greenF() * (1 - a)),
        float(t.blueF() * a + b.blueF() * (1 - a)), 1.0f);
    return result;
}

double relativeLuminance(const QColor& colour)
{
    if (!colour.isValid())
        return 0;
    const QColor c = colour.toRgb();
    auto linear = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

double contrastRatio(const QColor& a, const QColor& b)
{
    const double l1 = relativeLuminance(a);
    const double l2 = relativeLuminance(b);
    return (std::max(l1, l2) + 0.05) / (std::min(l1, l2) + 0.05);
}

} // namespace ColorMath

namespace DS::Color_
{

QColor Neutral::resolved(bool darkAppearance) const
{
    QColor c = darkAppearance ? QColor(255, 255, 255) : QColor(0, 0, 0);
    c.setAlphaF(float(darkAppearance ? dark : light));
    return c;
}

QColor record()
{
    static const QColor c = QColor::fromRgbF(0.92f, 0.26f, 0.21f);
    return c;
}

Neutral neutral(double dark, double light)
{
    return { dark, light };
}

const Neutral& textPrimary()
{
    static const Neutral n = neutral(0.81, 0.81);
    return n;
}

const Neutral& textSecondary()
{
    static const Neutral n = neutral(0.65, 0.68);
    return n;
}

const Neutral& textTertiary()
{
    static const Neutral n = neutral(0.52, 0.57);
    return n;
}

const Neutral& hairline()
{
    static const Neutral n = neutral(0.10, 0.10);
    return n;
}

const Neutral& edge()
{
    static const Neutral n = neutral(0.19, 0.19);
    return n;
}

} // namespace DS::Color_
