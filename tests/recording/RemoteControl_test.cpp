// kivo-test-needs: dbus
//
// Other apps driving a recording through "app.kivo.control", and the beacon that tells
// them what Kivo is doing.

#include "platform/bus/DistributedCenter.h"
#include "recording/ControlListener.h"
#include "recording/RecBeacon.h"

#include "support/TestSupport.h"

#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

using kivo::test::kEventCeiling;

namespace
{

enum class Phase { idle, starting, rolling, staging, failed };

// Stands in for the recording controller and notes what was asked of it.
struct Controller : ControlListener::Target, RecBeacon::Source {
    Phase phase = Phase::idle;
    bool paused = false;
    double elapsedSeconds = 0;
    QStringList calls;

    bool isStarting() const override { return phase == Phase::starting; }
    bool isRolling() const override { return phase == Phase::rolling; }
    void cancelStart() override { calls << "cancelStart"; }
    void finishRolling() override { calls << "finishRolling"; }
    void togglePause() override { calls << "togglePause"; }
    void mark() override { calls << "mark"; }
    void retake() override { calls << "retake"; }
    bool isPaused() const override { return paused; }
    double elapsed() const override { return elapsedSeconds; }
};

// Sends one raw control signal from a connection of its own, the way a sibling app does.
void sendControl(const QVariantList& arguments)
{
    static QDBusConnection sibling = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "sibling");
    QDBusMessage signal = QDBusMessage::createSignal("/app/kivo", "app.kivo", "control");
    signal.setArguments(arguments);
    ASSERT_TRUE(sibling.send(signal));
}

// A bus of its own that, unlike a session bus, admits every user: where a process of
// another user can reach Kivo at all.
class OpenBus
{
public:
    OpenBus()
    {
        QFile::setPermissions(
            folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther);
        const QString config = folder.filePath("bus.conf");
        kivo::test::put(config,
            QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen><auth>EXTERNAL</auth>"
                           "<policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>")
                .arg(folder.filePath("bus"))
                .toUtf8());
        daemon.start("dbus-daemon", { "--config-file=" + config, "--nofork", "--print-address" });
        if (daemon.waitForReadyRead(10000))
            address = QString::fromUtf8(daemon.readLine()).trimmed();
    }
    ~OpenBus()
    {
        daemon.terminate();
        daemon.waitForFinished();
    }
    QString address;

private:
    QTemporaryDir folder;
    QProcess daemon;
};

// A sibling app of `user` (none: this process's) that sends one verb and stays on the
// bus until it is let go.
class Sibling
{
public:
    Sibling(const QString& busAddress, const QString& verb, std::optional<uint> user)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", busAddress);
        environment.insert("HOME", QDir::tempPath());
        environment.remove("XDG_RUNTIME_DIR");
        process.setProcessEnvironment(environment);
        const QString program = qEnvironmentVariable("KIVO_BUILD_DIR") + "/tests/support/kivo-bus-signal";
        if (user)
            process.start("setpriv",
                { QStringLiteral("--reuid=%1").arg(*user), QStringLiteral("--regid=%1").arg(*user), "--clear-groups",
                    program, verb });
        else
            process.start(program, { verb });
        // Its unique name, once the verb is on its way.
        if (process.waitForReadyRead(10000))
            name = QString::fromUtf8(process.readLine()).trimmed();
    }
    ~Sibling()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
    }
    bool connected() const { return process.state() == QProcess::Running; }
    QString name;

private:
    QProcess process;
};

constexpr uint kNobody = 65534;

} // namespace

TEST(ControlListener, VerbsByPhase)
{
    struct Case {
        const char* verb;
        Phase phase;
        QStringList calls;
    };
    const Case cases[] = {
        { "cut", Phase::starting, { "cancelStart" } },
        { "cut", Phase::rolling, { "finishRolling" } },
        { "cut", Phase::idle, {} },
        { "cut", Phase::staging, {} },
        { "Cut", Phase::starting, {} },
        { " cut", Phase::rolling, {} },
        { "pause", Phase::rolling, { "togglePause" } },
        { "pause", Phase::idle, { "togglePause" } },
        { "mark", Phase::rolling, { "mark" } },
        { "retake", Phase::rolling, { "retake" } },
        { "retake", Phase::idle, {} },
        { "retake", Phase::starting, {} },
        { "retake", Phase::staging, {} },
        { "resume", Phase::rolling, {} },
        { "record", Phase::idle, {} },
        { "stop", Phase::rolling, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.verb) + " in phase " + std::to_string(int(c.phase)));
        Controller controller;
        controller.phase = c.phase;
        ControlListener::perform(QString::fromLatin1(c.verb), controller);
        EXPECT_EQ(controller.calls, c.calls);
    }
}

TEST(ControlListener, TakesVerbsFromAnotherAppOfTheSameUser)
{
    KIVO_REQUIRE_SESSION_BUS();
    platform::bus::DistributedCenter center;
    Controller controller;
    controller.phase = Phase::starting;
    QObject context;
    ControlListener::listen(controller, center, getuid(), &context);

    sendControl({});
    sendControl({ 5 });
    sendControl({ QStringLiteral("Cut") });
    sendControl({ QStringLiteral("cut"), QVariantMap {} });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !controller.calls.isEmpty(); }));
    kivo::test::waitUntil([] { return false; }, 200);
    EXPECT_EQ(controller.calls, QStringList { "cancelStart" });
}

TEST(ControlListener, RefusesVerbsFromAnotherUser)
{
    KIVO_REQUIRE_SESSION_BUS();
    platform::bus::DistributedCenter center;
    Controller controller;
    controller.phase = Phase::rolling;
    QObject refusing;
    ControlListener::listen(controller, center, getuid() + 1, &refusing);
    QObject accepting;
    Controller witness;
    witness.phase = Phase::rolling;
    ControlListener::listen(witness, center, getuid(), &accepting);

    sendControl({ QStringLiteral("retake"), QVariantMap {} });
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !witness.calls.isEmpty(); }));
    kivo::test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(witness.calls, QStringList { "retake" });
    EXPECT_TRUE(controller.calls.isEmpty());
}

// A command in a shell sends its verb and leaves the bus at once, often before the bus
// can be asked who it was: on the session bus it can only have been the user's own.
TEST(ControlListener, TakesEveryVerbSentFromAShell)
{
    KIVO_REQUIRE_SESSION_BUS();
    platform::bus::DistributedCenter center;
    Controller controller;
    controller.phase = Phase::rolling;
    QObject context;
    ControlListener::listen(controller, center, getuid(), &context);

    const std::pair<QString, QStringList> commands[] = {
        { "dbus-send", { "--session", "--type=signal", "/app/kivo", "app.kivo.control", "string:mark" } },
        { "gdbus", { "emit", "--session", "--object-path", "/app/kivo", "--signal", "app.kivo.control", "mark" } },
    };
    qsizetype sent = 0;
    for (const auto& [program, arguments] : commands)
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(program.toStdString() + " #" + std::to_string(i + 1));
            ASSERT_EQ(kivo::test::runProgram(program, arguments), 0);
            ++sent;
            EXPECT_TRUE(kivo::test::waitUntil([&] { return controller.calls.size() >= sent; }, kEventCeiling));
        }
    kivo::test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(controller.calls, QStringList(12, "mark"));
}

// Another user's process that is still on the bus is refused; one of the same user is
// heard. The open bus stands in for a session bus that another user has reached.
TEST(ControlListener, RefusesAnotherUsersSenderThatIsStillConnected)
{
    OpenBus bus;
    ASSERT_FALSE(bus.address.isEmpty());
    {
        platform::bus::DistributedCenter center(QDBusConnection::connectToBus(bus.address, "open"));
        ASSERT_TRUE(center.connection().isConnected());
        Controller controller;
        controller.phase = Phase::rolling;
        QObject context;
        ControlListener::listen(controller, center, getuid(), &context);

        Sibling stranger(bus.address, "retake", kNobody);
        ASSERT_FALSE(stranger.name.isEmpty());
        EXPECT_EQ(center.senderUser(stranger.name), kNobody);
        Sibling own(bus.address, "mark", std::nullopt);
        ASSERT_FALSE(own.name.isEmpty());
        ASSERT_TRUE(kivo::test::waitUntil([&] { return !controller.calls.isEmpty(); }, kEventCeiling));
        kivo::test::waitUntil([] { return false; }, 200);
        EXPECT_TRUE(stranger.connected());
        EXPECT_EQ(controller.calls, QStringList { "mark" });
    }
    QDBusConnection::disconnectFromBus("open");
}

TEST(RecBeacon, PayloadsAndHowReceiversReadThem)
{
    EXPECT_EQ(RecBeacon::payload(false, false, 12, 2000), "idle");
    EXPECT_EQ(RecBeacon::payload(false, true, 12, 2000), "idle");
    EXPECT_EQ(RecBeacon::payload(true, false, 12.9, 2000.5), "rolling 1987");
    EXPECT_EQ(RecBeacon::payload(true, true, 12.9, 2000.5), "paused 12");
    EXPECT_EQ(RecBeacon::payload(true, false, 0, 1.8e9), "rolling 1800000000");

    using R = RecBeacon::Reading;
    const std::pair<const char*, R> readings[] = {
        { "idle", RecBeacon::Idle {} },
        { "rolling 1700000000", RecBeacon::Rolling { 1.7e9 } },
        { "rolling -5", RecBeacon::Rolling { -5 } },
        { "rolling 1000000000000", RecBeacon::Rolling { 1e12 } },
        { "rolling 1000000000001", RecBeacon::Idle {} },
        { "rolling inf", RecBeacon::Idle {} },
        { "rolling nan", RecBeacon::Idle {} },
        { "rolling", RecBeacon::Idle {} },
        { "paused 42", RecBeacon::Paused { 42 } },
        { "paused 2.5", RecBeacon::Paused { 2.5 } },
        { "paused -1", RecBeacon::Idle {} },
        { "paused 2,5", RecBeacon::Idle {} },
        // Runs of spaces separate, spaces at either end are ignored; any other white
        // space is part of a piece.
        { "rolling  5", RecBeacon::Rolling { 5 } },
        { "paused 5 ", RecBeacon::Paused { 5 } },
        { "  paused   12  ", RecBeacon::Paused { 12 } },
        { "paused \t5", RecBeacon::Idle {} },
        { "paused 5\t", RecBeacon::Idle {} },
        { "rolling 5 6", RecBeacon::Idle {} },
        { "rolling five", RecBeacon::Idle {} },
        { "rolling 1e3", RecBeacon::Rolling { 1000 } },
        { "Rolling 5", RecBeacon::Idle {} },
        { "recording 5", RecBeacon::Idle {} },
        { "", RecBeacon::Idle {} },
    };
    for (const auto& [text, reading] : readings) {
        SCOPED_TRACE(text);
        EXPECT_EQ(RecBeacon::read(QString::fromLatin1(text)), reading);
    }
}

TEST(RecBeacon, PostsEachRealChangeOnce)
{
    KIVO_REQUIRE_SESSION_BUS();
    platform::bus::DistributedCenter center;
    platform::bus::DistributedCenter watcher(
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("watcher")));
    QObject context;
    QStringList heard;
    ASSERT_TRUE(watcher.observe(
        RecBeacon::name, &context, [&](const QDBusMessage& m) { heard << m.arguments().value(0).toString(); }));

    double now = 1000;
    Controller controller;
    RecBeacon beacon(center, [&] { return now; });
    beacon.startFollowingState(controller);

    auto change = [&](auto edit) {
        edit();
        beacon.stateChanged();
        kivo::test::waitUntil([] { return false; }, 20);
    };
    change([] {});
    change([&] { controller.phase = Phase::starting; });
    change([&] { controller.phase = Phase::rolling; });
    change([&] { now = 1001; });
    change([&] { now = 1002; });
    change([&] { controller.paused = true, controller.elapsedSeconds = 2.4; });
    change([&] { now = 1010; });
    change([&] { controller.paused = false; });
    change([&] { controller.phase = Phase::staging; });
    change([&] { controller.phase = Phase::idle; });

    const QStringList expected { "idle", "rolling 1000", "rolling 1002", "paused 2", "rolling 1007", "idle" };
    ASSERT_TRUE(kivo::test::waitUntil([&] { return heard.size() >= expected.size(); }));
    kivo::test::waitUntil([] { return false; }, 100);
    EXPECT_EQ(heard, expected);
}
