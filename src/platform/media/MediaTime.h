#pragma once

#include <compare>
#include <cstdint>
#include <optional>

namespace platform::media
{

// A point or span on a media timeline as a rational number: `value` / `timescale`
// seconds. Arithmetic stays exact while the result fits; a timescale of 0 marks an
// invalid time (unknown, or the result of an operation on an invalid time).
//
// Adding or subtracting times of different timescales gives their least common
// timescale; when that does not fit in 32 bits, the larger of the two, rounded.
// Comparison is by the number the time stands for, so 1/2 == 2/4. Invalid times
// equal each other and sort after every valid time, so they end up last when sorting.
struct MediaTime {
    int64_t value = 0;
    int32_t timescale = 0;

    constexpr MediaTime() = default;
    constexpr MediaTime(int64_t v, int32_t scale)
        : value(v)
        , timescale(scale > 0 ? scale : 0)
    {
    }

    static constexpr MediaTime invalid() { return {}; }
    static constexpr MediaTime zero() { return { 0, 1 }; }

    // The nearest time in `scale` to `seconds` (halves away from zero). A value that is
    // not finite, a timescale of 0 or less, or a result out of range gives an invalid time.
    static MediaTime fromSeconds(double seconds, int32_t scale);

    constexpr bool isValid() const { return timescale > 0; }

    // The time in seconds; NaN for an invalid time.
    double seconds() const;

    // The same time in `scale`, rounded to the nearest tick (halves away from zero).
    // Invalid when this is invalid, `scale` is 0 or less, or the result does not fit.
    MediaTime converted(int32_t scale) const;

    // This time times `numerator` / `denominator`, rounded to the nearest tick of this
    // timescale. Invalid on an invalid time, a zero denominator or overflow.
    MediaTime multipliedByRatio(int64_t numerator, int64_t denominator) const;

    MediaTime operator-() const;
    friend MediaTime operator+(MediaTime a, MediaTime b);
    friend MediaTime operator-(MediaTime a, MediaTime b);
    MediaTime& operator+=(MediaTime other) { return *this = *this + other; }
    MediaTime& operator-=(MediaTime other) { return *this = *this - other; }

    friend std::strong_ordering operator<=>(MediaTime a, MediaTime b);
    friend bool operator==(MediaTime a, MediaTime b) { return (a <=> b) == std::strong_ordering::equal; }

    // Same value and same timescale, for tests of the exact representation.
    bool identical(MediaTime other) const { return value == other.value && timescale == other.timescale; }
};

// A span of media time: `start` and `duration`, both valid, duration not negative.
struct MediaTimeRange {
    MediaTime start = MediaTime::zero();
    MediaTime duration = MediaTime::zero();

    MediaTime end() const { return start + duration; }
    // Whether `time` lies in [start, end).
    bool contains(MediaTime time) const { return time >= start && time < end(); }
    static MediaTimeRange fromSeconds(double startSeconds, double endSeconds, int32_t scale);

    friend bool operator==(const MediaTimeRange&, const MediaTimeRange&) = default;
};

} // namespace platform::media
