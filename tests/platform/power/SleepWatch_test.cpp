// kivo-test-needs: dbus
#include "platform/power/SleepWatch.h"

#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>

using platform::power::SleepWatch;

namespace
{

void announce(QDBusConnection& from, bool start)
{
    QDBusMessage signal
        = QDBusMessage::createSignal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
    signal << start;
    ASSERT_TRUE(from.send(signal));
}

} // namespace

// The private session bus stands in for the system bus; a connection that owns
// logind's name stands in for logind.
TEST(SleepWatch, HearsLogindAndNoOneElse)
{
    KIVO_REQUIRE_SESSION_BUS();
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
    QDBusConnection logind = QDBusConnection::connectToBus(QString::fromUtf8(address), "logind");
    QDBusConnection stranger = QDBusConnection::connectToBus(QString::fromUtf8(address), "stranger");
    ASSERT_TRUE(logind.isConnected() && stranger.isConnected());
    ASSERT_TRUE(logind.registerService("org.freedesktop.login1"));

    int sleeps = 0;
    SleepWatch watch([&] { ++sleeps; });
    ASSERT_TRUE(watch.isWatching());

    announce(stranger, true); // the same signal from another peer
    announce(logind, false); // waking up
    announce(logind, true);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return sleeps > 0; }, 3000));
    kivo::test::waitUntil([] { return false; }, 300);
    EXPECT_EQ(sleeps, 1);
}
