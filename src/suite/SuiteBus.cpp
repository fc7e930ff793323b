#include "suite/SuiteBus.h"

#include "platform/bus/DistributedCenter.h"
#include "platform/log/Log.h"

#include <QDBusMessage>
#include <QPointer>
#include <QThread>

#include <unistd.h>

namespace suite
{

SuiteBusObservation::SuiteBusObservation(std::function<void()> remove)
    : remove(std::move(remove))
{
}

SuiteBusObservation::~SuiteBusObservation()
{
    cancel();
}

SuiteBusObservation::SuiteBusObservation(SuiteBusObservation&& other) noexcept
    : remove(std::exchange(other.remove, {}))
{
}

SuiteBusObservation& SuiteBusObservation::operator=(SuiteBusObservation&& other) noexcept
{
    if (this != &other) {
        cancel();
        remove = std::exchange(other.remove, {});
    }
    return *this;
}

void SuiteBusObservation::cancel()
{
    if (!remove)
        return;
    const auto r = std::exchange(remove, {});
    r();
}

namespace SuiteBus
{

namespace
{

void post(platform::bus::DistributedCenter& center, const QString& name, const QString& object)
{
    if (const auto posted = center.post(name, object); !posted)
        platform::log::write(QStringLiteral("Kivo: ") + posted.error());
}

std::optional<QString> textObject(const QDBusMessage& m)
{
    const QList<QVariant> args = m.arguments();
    if (args.isEmpty() || args.first().metaType().id() != QMetaType::QString)
        return std::nullopt;
    return args.first().toString();
}

// The observer lives in an object of its own on the queue's thread; removing the
// observation deletes that object, which ends the bus connection's match.
SuiteBusObservation observe(platform::bus::DistributedCenter& center, const QString& name, QObject* queue,
    std::function<void(const QDBusMessage&)> observer)
{
    auto* context = new QObject;
    if (const auto observed = center.observe(name, context, std::move(observer)); !observed) {
        platform::log::write(QStringLiteral("Kivo: ") + observed.error());
        delete context;
        return {};
    }
    if (queue && queue->thread() != context->thread())
        context->moveToThread(queue->thread());
    QPointer<QObject> guard(context);
    return SuiteBusObservation([guard] {
        if (!guard)
            return;
        if (guard->thread() == QThread::currentThread())
            delete guard.data();
        else
            guard->deleteLater();
    });
}

} // namespace

bool isLocalAddress(const QString& address)
{
    const QStringList entries = address.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& entry : entries)
        if (!entry.startsWith(QLatin1String("unix:")))
            return false;
    return true;
}

platform::bus::DistributedCenter& center()
{
    static platform::bus::DistributedCenter session = [] {
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        if (isLocalAddress(address))
            return platform::bus::DistributedCenter(QDBusConnection::sessionBus());
        platform::log::write(QStringLiteral("Kivo: the session bus is not a local socket; the suite bus stays off"));
        return platform::bus::DistributedCenter(QDBusConnection(QStringLiteral("kivo-suite-bus-off")));
    }();
    return session;
}

void postBeacon(const BeaconState& state, SuiteApp from, platform::bus::DistributedCenter& center)
{
    post(center, beaconName(from), state.wirePayload());
}

void sendControl(ControlVerb verb, SuiteApp to, platform::bus::DistributedCenter& center)
{
    post(center, controlName(to), rawValue(verb));
}

void postFiled(const QString& text, SuiteApp from, platform::bus::DistributedCenter& center)
{
    post(center, filedName(from), text);
}

SuiteBusObservation observeBeacon(SuiteApp app, QObject* queue, std::function<void(const BeaconState&)> handler,
    platform::bus::DistributedCenter& center)
{
    return observe(center, beaconName(app), queue, [handler = std::move(handler)](const QDBusMessage& m) {
        if (const auto text = textObject(m))
            handler(BeaconState::parse(*text));
    });
}

SuiteBusObservation observeControl(
    SuiteApp app, QObject* queue, std::function<void(ControlVerb)> handler, platform::bus::DistributedCenter& center)
{
    return observeControl(app, queue, std::move(handler), center, getuid());
}

SuiteBusObservation observeControl(SuiteApp app, QObject* queue, std::function<void(ControlVerb)> handler,
    platform::bus::DistributedCenter& center, uid_t user)
{
    return observe(
        center, controlName(app), queue, [handler = std::move(handler), &center, user](const QDBusMessage& m) {
            const auto text = textObject(m);
            if (!text)
                return;
            const auto verb = controlVerb(*text);
            if (!verb)
                return;
            using Unknown = platform::bus::DistributedCenter::SenderUnknown;
            const auto sender = center.senderUser(m.service());
            if (sender ? *sender != user : sender.error() != Unknown::gone)
                return;
            handler(*verb);
        });
}

SuiteBusObservation observeFiled(
    SuiteApp app, QObject* queue, std::function<void(const QString&)> handler, platform::bus::DistributedCenter& center)
{
    return observe(center, filedName(app), queue,
        [handler = std::move(handler)](const QDBusMessage& m) { handler(textObject(m).value_or(QString())); });
}

} // namespace SuiteBus

} // namespace suite
