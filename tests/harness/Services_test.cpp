// kivo-test-needs: display dbus pulse
#include "support/TestSupport.h"

#include <QDir>
#include <QStandardPaths>

#include <cstdio>

using kivo::test::runProgram;

TEST(Harness, GivesAPrivateDisplayWithTheExtensionsCaptureNeeds)
{
    KIVO_REQUIRE_DISPLAY();
    QByteArray out;
    ASSERT_EQ(runProgram("xdotool", { "getdisplaygeometry" }, &out), 0);
    EXPECT_EQ(out.trimmed(), "1920 1080");
    // xdotool drives the pointer through XTest.
    ASSERT_EQ(runProgram("xdotool", { "mousemove", "100", "200" }), 0);
    ASSERT_EQ(runProgram("xdotool", { "getmouselocation", "--shell" }, &out), 0);
    EXPECT_TRUE(out.contains("X=100") && out.contains("Y=200")) << out.toStdString();
    ASSERT_EQ(runProgram("xdpyinfo", { "-queryExtensions" }, &out), 0);
    for (const char* extension : { "RANDR", "Composite", "XTEST", "XInputExtension", "MIT-SHM" })
        EXPECT_TRUE(out.contains(extension)) << extension;
}

TEST(Harness, GivesAPrivateSessionBus)
{
    KIVO_REQUIRE_SESSION_BUS();
    EXPECT_TRUE(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").startsWith("unix:path=/tmp/kivo-test."));
    EXPECT_EQ(runProgram("dbus-send",
                  { "--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                      "org.freedesktop.DBus.ListNames" }),
        0);
}

TEST(Harness, GivesASoundServerWithANullSinkAndASineSource)
{
    KIVO_REQUIRE_SOUND_SERVER();
    QByteArray out;
    ASSERT_EQ(runProgram("pactl", { "list", "short", "sources" }, &out), 0);
    EXPECT_TRUE(out.contains("nullsink.monitor")) << out.toStdString();
    EXPECT_TRUE(out.contains("sine")) << out.toStdString();
}

TEST(Harness, GivesAFreshHomeWithItsOwnFolders)
{
    const QString root = qEnvironmentVariable("KIVO_TEST_ROOT");
    ASSERT_FALSE(root.isEmpty());
    EXPECT_TRUE(QDir::homePath().startsWith(root));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).startsWith(root));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(root));
    EXPECT_TRUE(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation).startsWith(root));
    EXPECT_TRUE(QDir(QDir::homePath()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).contains("Videos"));
}

TEST(Harness, RunsEveryTestUnderACommaDecimalLocale)
{
    // The application object has taken the locale from the environment, as Kivo does.
    EXPECT_EQ(qEnvironmentVariable("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    char text[16] = {};
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2,5");
}
