#include "platform/text/CNumber.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace CNumber
{

QString fixed(double value, int decimals)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // 309 digits before the point at most, plus sign, point and the decimals asked.
    std::array<char, 400> text {};
    const int places = std::clamp(decimals, 0, 60);
    const auto [end, error]
        = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, places);
    if (error != std::errc())
        return QString();
    return QString::fromLatin1(text.data(), int(end - text.data()));
}

} // namespace CNumber
