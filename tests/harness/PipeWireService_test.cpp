// kivo-test-needs: pipewire
#include "support/TestSupport.h"

#include <QFileInfo>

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
