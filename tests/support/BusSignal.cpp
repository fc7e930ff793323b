// A sibling app that is still running: sends one "app.kivo.control" signal from a bus
// connection of its own, prints its unique name once the signal has left, and stays on
// the bus until its standard input closes.
// Usage: kivo-bus-signal <verb>   (the bus is $DBUS_SESSION_BUS_ADDRESS)

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: kivo-bus-signal <verb>\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "kivo-bus-signal: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/app/kivo"), QStringLiteral("app.kivo"),
        QStringLiteral("control"));
    signal << QString::fromLocal8Bit(argv[1]) << QVariantMap {};
    if (!bus.send(signal))
        return 1;
    // A round trip to the daemon after the signal: once it is answered, the signal is on
    // its way to every listener.
    (void)bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
    std::printf("%s\n", qPrintable(bus.baseService()));
    std::fflush(stdout);
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}
