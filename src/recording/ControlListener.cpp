#include "recording/ControlListener.h"

#include "platform/bus/DistributedCenter.h"
#include "platform/log/Log.h"

#include <QCoreApplication>
#include <QTimer>

#include <unistd.h>

namespace ControlListener
{

namespace
{
bool started = false;
}

void perform(const QString& verb, Target& target)
{
    if (verb == QLatin1String("cut")) {
        if (target.isStarting())
            target.cancelStart();
        else if (target.isRolling())
            target.finishRolling();
    } else if (verb == QLatin1String("pause")) {
        target.togglePause();
    } else if (verb == QLatin1String("mark")) {
        target.mark();
    } else if (verb == QLatin1String("retake")) {
        if (target.isRolling())
            target.retake();
    }
}

void start(Target& target, platform::bus::DistributedCenter& center)
{
    start(target, center, getuid());
}

void start(Target& target, platform::bus::DistributedCenter& center, uid_t user)
{
    if (started)
        return;
    started = true;
    listen(target, center, user, QCoreApplication::instance());
}

void listen(Target& target, platform::bus::DistributedCenter& center, uid_t user, QObject* context)
{
    const auto observed = center.observe(name, context, [&target, &center, user, context](const QDBusMessage& m) {
        const QList<QVariant> args = m.arguments();
        if (args.isEmpty() || args.first().metaType().id() != QMetaType::QString)
            return;
        // A one-shot sender (dbus-send, gdbus emit) has often left the bus before it can
        // be asked about. The session bus admits only its user's own processes, so a
        // sender that is gone was one of them; one still there must be `user`.
        using Unknown = platform::bus::DistributedCenter::SenderUnknown;
        const auto sender = center.senderUser(m.service());
        if (sender ? *sender != user : sender.error() != Unknown::gone)
            return;
        const QString verb = args.first().toString();
        QTimer::singleShot(0, context, [verb, &target] { perform(verb, target); });
    });
    if (!observed)
        platform::log::write(QStringLiteral("Kivo: ") + observed.error());
}

} // namespace ControlListener
