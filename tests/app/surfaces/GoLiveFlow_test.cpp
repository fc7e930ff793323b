// kivo-test-needs: dbus
// The "Go live" entry over the real installer (its places in a folder of the test's
// own; no systemd on the private bus, so an installed Kivo Camera is an autostart
// entry): the screen's block sentence, and which of going live, waiting for the
// installer's answer and the setup each standing leads to.

#include "app/surfaces/GoLiveFlow.h"

#include "platform/log/Log.h"
#include "support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDir>

using kivo::test::kEventCeiling;
using Surfaces::GoLiveFlow;
using Standing = CameraExtensionInstaller::Standing;
using Stale = ScreenGrant::Stale;

namespace
{

// systemd's manager that takes every call and never answers it.
class SilentSystemd : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.systemd1.Manager")

public slots:
    QDBusObjectPath LoadUnit(const QString&)
    {
        setDelayedReply(true);
        held.push_back(message());
        return {};
    }

public:
    std::vector<QDBusMessage> held;
};

class GoLiveFlowTest : public ::testing::Test
{
protected:
    GoLiveFlowTest()
        : root(kivo::test::freshFolder(QStringLiteral("flow")))
        , installer(CameraExtensionInstaller::Places { root + "/bin/kivo-camera",
              root + "/share/kivo/kivo-camera.version", root + "/config/systemd/user", root + "/config/autostart" })
    {
        environment.screenGranted = [this] { return granted; };
        environment.usableInThisProcess = [this] { return usable; };
        environment.stale = [this] { return stale; };
        environment.installer = &installer;
        environment.bundledVersion = [this] { return bundled; };
        environment.goLive = [this] { ++wentLive; };
        environment.present
            = [this](const WindowRouter::Destination& destination) { presented.push_back(destination); };
    }

    // Kivo Camera as an earlier install left it: its autostart entry.
    void installed()
    {
        QDir().mkpath(root + "/config/autostart");
        kivo::test::put(root + "/config/autostart/kivo-camera.desktop",
            "[Desktop Entry]\nType=Application\nExec=/x/kivo-camera\nX-KivoCameraVersion=1.4.0\nX-KivoCameraBuild=7\n");
    }

    void start()
    {
        GoLiveFlow::start([this] { ++setups; }, environment);
    }

    QString root;
    CameraExtensionInstaller installer;
    GoLiveFlow::Environment environment;
    bool granted = true;
    bool usable = true;
    std::optional<Stale> stale;
    std::optional<QString> bundled = QStringLiteral("1.4.0");
    int wentLive = 0;
    int setups = 0;
    std::vector<WindowRouter::Destination> presented;
};

} // namespace

TEST(GoLiveFlowValues, TheScreenBlockSentence)
{
    struct Row {
        bool granted;
        bool usable;
        std::optional<Stale> stale;
        std::optional<QString> sentence;
    };
    const std::vector<Row> rows {
        { false, false, std::nullopt, QStringLiteral("Screen Recording is not turned on for Kivo") },
        { false, false, Stale::manualSteps,
            QStringLiteral("Screen Recording is still not granted after a relaunch (manualSteps)") },
        { true, false, std::nullopt, QStringLiteral("Screen Recording is on but applies after Kivo relaunches") },
        { true, false, Stale::manualSteps, QStringLiteral("Screen Recording is on but applies after Kivo relaunches") },
        { true, true, std::nullopt, std::nullopt },
    };
    for (const Row& row : rows)
        EXPECT_EQ(GoLiveFlow::screenBlock(row.granted, row.usable, row.stale), row.sentence)
            << row.granted << row.usable;
}

TEST_F(GoLiveFlowTest, ABlockedScreenOpensTheRecordPanelAndNothingElse)
{
    usable = false;
    platform::log::Capture log;
    start();
    EXPECT_EQ(log.lines(),
        QStringList { "Kivo live: Go live cannot start: Screen Recording is on but applies after Kivo relaunches. "
                      "The record panel shows why and the fix." });
    ASSERT_EQ(presented.size(), 1u);
    EXPECT_EQ(presented[0].kind(), WindowRouter::Destination::Kind::recordPanel);
    EXPECT_EQ(presented[0].recordPanelPayload()->tip, std::nullopt);
    EXPECT_EQ(wentLive + setups, 0);
}

TEST_F(GoLiveFlowTest, ABuildWithoutTheCameraShowsTheSetupAtOnce)
{
    bundled.reset();
    start();
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(wentLive, 0);
    EXPECT_EQ(installer.activeRequest(), 0u) << "nothing is asked";
}

TEST_F(GoLiveFlowTest, AnUnknownStandingWaitsForTheAnswer)
{
    // Installed: goes live on the answer, without the setup.
    installed();
    {
        platform::log::Capture log;
        start();
        EXPECT_EQ(wentLive, 0) << "nothing before the answer";
        ASSERT_TRUE(kivo::test::waitUntil([&] { return wentLive == 1; }, kEventCeiling));
        EXPECT_EQ(setups, 0);
        EXPECT_TRUE(log.lines().filter("Kivo live:").isEmpty());
    }
    // Known to be installed now: goes live at once.
    start();
    EXPECT_EQ(wentLive, 2);
    EXPECT_EQ(setups, 0);
}

TEST_F(GoLiveFlowTest, NotInstalledShowsTheSetupWithTheStandingLogged)
{
    platform::log::Capture log;
    start();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return setups == 1; }, kEventCeiling));
    EXPECT_EQ(wentLive, 0);
    EXPECT_TRUE(log.lines().contains("Kivo live: Kivo Camera is not set up (notInstalled); showing the setup."))
        << log.lines().join('\n').toStdString();

    // Known now: the setup opens at once, with no log line.
    platform::log::Capture again;
    start();
    EXPECT_EQ(setups, 2);
    EXPECT_TRUE(again.lines().filter("Kivo live:").isEmpty());
    // A later answer for the first go reaches nothing.
    kivo::test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(setups, 2);

    // A failed add: the setup again, at once and with no log line.
    installer.install(); // this folder carries no camera program
    ASSERT_TRUE(
        kivo::test::waitUntil([&] { return installer.standing().kind() == Standing::Kind::failed; }, kEventCeiling));
    platform::log::Capture failed;
    start();
    EXPECT_EQ(setups, 3);
    EXPECT_EQ(wentLive, 0);
    EXPECT_TRUE(failed.lines().filter("Kivo live:").isEmpty());
}

TEST_F(GoLiveFlowTest, NoAnswerWithinTwoSecondsShowsTheSetup)
{
    // On a connection of its own: a call within one connection never leaves the process.
    SilentSystemd systemd;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("silent-systemd"));
    ASSERT_TRUE(
        bus.registerObject(QStringLiteral("/org/freedesktop/systemd1"), &systemd, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.systemd1")));
    installed(); // installed all along, but the answer never comes

    platform::log::Capture log;
    start();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return setups == 1; }, kEventCeiling));
    EXPECT_EQ(wentLive, 0);
    EXPECT_TRUE(log.lines().contains("Kivo live: Kivo Camera is not set up (unknown); showing the setup."))
        << log.lines().join('\n').toStdString();
    EXPECT_FALSE(systemd.held.empty()) << "the installer was asked";
    bus.unregisterService(QStringLiteral("org.freedesktop.systemd1"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/systemd1"));
    QDBusConnection::disconnectFromBus(QStringLiteral("silent-systemd"));
}

TEST(GoLiveFlowValues, AStandingAsTheLogPrintsIt)
{
    EXPECT_EQ(GoLiveFlow::describe(Standing::unknown()), "unknown");
    EXPECT_EQ(GoLiveFlow::describe(Standing::notInstalled()), "notInstalled");
    EXPECT_EQ(GoLiveFlow::describe(Standing::installed("1.4.0", "7")), "installed(version: \"1.4.0\", build: \"7\")");
    EXPECT_EQ(GoLiveFlow::describe(Standing::failed("It broke.")), "failed(\"It broke.\")");
}

#include "GoLiveFlow_test.moc"
