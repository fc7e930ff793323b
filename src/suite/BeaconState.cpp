#include "suite/BeaconState.h"

#include <QStringList>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <locale.h>

namespace suite
{

namespace
{

const QString rollingPrefix = QStringLiteral("rolling ");
constexpr double anchorLimit = 1e12; // seconds either side of 1970: about 31,700 years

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

locale_t posixLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

} // namespace

std::optional<double> BeaconState::readsAsNumber(const QString& piece)
{
    const QByteArray text = piece.toUtf8();
    if (text.isEmpty() || text.contains('\0'))
        return std::nullopt;
    // strtod skips white space in front on its own; the wire allows none.
    if (std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    char* end = nullptr;
    const double value = strtod_l(text.constData(), &end, posixLocale());
    if (end != text.constData() + text.size())
        return std::nullopt;
    return value;
}

QString BeaconState::wirePayload() const
{
    if (const auto* r = std::get_if<Rolling>(&value))
        return rollingPrefix + QString::number(wholeSeconds(r->anchor));
    if (const auto* p = std::get_if<Paused>(&value))
        return QStringLiteral("paused ") + QString::number(wholeSeconds(p->elapsed));
    return QStringLiteral("idle");
}

BeaconState BeaconState::parse(const QString& payload)
{
    const QStringList pieces = payload.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return idle();
    const std::optional<double> number = readsAsNumber(pieces[1]);
    if (!number || !std::isfinite(*number))
        return idle();
    if (pieces[0] == QLatin1String("rolling") && std::abs(*number) <= anchorLimit)
        return rolling(*number);
    if (pieces[0] == QLatin1String("paused") && *number >= 0 && *number <= anchorLimit)
        return paused(*number);
    return idle();
}

bool BeaconState::shouldPost(const QString& payload, const QString& last)
{
    if (payload == last)
        return false;
    if (payload.startsWith(rollingPrefix) && last.startsWith(rollingPrefix)) {
        const auto now = readsAsNumber(payload.mid(rollingPrefix.size()));
        const auto before = readsAsNumber(last.mid(rollingPrefix.size()));
        if (now && before && std::abs(*now - *before) <= 1.0)
            return false;
    }
    return true;
}

} // namespace suite
