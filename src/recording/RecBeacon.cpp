#include "recording/RecBeacon.h"

#include "platform/bus/DistributedCenter.h"
#include "platform/log/Log.h"
#include "recording/values/BeaconWire.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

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
    using BeaconWire::Kind;
    if (!rolling)
        return BeaconWire::text({});
    if (paused)
        return BeaconWire::text({ Kind::paused, elapsed });
    return BeaconWire::text({ Kind::rolling, now - elapsed });
}

RecBeacon::Reading RecBeacon::read(const QString& beacon)
{
    const BeaconWire::Reading reading = BeaconWire::read(beacon);
    switch (reading.kind) {
    case BeaconWire::Kind::rolling:
        return Rolling { reading.seconds };
    case BeaconWire::Kind::paused:
        return Paused { reading.seconds };
    case BeaconWire::Kind::idle:
        break;
    }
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
    if (!BeaconWire::worthPosting(p, last))
        return;
    last = p;
    if (const auto posted = center.post(name, p); !posted)
        platform::log::write(QStringLiteral("Kivo: ") + posted.error());
}
