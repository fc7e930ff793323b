// kivo-test-needs: pipewire
#include "support/TestSupport.h"

#include <QFileInfo>

#include <unistd.h>

using kivo::test::runProgram;

// PipeWire with WirePlumber in the test's own runtime folder and on its own bus, ready
// when the test starts: the session manager has joined, so streams get linked.
TEST(Harness, GivesAPrivatePipeWireWithItsSessionManager)
{
    const QString root = qEnvironmentVariable("KIVO_TEST_ROOT");
    ASSERT_FALSE(root.isEmpty());
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    EXPECT_TRUE(runtime.startsWith(root)) << runtime.toStdString();
    EXPECT_TRUE(QFileInfo(runtime + QStringLiteral("/pipewire-0")).exists());
    EXPECT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").startsWith(QStringLiteral("unix:path=") + root));
    QByteArray out;
    ASSERT_EQ(runProgram(QStringLiteral("pw-cli"), { QStringLiteral("ls"), QStringLiteral("Client") }, &out), 0);
    EXPECT_TRUE(out.contains("WirePlumber")) << out.toStdString();
}

// Where no systemd-logind runs (a container), the harness's PipeWire comes up the same:
// the harness is run again in a mount namespace whose /run/systemd is empty, as a
// container's is, and its session manager must still join. In a root that has no
// /run/systemd at all (a chroot, where a private mount namespace cannot be made of a
// root that is no mount) it is run as it is.
TEST(Harness, GivesPipeWireWithItsSessionManagerWithoutLogind)
{
    const QString harness = qEnvironmentVariable("KIVO_SOURCE_DIR") + QStringLiteral("/tests/support/kivo-test-env");
    ASSERT_TRUE(QFileInfo(harness).isExecutable()) << harness.toStdString();
    if (!QFileInfo::exists(QStringLiteral("/run/systemd"))) {
        QByteArray out;
        EXPECT_EQ(runProgram(harness,
                      { QStringLiteral("--pipewire"), QStringLiteral("--"), QStringLiteral("pw-cli"),
                          QStringLiteral("ls"), QStringLiteral("Client") },
                      &out),
            0);
        EXPECT_TRUE(out.contains("WirePlumber")) << out.toStdString();
        return;
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "hiding logind in a mount namespace of its own needs root";
    const QString script
        = QStringLiteral("if [ -d /run/systemd ]; then mount -t tmpfs none /run/systemd || exit 90; fi; "
                         "exec \"$0\" --pipewire -- pw-cli ls Client");
    QByteArray out;
    const int status = runProgram(QStringLiteral("unshare"),
        { QStringLiteral("--mount"), QStringLiteral("--propagation"), QStringLiteral("private"), QStringLiteral("sh"),
            QStringLiteral("-c"), script, harness },
        &out);
    ASSERT_NE(status, 90) << "/run/systemd could not be hidden";
    EXPECT_EQ(status, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("WirePlumber")) << out.toStdString();
}
