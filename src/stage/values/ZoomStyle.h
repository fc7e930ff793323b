#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

// The easing family of the zooms. Declaration order is the order a picker lists them in.
enum class ZoomStyle { smooth, snappy, glide, bouncy, instant, linear, whip, spring, drift, cut };

inline constexpr std::array<ZoomStyle, 10> allZoomStyles {
    ZoomStyle::smooth,
    ZoomStyle::snappy,
    ZoomStyle::glide,
    ZoomStyle::bouncy,
    ZoomStyle::instant,
    ZoomStyle::linear,
    ZoomStyle::whip,
    ZoomStyle::spring,
    ZoomStyle::drift,
    ZoomStyle::cut,
};

QString rawValue(ZoomStyle style);

// The identity of a style, equal to its raw value.
inline QString zoomStyleId(ZoomStyle style)
{
    return rawValue(style);
}

// The style named by `raw`, or nothing for any other text (case matters). Allocates nothing,
// so the zoom curve can match a block's style on every frame.
std::optional<ZoomStyle> zoomStyleFromRawValue(QStringView raw);
