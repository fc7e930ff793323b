#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

namespace JsonNumber
{

// The number under `key` of the top-level object of `json`, read from its text.
// Qt reads every JSON number through a double, so a whole number past 2^53 is
// rounded: -9223372036854775809 reads as the smallest 64-bit integer. Here a whole
// number is taken exactly or not at all.
struct TopLevel {
    enum class Kind { absent, whole, notWhole };
    Kind kind = Kind::absent;
    std::int64_t value = 0; // for `whole`
};

// `absent` when the text is no object or has no such member; `notWhole` for a
// member that is not a number, has a fraction, or lies outside the signed 64-bit
// range. A fraction of zero (2.0) counts as whole.
TopLevel wholeAt(const QByteArray& json, const char* key);

} // namespace JsonNumber
