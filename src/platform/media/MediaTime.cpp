#include "platform/media/MediaTime.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace platform::media
{

namespace
{

using Wide = __int128;

constexpr int64_t kMaxValue = std::numeric_limits<int64_t>::max();
constexpr int64_t kMinValue = std::numeric_limits<int64_t>::min();

bool fits(Wide v)
{
    return v <= Wide(kMaxValue) && v >= Wide(kMinValue);
}

// numerator / denominator rounded to the nearest integer, halves away from zero.
// `denominator` is positive.
Wide divideRounded(Wide numerator, Wide denominator)
{
    const Wide half = denominator / 2;
    if (numerator >= 0)
        return (numerator + half) / denominator;
    return -((-numerator + half) / denominator);
}

MediaTime make(Wide value, int32_t scale)
{
    if (!fits(value))
        return MediaTime::invalid();
    return MediaTime(static_cast<int64_t>(value), scale);
}

// Both times expressed in one timescale (see the header for which one).
struct Common {
    Wide a = 0;
    Wide b = 0;
    int32_t scale = 0;
};

Common common(MediaTime a, MediaTime b)
{
    if (a.timescale == b.timescale)
        return { a.value, b.value, a.timescale };
    const int64_t lcm = std::lcm(int64_t(a.timescale), int64_t(b.timescale));
    if (lcm <= std::numeric_limits<int32_t>::max()) {
        return { Wide(a.value) * (lcm / a.timescale), Wide(b.value) * (lcm / b.timescale), int32_t(lcm) };
    }
    const int32_t scale = std::max(a.timescale, b.timescale);
    return { divideRounded(Wide(a.value) * scale, a.timescale), divideRounded(Wide(b.value) * scale, b.timescale),
        scale };
}

} // namespace

MediaTime MediaTime::fromSeconds(double seconds, int32_t scale)
{
    if (!std::isfinite(seconds) || scale <= 0)
        return invalid();
    const long double ticks = std::round(static_cast<long double>(seconds) * scale);
    if (ticks > static_cast<long double>(kMaxValue) || ticks < static_cast<long double>(kMinValue))
        return invalid();
    return MediaTime(static_cast<int64_t>(ticks), scale);
}

double MediaTime::seconds() const
{
    if (!isValid())
        return std::numeric_limits<double>::quiet_NaN();
    // Whole seconds and the remainder apart, so that large values keep their fraction.
    const int64_t whole = value / timescale;
    const int64_t rest = value % timescale;
    return static_cast<double>(whole) + static_cast<double>(rest) / timescale;
}

MediaTime MediaTime::converted(int32_t scale) const
{
    if (!isValid() || scale <= 0)
        return invalid();
    if (scale == timescale)
        return *this;
    return make(divideRounded(Wide(value) * scale, timescale), scale);
}

MediaTime MediaTime::multipliedByRatio(int64_t numerator, int64_t denominator) const
{
    if (!isValid() || denominator == 0)
        return invalid();
    Wide num = Wide(value) * numerator;
    Wide den = denominator;
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // value * numerator can overflow even 128 bits only for absurd inputs; both are
    // 64-bit, so the product always fits.
    return make(divideRounded(num, den), timescale);
}

MediaTime MediaTime::operator-() const
{
    if (!isValid())
        return invalid();
    return make(-Wide(value), timescale);
}

MediaTime operator+(MediaTime a, MediaTime b)
{
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    const Common c = common(a, b);
    return make(c.a + c.b, c.scale);
}

MediaTime operator-(MediaTime a, MediaTime b)
{
    if (!a.isValid() || !b.isValid())
        return MediaTime::invalid();
    const Common c = common(a, b);
    return make(c.a - c.b, c.scale);
}

std::strong_ordering operator<=>(MediaTime a, MediaTime b)
{
    if (!a.isValid() || !b.isValid()) {
        if (a.isValid() == b.isValid())
            return std::strong_ordering::equal;
        return a.isValid() ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    // Cross-multiplied in 128 bits: exact for every pair of 64-bit values and 32-bit scales.
    const Wide left = Wide(a.value) * b.timescale;
    const Wide right = Wide(b.value) * a.timescale;
    if (left < right)
        return std::strong_ordering::less;
    if (left > right)
        return std::strong_ordering::greater;
    return std::strong_ordering::equal;
}

MediaTimeRange MediaTimeRange::fromSeconds(double startSeconds, double endSeconds, int32_t scale)
{
    const MediaTime start = MediaTime::fromSeconds(startSeconds, scale);
    const MediaTime end = MediaTime::fromSeconds(endSeconds, scale);
    if (!start.isValid() || !end.isValid() || end < start)
        return { start, MediaTime::zero() };
    return { start, end - start };
}

} // namespace platform::media
