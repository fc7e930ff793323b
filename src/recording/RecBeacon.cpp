#include "recording/RecBeacon.h"

#include "platform/bus/DistributedCenter.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QStringList>
#include <QTimer>

#include <cctype>
#include <cmath>
#include <cstdlib>

#include <locale.h>

namespace
{

const QString rollingPrefix = QStringLiteral("rolling ");

QString whole(double seconds)
{
    return QString::number(static_cast<qint64>(std::trunc(seconds)));
}

// The whole piece as the C library reads a number in the POSIX locale, whatever the
// process's locale: nothing left over, no white space in front, and finite.
std::optional<double> number(const QString& piece)
{
    const QByteArray text = piece.toUtf8();
    if (text.isEmpty() || text.contains('\0') || std::isspace(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    const double value = strtod_l(text.constData(), &end, posix);
    if (end != text.constData() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

RecBeacon::RecBeacon(platform::bus::DistributedCenter& center, std::function<double()> now, QObject* parent)
    : QObject(parent)
    , center(center)
    , now(std::move(now))
{
    if (!this->now)
        this->now = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
}

QString RecBeacon::payload(bool rolling, bool paused, double elapsed, double now)
{
    if (!rolling)
        return QStringLiteral("idle");
    if (paused)
        return QStringLiteral("paused ") + whole(elapsed);
    return rollingPrefix + whole(now - elapsed);
}

RecBeacon::Reading RecBeacon::read(const QString& beacon)
{
    // The suite's one reading rule: pieces split at runs of spaces, spaces at either end
    // ignored, exactly two pieces. Writers always put one space.
    const QStringList pieces = beacon.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (pieces.size() != 2)
        return Idle {};
    const std::optional<double> value = number(pieces[1]);
    constexpr double limit = 1e12;
    if (pieces[0] == QLatin1String("rolling") && value && std::abs(*value) <= limit)
        return Rolling { *value };
    if (pieces[0] == QLatin1String("paused") && value && *value >= 0 && *value <= limit)
        return Paused { *value };
    return Idle {};
}

void RecBeacon::startFollowingState(Source& s)
{
    source = &s;
    follow();
}

void RecBeacon::stateChanged()
{
    QTimer::singleShot(0, this, &RecBeacon::follow);
}

void RecBeacon::follow()
{
    if (!source)
        return;
    post(payload(source->isRolling(), source->isPaused(), source->elapsed(), now()));
}

void RecBeacon::post(const QString& p)
{
    if (p == last)
        return;
    // The anchor comes from a clock read against a ticking elapsed time, so it wobbles by
    // a second; only a real shift (after a pause) is worth telling.
    if (p.startsWith(rollingPrefix) && last.startsWith(rollingPrefix)) {
        const auto now = number(p.mid(rollingPrefix.size()));
        const auto before = number(last.mid(rollingPrefix.size()));
        if (now && before && std::abs(*now - *before) <= 1)
            return;
    }
    last = p;
    if (const auto posted = center.post(name, p); !posted)
        platform::log::write(QStringLiteral("Kivo: ") + posted.error());
}
