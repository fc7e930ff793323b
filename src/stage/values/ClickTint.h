#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The colour of the click effect. Declaration order is the order a picker lists them in.
enum class ClickTint { white, cobalt, amber, green, magenta };

inline constexpr std::array<ClickTint, 5> allClickTints { ClickTint::white, ClickTint::cobalt, ClickTint::amber,
    ClickTint::green, ClickTint::magenta };

QString rawValue(ClickTint tint);
std::optional<ClickTint> clickTintFromRawValue(QStringView raw);

// The identity of a tint, equal to its raw value.
inline QString clickTintId(ClickTint tint)
{
    return rawValue(tint);
}

// An sRGB colour with components 0...1 (stage values stay free of the GUI library).
struct StageRGB {
    double red = 0;
    double green = 0;
    double blue = 0;

    bool operator==(const StageRGB&) const = default;
};

// The colour the click sprite is drawn in, at opacity 1.
StageRGB color(ClickTint tint);
