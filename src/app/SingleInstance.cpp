#include "app/SingleInstance.h"

#include <QDBusMessage>

namespace SingleInstance
{

Reopener::Reopener(std::function<void()> reopen, QObject* parent)
    : QObject(parent)
    , reopen_(std::move(reopen))
{
}

void Reopener::Reopen()
{
    if (reopen_)
        reopen_();
}

bool exportReopen(QDBusConnection bus, Reopener& reopener)
{
    return bus.registerObject(QString::fromLatin1(kPath), &reopener, QDBusConnection::ExportScriptableSlots);
}

bool askRunningToReopen(QDBusConnection bus, const QString& name, QString* error)
{
    const QDBusMessage call = QDBusMessage::createMethodCall(
        name, QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("Reopen"));
    // A running Kivo busy finishing a recording may take a moment to answer.
    const QDBusMessage reply = bus.call(call, QDBus::Block, 10000);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return true;
    if (error)
        *error = reply.errorMessage();
    return false;
}

} // namespace SingleInstance
