#include "stage/values/ZoomStyle.h"

namespace
{
constexpr std::array<char16_t const*, 10> rawValues {
    u"smooth",
    u"snappy",
    u"glide",
    u"bouncy",
    u"instant",
    u"linear",
    u"whip",
    u"spring",
    u"drift",
    u"cut",
};
} // namespace

QString rawValue(ZoomStyle style)
{
    return QString::fromUtf16(rawValues[static_cast<std::size_t>(style)]);
}

std::optional<ZoomStyle> zoomStyleFromRawValue(QStringView raw)
{
    for (std::size_t i = 0; i < rawValues.size(); ++i) {
        if (raw == QStringView(rawValues[i]))
            return allZoomStyles[i];
    }
    return std::nullopt;
}
