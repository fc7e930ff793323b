#include "ui/update/UpdateLook.h"

#include "design/Kivo4Style.h"

namespace Surfaces::UpdateLook
{

namespace
{

// The kit's digits are tabular already; the monospaced design takes the packaged
// monospaced face.
constexpr const char* kMonoFamily = "DejaVu Sans Mono";

QVariantMap role(double size, Kivo4Style::FontWeight weight, double trackingPixels = 0, bool mono = false)
{
    const Kivo4Style::TextRole r { size, weight, 1.2, 0 };
    return {
        { "family", QString::fromLatin1(mono ? kMonoFamily : Kivo4Style::kFontFamily) },
        { "pixelSize", size },
        { "pointSize", size * 72.0 / 96.0 },
        { "weight", int(r.qtWeight()) },
        { "letterSpacing", trackingPixels },
        { "lineHeight", r.linePixels() },
    };
}

} // namespace

QVariantMap look(const Theme& theme)
{
    using W = Kivo4Style::FontWeight;
    const bool dark = theme.isDark;
    const bool mono = theme.monoTimecode;
    return {
        { "accent", theme.accent },
        { "windowBG", theme.windowBG },
        { "textPrimary", DS::Color_::textPrimary().resolved(dark) },
        { "textSecondary", DS::Color_::textSecondary().resolved(dark) },
        { "textTertiary", DS::Color_::textTertiary().resolved(dark) },
        { "hairline", DS::Color_::hairline().resolved(dark) },
        { "title", role(17, W::semibold) },
        { "subtitle", role(11.5, W::regular) },
        { "version", role(15, W::medium, 0, mono) },
        { "badge", role(8, W::semibold, 0.8) },
        { "date", role(10, W::regular) },
        { "headline", role(12.5, W::semibold) },
        { "bullet", role(11, W::semibold) },
        { "point", role(11.5, W::regular) },
        { "footer", role(10.5, W::regular, 0, mono) },
        { "body", role(12, W::regular) },
        { "button", role(12, W::medium) },
    };
}

} // namespace Surfaces::UpdateLook
