#pragma once

#include "suite/BeaconState.h"
#include "suite/SuiteApp.h"

#include <QString>

#include <functional>
#include <mutex>

namespace suite
{

// Posts an app's beacon only when it changed (BeaconState::shouldPost). Safe from any
// thread; two broadcasts at once may post in either order.
class BeaconBroadcaster
{
public:
    // Without `post`, the payload goes out on the suite bus under the app's beacon name.
    explicit BeaconBroadcaster(SuiteApp app, std::function<void(const QString&)> post = {});

    void broadcast(const BeaconState& state);
    SuiteApp app() const { return app_; }
    QString lastPayload() const;

private:
    SuiteApp app_;
    QString lastPayload_;
    std::function<void(const QString&)> post;
    mutable std::mutex lock;
};

} // namespace suite
