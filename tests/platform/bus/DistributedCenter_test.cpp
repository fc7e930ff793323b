// kivo-test-needs: dbus
//
// Notifications over the session bus: how names map, what reaches an observer, and who
// the bus says a sender is.

#include "platform/bus/DistributedCenter.h"

#include "support/TestSupport.h"

#include <QObject>

#include <unistd.h>

using platform::bus::Address;
using platform::bus::DistributedCenter;

TEST(DistributedCenter, NamesMapToSignalsOrAreRefused)
{
    EXPECT_EQ(platform::bus::address("app.kivo.control"), (Address { "/app/kivo", "app.kivo", "control" }));
    EXPECT_EQ(platform::bus::address("kivo.input_permissions.changed"),
        (Address { "/kivo/input_permissions", "kivo.input_permissions", "changed" }));
    EXPECT_EQ(platform::bus::address("a.b.c.d"), (Address { "/a/b/c", "a.b.c", "d" }));
    for (const char* bad : { "app.1kivo.control", "app.kivo.2", "app.kivo", "app..control", "app.kivo.con-trol",
             "app.kivo.control.", "" }) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(platform::bus::address(bad).has_value());
    }
}

TEST(DistributedCenter, ObserversGetEveryMessageOfTheirName)
{
    KIVO_REQUIRE_SESSION_BUS();
    DistributedCenter center;
    // A second connection stands for another app of the session.
    DistributedCenter other(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other")));

    QObject context;
    QList<QDBusMessage> got;
    ASSERT_TRUE(other.observe("app.kivo.recording", &context, [&](const QDBusMessage& m) { got << m; }));
    QList<QDBusMessage> own;
    ASSERT_TRUE(center.observe("app.kivo.recording", &context, [&](const QDBusMessage& m) { own << m; }));

    ASSERT_TRUE(center.post("app.kivo.recording", QStringLiteral("idle")));
    ASSERT_TRUE(center.post("app.kivo.control", QStringLiteral("not this name")));
    EXPECT_FALSE(center.post("app.1kivo.recording", QStringLiteral("idle")));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return got.size() >= 1 && own.size() >= 1; }));

    ASSERT_EQ(got.first().arguments().size(), 2);
    EXPECT_EQ(got.first().arguments()[0].toString(), QStringLiteral("idle"));
    EXPECT_EQ(got.first().service(), center.connection().baseService());

    // A raw signal with no arguments still reaches the observer.
    QByteArray out;
    ASSERT_EQ(
        kivo::test::runProgram("dbus-send", { "--session", "--type=signal", "/app/kivo", "app.kivo.recording" }), 0);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return got.size() >= 2; }));
    EXPECT_TRUE(got[1].arguments().isEmpty());
    kivo::test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(got.size(), 2);

    using Unknown = DistributedCenter::SenderUnknown;
    EXPECT_EQ(center.senderUser(other.connection().baseService()), getuid());
    // A sender that has left the bus is told apart from one the bus cannot answer for.
    EXPECT_EQ(center.senderUser(QStringLiteral(":1.9999")), std::unexpected(Unknown::gone));
    EXPECT_EQ(center.senderUser(QString()), std::unexpected(Unknown::unanswered));
}
