#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <expected>
#include <functional>
#include <optional>

namespace platform::bus
{

// Where a notification "a.b.c" travels: the signal "c" of interface "a.b" on path "/a/b".
struct Address {
    QString path;
    QString interface;
    QString member;
    bool operator==(const Address&) const = default;
};

// Refuses a name with fewer than three parts or a part that is not a D-Bus name
// (empty, starting with a digit, or holding anything but letters, digits and "_").
std::expected<Address, QString> address(const QString& name);

// Notifications that reach every process of the session, this one included. Each
// carries (object: string, userInfo: a{sv}).
class DistributedCenter
{
public:
    explicit DistributedCenter(QDBusConnection connection = QDBusConnection::sessionBus());

    std::expected<void, QString> post(const QString& name, const QString& object, const QVariantMap& userInfo = {});

    // Calls `observer` on the context's thread with every signal of that name, from any
    // sender and whatever its arguments; ends when `context` is destroyed.
    std::expected<void, QString> observe(
        const QString& name, QObject* context, std::function<void(const QDBusMessage&)> observer);

    // Why the bus daemon named no user for a sender.
    enum class SenderUnknown {
        gone = 1, // the name has no owner: the sender has left the bus
        unanswered, // no name, no bus, or any other error
    };
    // The user id the bus daemon vouches for behind a sender's unique name.
    std::expected<uint, SenderUnknown> senderUser(const QString& sender) const;

    QDBusConnection connection() const { return connection_; }

private:
    QDBusConnection connection_;
};

} // namespace platform::bus
