#include "platform/bus/DistributedCenter.h"

#include <QDBusConnectionInterface>
#include <QRegularExpression>

namespace platform::bus
{

namespace
{

class Relay : public QObject
{
    Q_OBJECT
public:
    Relay(std::function<void(const QDBusMessage&)> observer, QObject* parent)
        : QObject(parent)
        , observer(std::move(observer))
    {
    }
public slots:
    void deliver(const QDBusMessage& message) { observer(message); }

private:
    std::function<void(const QDBusMessage&)> observer;
};

} // namespace

std::expected<Address, QString> address(const QString& name)
{
    static const QRegularExpression part(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() < 3)
        return std::unexpected(QStringLiteral("A notification name needs at least three parts: ") + name);
    for (const QString& p : parts) {
        if (!part.match(p).hasMatch())
            return std::unexpected(QStringLiteral("Not a valid notification name: ") + name);
    }
    const QStringList head = parts.mid(0, parts.size() - 1);
    return Address { QLatin1Char('/') + head.join(QLatin1Char('/')), head.join(QLatin1Char('.')), parts.last() };
}

DistributedCenter::DistributedCenter(QDBusConnection connection)
    : connection_(std::move(connection))
{
}

std::expected<void, QString> DistributedCenter::post(
    const QString& name, const QString& object, const QVariantMap& userInfo)
{
    const auto a = address(name);
    if (!a)
        return std::unexpected(a.error());
    QDBusMessage signal = QDBusMessage::createSignal(a->path, a->interface, a->member);
    signal << object << userInfo;
    if (!connection_.send(signal))
        return std::unexpected(
            QStringLiteral("Could not post ") + name + QStringLiteral(": ") + connection_.lastError().message());
    return {};
}

std::expected<void, QString> DistributedCenter::observe(
    const QString& name, QObject* context, std::function<void(const QDBusMessage&)> observer)
{
    const auto a = address(name);
    if (!a)
        return std::unexpected(a.error());
    auto* relay = new Relay(std::move(observer), context);
    if (!connection_.connect(QString(), a->path, a->interface, a->member, relay, SLOT(deliver(QDBusMessage)))) {
        delete relay;
        return std::unexpected(
            QStringLiteral("Could not observe ") + name + QStringLiteral(": ") + connection_.lastError().message());
    }
    return {};
}

std::expected<uint, DistributedCenter::SenderUnknown> DistributedCenter::senderUser(const QString& sender) const
{
    if (sender.isEmpty() || !connection_.interface())
        return std::unexpected(SenderUnknown::unanswered);
    const QDBusReply<uint> reply = connection_.interface()->serviceUid(sender);
    if (reply.isValid())
        return reply.value();
    return std::unexpected(reply.error().name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")
            ? SenderUnknown::gone
            : SenderUnknown::unanswered);
}

} // namespace platform::bus

#include "DistributedCenter.moc"
