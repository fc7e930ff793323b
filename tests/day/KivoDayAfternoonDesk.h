#pragma once
// The afternoon's desk: what a person sees and does on the test display, read through the
// accessibility bus (AT-SPI) and done through the X server (xdotool).

#include "support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace kivo::day
{

// One object on the accessibility bus: its owner's bus name and its path.
struct AtspiRef {
    QString service;
    QDBusObjectPath path;
};

inline QDBusArgument& operator<<(QDBusArgument& argument, const AtspiRef& ref)
{
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

inline const QDBusArgument& operator>>(const QDBusArgument& argument, AtspiRef& ref)
{
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

} // namespace kivo::day

Q_DECLARE_METATYPE(kivo::day::AtspiRef)
Q_DECLARE_METATYPE(QList<kivo::day::AtspiRef>)

namespace kivo::day
{

// What the accessibility bus says of one element.
struct Element {
    AtspiRef ref;
    QString name;
    QString role;
    QRect extents; // on the screen
    bool showing = false;
    bool enabled = false;
    int depth = 0;

    QPoint centre() const { return extents.center(); }
};

// The roles' numbers as AT-SPI's Role enum has them, for the ones this program asks for.
inline QString roleName(uint role)
{
    switch (role) {
    case 11: return QStringLiteral("dialog");
    case 16: return QStringLiteral("filler");
    case 22: return QStringLiteral("frame");
    case 27: return QStringLiteral("label");
    case 29: return QStringLiteral("list");
    case 30: return QStringLiteral("list item");
    case 33: return QStringLiteral("menu item");
    case 39: return QStringLiteral("panel");
    case 41: return QStringLiteral("pane");
    case 43: return QStringLiteral("push button");
    case 44: return QStringLiteral("radio button");
    case 51: return QStringLiteral("slider");
    case 62: return QStringLiteral("toggle button");
    case 69: return QStringLiteral("window");
    case 75: return QStringLiteral("application");
    case 79: return QStringLiteral("entry");
    case 88: return QStringLiteral("page tab");
    default: return QStringLiteral("role %1").arg(role);
    }
}

// The accessibility bus of the session, and Kivo's tree on it.
class Accessibility
{
public:
    bool connect()
    {
        qDBusRegisterMetaType<AtspiRef>();
        qDBusRegisterMetaType<QList<AtspiRef>>();
        QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
            QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
        const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
        if (!address.isValid() || address.value().isEmpty())
            return false;
        bus_ = QDBusConnection::connectToBus(address.value(), QStringLiteral("kivo-day-a11y"));
        return bus_.isConnected();
    }

    // The applications on the bus whose name is `name`.
    std::optional<AtspiRef> application(const QString& name) const
    {
        for (const AtspiRef& app : children({ QStringLiteral("org.a11y.atspi.Registry"),
                 QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root")) }))
            if (this->name(app) == name)
                return app;
        return std::nullopt;
    }

    QList<AtspiRef> children(const AtspiRef& of) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            of.service, of.path.path(), QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        const QDBusMessage reply = bus_.call(call, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        QList<AtspiRef> out;
        reply.arguments().first().value<QDBusArgument>() >> out;
        return out;
    }

    QString name(const AtspiRef& of) const { return property(of, QStringLiteral("Name")).toString(); }

    Element element(const AtspiRef& of, int depth = 0) const
    {
        Element out;
        out.ref = of;
        out.depth = depth;
        out.name = name(of);
        const QDBusMessage role = call(of, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
        if (!role.arguments().isEmpty())
            out.role = roleName(role.arguments().first().toUInt());
        const QDBusMessage state = call(of, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetState"));
        if (!state.arguments().isEmpty()) {
            QList<uint> bits;
            state.arguments().first().value<QDBusArgument>() >> bits;
            if (!bits.isEmpty()) {
                out.enabled = bits[0] & (1u << 8);
                out.showing = bits[0] & (1u << 25);
            }
        }
        const QDBusMessage extents = call(
            of, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), { QVariant::fromValue(0u) });
        if (!extents.arguments().isEmpty()) {
            const QDBusArgument box = extents.arguments().first().value<QDBusArgument>();
            int x = 0, y = 0, w = 0, h = 0;
            box.beginStructure();
            box >> x >> y >> w >> h;
            box.endStructure();
            out.extents = QRect(x, y, w, h);
        }
        return out;
    }

    // Every element under `root`, depth first; a branch that is not showing is left out.
    std::vector<Element> walk(const AtspiRef& root, int depth = 0, int limit = 4000) const
    {
        std::vector<Element> out;
        walkInto(root, depth, limit, out);
        return out;
    }

    QString dump(const std::vector<Element>& elements) const
    {
        QString out;
        for (const Element& e : elements)
            out += QString(e.depth * 2, QLatin1Char(' '))
                + QStringLiteral("%1 \"%2\" %3,%4 %5x%6%7%8\n")
                      .arg(e.role, e.name)
                      .arg(e.extents.x())
                      .arg(e.extents.y())
                      .arg(e.extents.width())
                      .arg(e.extents.height())
                      .arg(e.showing ? QString() : QStringLiteral(" hidden"))
                      .arg(e.enabled ? QString() : QStringLiteral(" disabled"));
        return out;
    }

    bool doAction(const AtspiRef& of, int index = 0) const
    {
        const QDBusMessage reply
            = call(of, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), { QVariant(index) });
        return !reply.arguments().isEmpty() && reply.arguments().first().toBool();
    }

private:
    void walkInto(const AtspiRef& of, int depth, int& limit, std::vector<Element>& out) const
    {
        if (--limit < 0)
            return;
        Element e = element(of, depth);
        const bool showing = e.showing || depth <= 1;
        out.push_back(std::move(e));
        if (!showing)
            return;
        for (const AtspiRef& child : children(of))
            walkInto(child, depth + 1, limit, out);
    }

    QDBusMessage call(const AtspiRef& of, const QString& interface, const QString& method,
        const QVariantList& arguments = {}) const
    {
        QDBusMessage message = QDBusMessage::createMethodCall(of.service, of.path.path(), interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 5000);
    }

    QVariant property(const AtspiRef& of, const QString& name) const
    {
        const QDBusMessage reply = call(of, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
            { QStringLiteral("org.a11y.atspi.Accessible"), name });
        if (reply.arguments().isEmpty())
            return {};
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    QDBusConnection bus_ { QStringLiteral("none") };
};

// Real input through the X server, as a person's hand.
inline bool xdo(const QStringList& args) { return kivo::test::runProgram(QStringLiteral("xdotool"), args) == 0; }

inline bool clickAt(QPoint at, int button = 1, int times = 1)
{
    return xdo({ "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click", "--repeat",
        QString::number(times), "--delay", "120", QString::number(button) });
}

// A drag of the left button from `from` to `to` in small steps, as a hand moves.
inline bool dragFrom(QPoint from, QPoint to)
{
    if (!xdo({ "mousemove", "--sync", QString::number(from.x()), QString::number(from.y()), "mousedown", "1" }))
        return false;
    const int steps = 12;
    for (int i = 1; i <= steps; ++i) {
        const QPoint at = from + (to - from) * i / steps;
        xdo({ "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) });
    }
    return xdo({ "mouseup", "1" });
}

inline bool keys(const QString& chord) { return xdo({ "key", "--clearmodifiers", chord }); }

} // namespace kivo::day
