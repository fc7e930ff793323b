#include "platform/text/Clock.h"

#include <cmath>
#include <cstdint>

namespace platform::text
{

QString clock(double seconds)
{
    int64_t s = 0;
    if (std::isfinite(seconds) && seconds > 0)
        s = seconds >= 4.611686018427387904e18 ? int64_t(1) << 62 : int64_t(std::floor(seconds));
    if (s < 3600)
        return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s % 3600 / 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace platform::text
