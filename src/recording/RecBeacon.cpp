#include "recording/RecBeacon.h"

#include "platform/bus/DistributedCenter.h"
#include "platform/log/Log.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

namespace
{

const QString rollingPrefix = QStringLiteral("rolling ");

QString whole(double seconds)
{
    return QString::number(static_cast<qint64>(std::trunc(seconds)));
}

// A finite number written in plain decimal, read the same in every locale.
std::optional<double> number(const QString& text)
{
    // toDouble would let surrounding spaces through; the wire has none.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace())
        return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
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

RecBeacon& RecBeacon::shared()
{
    static platform::bus::DistributedCenter sessionCenter;
    static RecBeacon beacon(sessionCenter);
    return beacon;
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
    const qsizetype space = beacon.indexOf(QLatin1Char(' '));
    if (space < 0)
        return Idle {};
    const QString word = beacon.left(space);
    const std::optional<double> value = number(beacon.mid(space + 1));
    constexpr double limit = 1e12;
    if (word == QLatin1String("rolling") && value && std::abs(*value) <= limit)
        return Rolling { *value };
    if (word == QLatin1String("paused") && value && *value >= 0 && *value <= limit)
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
