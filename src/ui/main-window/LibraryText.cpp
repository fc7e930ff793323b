#include "ui/main-window/LibraryText.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Surfaces::LibraryText
{

namespace
{

constexpr qint64 kJustNowMs = 60'000;

// Month, weekday and AM/PM names are English for everyone.
const QLocale& english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

bool withinAMinute(const QDateTime& date, const QDateTime& now)
{
    if (!date.isValid() || !now.isValid())
        return false;
    return std::llabs(now.msecsTo(date)) < kJustNowMs;
}

// Halves away from zero, kept inside what a 64-bit integer holds.
qint64 clampedRound(double value)
{
    constexpr double kMost = 9.0e18;
    return qint64(std::llround(std::clamp(value, -kMost, kMost)));
}

} // namespace

QString group(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    const QDateTime day = date.toTimeZone(zone);
    const QDateTime current = now.toTimeZone(zone);
    const QDate today = current.date();
    if (day.date() == today)
        return QStringLiteral("Today");
    if (day.date() == today.addDays(-1))
        return QStringLiteral("Yesterday");
    // Today and the six days before it make the week; later dates (a clock set back)
    // fall through to their month.
    const QDateTime weekStart = today.addDays(-6).startOfDay(zone);
    if (weekStart.isValid() && weekStart <= date && date <= now)
        return QStringLiteral("Earlier this week");
    return english().toString(day, QStringLiteral("MMMM yyyy"));
}

QString made(const QDateTime& date, const QDateTime& now, const QTimeZone& zone)
{
    if (withinAMinute(date, now))
        return QStringLiteral("Just now");
    const QString heading = group(date, now, zone);
    const QDateTime local = date.toTimeZone(zone);
    if (heading == QLatin1String("Today") || heading == QLatin1String("Yesterday"))
        return heading + QStringLiteral(", ") + english().toString(local, QStringLiteral("h:mm AP"));
    return english().toString(local, QStringLiteral("dddd, MMM d"));
}

std::optional<QDateTime> justNowEnds(const QList<QDateTime>& dates, const QDateTime& now)
{
    std::optional<QDateTime> earliest;
    for (const QDateTime& date : dates) {
        if (!withinAMinute(date, now))
            continue;
        const QDateTime ends = date.addMSecs(kJustNowMs);
        if (!earliest || ends < *earliest)
            earliest = ends;
    }
    return earliest;
}

QString preciseClock(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const qint64 tenths = clampedRound(seconds * 10);
    return QStringLiteral("%1:%2.%3")
        .arg(tenths / 600)
        .arg((tenths / 10) % 60, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

std::optional<qsizetype> scrubIndex(double fraction, qsizetype count)
{
    if (count <= 0 || !std::isfinite(fraction))
        return std::nullopt;
    const double at = std::floor(std::clamp(fraction, -1.0, 2.0) * double(count));
    return std::clamp(qsizetype(at), qsizetype(0), count - 1);
}

QString countLine(qsizetype count, const QString& folder)
{
    return QString::number(count) + QStringLiteral(" kivo") + (count == 1 ? QString() : QStringLiteral("s"))
        + QStringLiteral(" \u00B7 ") + folder;
}

} // namespace Surfaces::LibraryText
