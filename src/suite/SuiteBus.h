#pragma once

#include "suite/BeaconState.h"
#include "suite/SuiteApp.h"

#include <QObject>
#include <QString>

#include <functional>

#include <sys/types.h>

namespace platform::bus
{
class DistributedCenter;
}

namespace suite
{

// One observer of the suite bus. Cancelling, or dropping it, ends the observation;
// a second cancel does nothing.
class SuiteBusObservation
{
public:
    SuiteBusObservation() = default;
    explicit SuiteBusObservation(std::function<void()> remove);
    ~SuiteBusObservation();
    SuiteBusObservation(SuiteBusObservation&& other) noexcept;
    SuiteBusObservation& operator=(SuiteBusObservation&& other) noexcept;
    SuiteBusObservation(const SuiteBusObservation&) = delete;
    SuiteBusObservation& operator=(const SuiteBusObservation&) = delete;

    void cancel();
    bool isObserving() const { return bool(remove); }

private:
    std::function<void()> remove;
};

// The notifications the suite's apps send each other: beacons, control verbs and
// "filed" notes, each a notification whose object is one text, on the user's session
// bus. Main thread unless said otherwise; handlers run on the thread of `queue`.
namespace SuiteBus
{

// The session bus's center. The suite bus stays on this user's own machine: when the
// session bus address names anything but a local socket (a TCP address), the center is
// left unconnected, so nothing is posted and nothing heard.
platform::bus::DistributedCenter& center();
// A bus address made only of "unix:" entries (an empty one means the desktop's default
// socket).
bool isLocalAddress(const QString& address);

void postBeacon(const BeaconState& state, SuiteApp from, platform::bus::DistributedCenter& center = SuiteBus::center());
// Posted whether or not the app obeys the verb; receivers ignore what they do not obey.
void sendControl(ControlVerb verb, SuiteApp to, platform::bus::DistributedCenter& center = SuiteBus::center());
void postFiled(const QString& text, SuiteApp from, platform::bus::DistributedCenter& center = SuiteBus::center());

// Every beacon of `app` whose object is a text, read by BeaconState::parse.
[[nodiscard]] SuiteBusObservation observeBeacon(SuiteApp app, QObject* queue,
    std::function<void(const BeaconState&)> handler, platform::bus::DistributedCenter& center = SuiteBus::center());

// Every known verb sent to `app`, from a sender the bus daemon vouches runs as `user`
// (by default this process's user), or from one that has already left the bus (the
// session bus admits only its user's processes; a one-shot sender such as dbus-send is
// often gone before it can be asked about). A connected sender of another user is
// refused: it could otherwise discard a rolling recording.
[[nodiscard]] SuiteBusObservation observeControl(SuiteApp app, QObject* queue, std::function<void(ControlVerb)> handler,
    platform::bus::DistributedCenter& center = SuiteBus::center());
[[nodiscard]] SuiteBusObservation observeControl(SuiteApp app, QObject* queue, std::function<void(ControlVerb)> handler,
    platform::bus::DistributedCenter& center, uid_t user);

// Every "filed" note of `app`; the empty text when it carries none.
[[nodiscard]] SuiteBusObservation observeFiled(SuiteApp app, QObject* queue,
    std::function<void(const QString&)> handler, platform::bus::DistributedCenter& center = SuiteBus::center());

} // namespace SuiteBus

} // namespace suite
