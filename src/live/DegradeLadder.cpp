#include "live/DegradeLadder.h"

int liveFramesPerSecond(LiveQuality quality)
{
    return quality == LiveQuality::full ? 60 : 30;
}

bool liveMotionEffects(LiveQuality quality)
{
    return quality != LiveQuality::minimalEffects;
}

std::optional<DegradeLadder::Extras> DegradeLadder::extrasFor(double zoomBlur, bool clickRings)
{
    // NaN compares false, so a blur that is not a number counts as none.
    const bool blur = zoomBlur > 0;
    if (blur && clickRings)
        return defaultExtras();
    if (blur)
        return Extras { QStringLiteral("motion blur"), QStringLiteral("is") };
    if (clickRings)
        return Extras { QStringLiteral("click effects"), QStringLiteral("are") };
    return std::nullopt;
}

std::optional<DegradeLadder::Step> DegradeLadder::advance(int overruns, double dt)
{
    if (overruns >= overrunsToStepDown) {
        cleanFor = 0;
        switch (quality) {
        case LiveQuality::full:
            quality = LiveQuality::halfRate;
            return Step { quality,
                QStringLiteral("The GPU is behind, so the stream stepped to 30fps. It steps back up on its own once "
                               "things calm down.") };
        case LiveQuality::halfRate:
            quality = LiveQuality::minimalEffects;
            if (!extras)
                return Step { quality, QStringLiteral("Still behind at 30fps. The picture itself is untouched.") };
            return Step { quality,
                QStringLiteral("Still behind at 30fps, so ") + extras->words + u' ' + extras->verb
                    + QStringLiteral(" off for now. The picture itself is untouched.") };
        case LiveQuality::minimalEffects:
            return std::nullopt;
        }
        return std::nullopt;
    }
    if (overruns > 0) {
        cleanFor = 0;
        return std::nullopt;
    }
    if (quality == LiveQuality::full)
        return std::nullopt;

    // A step that is negative or not a number adds nothing to the clean spell.
    if (dt > 0)
        cleanFor += dt;
    if (cleanFor < cleanSpellToStepUp)
        return std::nullopt;
    cleanFor = 0;
    if (quality == LiveQuality::halfRate) {
        quality = LiveQuality::full;
        return Step { quality, QStringLiteral("Back to the full 60fps.") };
    }
    quality = LiveQuality::halfRate;
    if (!extras)
        return Step { quality, QStringLiteral("The GPU caught up.") };
    return Step { quality,
        QStringLiteral("The GPU caught up: ") + extras->words + u' ' + extras->verb + QStringLiteral(" back.") };
}
