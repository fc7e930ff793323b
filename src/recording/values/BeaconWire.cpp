#include "recording/values/BeaconWire.h"

#include <QStringList>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

namespace BeaconWire
{

namespace
{

const QString rollingPrefix = QStringLiteral("rolling ");
constexpr double secondsLimit = 1e12; // either side of 1970: about 31,700 years

qint64 wholeSeconds(double value)
{
    if (std::isnan(value))
        return 0;
    constexpr double edge = 9223372036854775808.0; // 2^63
    if (value >= edge)
        return std::numeric_limits<qint64>::max();
    if (value <= -edge)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(std::trunc(value));
}

} // namespace

QString text(const Reading& reading)
{
    switch (reading.kind) {
    case Kind::rolling:
        return rollingPrefix + QString::number(wholeSeconds(reading.seconds));
    case Kind::paused:
        return QStringLiteral("paused ") + QString::number(wholeSeconds(reading.seconds));
    case Kind::idle:
        break;
    }
    return QStringLiteral("idle");
}

Reading read(const QString& payload)
{
    const QStringList pieces = payload.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return {};
    const std::optional<double> value = number(pieces[1]);
    if (!value)
        return {};
    if (pieces[0] == QLatin1String("rolling") && std::abs(*value) <= secondsLimit)
        return { Kind::rolling, *value };
    if (pieces[0] == QLatin1String("paused") && *value >= 0 && *value <= secondsLimit)
        return { Kind::paused, *value };
    return {};
}

bool worthPosting(const QString& payload, const QString& last)
{
    if (payload == last)
        return false;
    if (payload.startsWith(rollingPrefix) && last.startsWith(rollingPrefix)) {
        const auto now = number(payload.mid(rollingPrefix.size()));
        const auto before = number(last.mid(rollingPrefix.size()));
        if (now && before && std::abs(*now - *before) <= 1.0)
            return false;
    }
    return true;
}

std::optional<double> number(const QString& piece)
{
    const QByteArray bytes = piece.toUtf8();
    // strtod skips white space in front on its own; the wire allows none.
    if (bytes.isEmpty() || bytes.contains('\0') || std::isspace(static_cast<unsigned char>(bytes.front())))
        return std::nullopt;
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, posix);
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace BeaconWire
