#pragma once

#include <QString>

#include <optional>

// The steps of live quality, best first.
enum class LiveQuality {
    full, // 60 frames a second, motion effects on
    halfRate, // 30 frames a second, motion effects on
    minimalEffects, // 30 frames a second, no click rings and no zoom speed
};

// Frames per second the live render runs at for a quality.
int liveFramesPerSecond(LiveQuality quality);
// Whether click rings and zoom speed are produced at a quality.
bool liveMotionEffects(LiveQuality quality);

// Lowers the live quality one step when rendering falls behind and raises it again
// after a clean spell, with the sentence that tells the person what changed.
struct DegradeLadder {
    // How to name the effects that minimalEffects switches off.
    struct Extras {
        QString words; // "motion blur and click effects", "motion blur", "click effects"
        QString verb; // "are" or "is", agreeing with `words`

        friend bool operator==(const Extras&, const Extras&) = default;
    };

    struct Step {
        LiveQuality quality;
        QString sentence;

        friend bool operator==(const Step&, const Step&) = default;
    };

    static constexpr int overrunsToStepDown = 10;
    static constexpr double cleanSpellToStepUp = 30.0; // seconds

    LiveQuality quality = LiveQuality::full;
    double cleanFor = 0;
    std::optional<Extras> extras = defaultExtras();

    static Extras defaultExtras() { return { QStringLiteral("motion blur and click effects"), QStringLiteral("are") }; }

    // The extras a look streams with: absent when it has neither zoom blur nor rings.
    static std::optional<Extras> extrasFor(double zoomBlur, bool clickRings);

    // Takes the overrun frames and the seconds since the previous reading; answers the
    // new step when the quality changed.
    std::optional<Step> advance(int overruns, double dt);
};
