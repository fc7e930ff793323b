#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The effect drawn at clicks. Declaration order is the order a picker lists them in.
enum class ClickStyle { none, ring, pulse, spotlight, highlight };

inline constexpr std::array<ClickStyle, 5> allClickStyles { ClickStyle::none, ClickStyle::ring, ClickStyle::pulse,
    ClickStyle::spotlight, ClickStyle::highlight };

QString rawValue(ClickStyle style);
std::optional<ClickStyle> clickStyleFromRawValue(QStringView raw);

// The identity of a style, equal to its raw value.
inline QString clickStyleId(ClickStyle style)
{
    return rawValue(style);
}
