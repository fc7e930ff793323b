#include "suite/BeaconState.h"

#include "recording/values/BeaconWire.h"

namespace suite
{

QString BeaconState::wirePayload() const
{
    if (const auto* r = std::get_if<Rolling>(&value))
        return BeaconWire::text({ BeaconWire::Kind::rolling, r->anchor });
    if (const auto* p = std::get_if<Paused>(&value))
        return BeaconWire::text({ BeaconWire::Kind::paused, p->elapsed });
    return BeaconWire::text({});
}

BeaconState BeaconState::parse(const QString& payload)
{
    const BeaconWire::Reading reading = BeaconWire::read(payload);
    switch (reading.kind) {
    case BeaconWire::Kind::rolling:
        return rolling(reading.seconds);
    case BeaconWire::Kind::paused:
        return paused(reading.seconds);
    case BeaconWire::Kind::idle:
        break;
    }
    return idle();
}

bool BeaconState::shouldPost(const QString& payload, const QString& last)
{
    return BeaconWire::worthPosting(payload, last);
}

} // namespace suite
