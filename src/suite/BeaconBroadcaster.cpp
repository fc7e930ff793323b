#include "suite/BeaconBroadcaster.h"

#include "platform/bus/DistributedCenter.h"
#include "suite/SuiteBus.h"

namespace suite
{

BeaconBroadcaster::BeaconBroadcaster(SuiteApp app, std::function<void(const QString&)> post)
    : app_(app)
    , post(std::move(post))
{
    if (!this->post)
        this->post = [name = beaconName(app)](const QString& payload) { (void)SuiteBus::center().post(name, payload); };
}

void BeaconBroadcaster::broadcast(const BeaconState& state)
{
    const QString payload = state.wirePayload();
    {
        std::lock_guard guard(lock);
        if (!BeaconState::shouldPost(payload, lastPayload_))
            return;
        lastPayload_ = payload;
    }
    post(payload);
}

QString BeaconBroadcaster::lastPayload() const
{
    std::lock_guard guard(lock);
    return lastPayload_;
}

} // namespace suite
