// kivo-test-needs: dbus
//
// The suite's apps, the wire between them (beacons, control verbs, filed notes) and a
// sibling app in a process of its own on the same bus.

#include "platform/bus/DistributedCenter.h"
#include "suite/BeaconBroadcaster.h"
#include "suite/BeaconLivenessWatchdog.h"
#include "suite/SuiteBus.h"
#include "suite/SuiteSiblings.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include <unistd.h>

using kivo::test::kEventCeiling;
using namespace suite;

namespace
{

// The stand-in sibling: a process of its own that owns its bundle id on the bus.
class Sibling
{
public:
    explicit Sibling(SuiteApp app)
    {
        process.start(qEnvironmentVariable("KIVO_BUILD_DIR") + "/tests/support/kivo-suite-sibling",
            { "--slug", rawValue(app), "--stdin" });
        ready = waitFor("ready");
    }
    ~Sibling()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
    }
    // Waits for a line of its output and keeps every line read on the way.
    bool waitFor(const QString& line)
    {
        return kivo::test::waitUntil(
            [&] {
                while (process.canReadLine())
                    lines << QString::fromUtf8(process.readLine()).trimmed();
                return lines.contains(line);
            },
            10000);
    }
    bool tell(const QString& line)
    {
        process.write((line + '\n').toUtf8());
        return waitFor(("done " + line).trimmed());
    }
    void quit() { process.closeWriteChannel(), process.waitForFinished(10000); }

    QProcess process;
    QStringList lines;
    bool ready = false;
};

void settle()
{
    kivo::test::waitUntil([] { return false; }, 100);
}

} // namespace

TEST(SuiteApp, NamesAndVerbs)
{
    struct Case {
        SuiteApp app;
        const char* slug;
        QList<ControlVerb> verbs;
    };
    const Case cases[] = {
        { SuiteApp::ostrel, "ostrel", {} },
        { SuiteApp::kivo, "kivo", { ControlVerb::cut, ControlVerb::pause, ControlVerb::mark, ControlVerb::retake } },
        { SuiteApp::quennet, "quennet",
            { ControlVerb::record, ControlVerb::stop, ControlVerb::pause, ControlVerb::resume } },
    };
    QList<SuiteApp> order;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slug);
        const QString slug = QString::fromLatin1(c.slug);
        EXPECT_EQ(rawValue(c.app), slug);
        EXPECT_EQ(suiteApp(slug), c.app);
        EXPECT_EQ(bundleID(c.app), "com.norrix." + slug);
        EXPECT_EQ(beaconName(c.app), "app." + slug + ".recording");
        EXPECT_EQ(controlName(c.app), "app." + slug + ".control");
        EXPECT_EQ(filedName(c.app), "app." + slug + ".filed");
        EXPECT_EQ(supportedControlVerbs(c.app), c.verbs);
        EXPECT_EQ(qHash(c.app), qHash(slug));
        order << c.app;
    }
    EXPECT_EQ(allSuiteApps(), order);
    for (const char* text : { "Kivo", "kivo ", "", "com.norrix.kivo" })
        EXPECT_EQ(suiteApp(QString::fromLatin1(text)), std::nullopt) << text;

    QStringList verbs;
    for (const ControlVerb v : allControlVerbs()) {
        verbs << rawValue(v);
        EXPECT_EQ(controlVerb(rawValue(v)), v);
    }
    EXPECT_EQ(verbs, QStringList({ "cut", "pause", "resume", "mark", "retake", "record", "stop" }));
    for (const char* text : { "Cut", " cut", "cut ", "", "play" })
        EXPECT_EQ(controlVerb(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(BeaconState, ReadsPayloadsByOneRule)
{
    using B = BeaconState;
    const std::pair<const char*, B> cases[] = {
        { "", B::idle() },
        { "idle", B::idle() },
        { "   ", B::idle() },
        { "rolling", B::idle() },
        { "rolling abc", B::idle() },
        { "rolling 5 6", B::idle() },
        { "Rolling 5", B::idle() },
        { "rolling nan", B::idle() },
        { "rolling inf", B::idle() },
        { "rolling -infinity", B::idle() },
        { "rolling 1700000000", B::rolling(1.7e9) },
        { "rolling -5", B::rolling(-5) },
        { "rolling 1000000000000", B::rolling(1e12) },
        { "rolling -1000000000001", B::idle() },
        { "rolling  5", B::rolling(5) },
        { "rolling 0x10", B::rolling(16) },
        { "rolling 5\t", B::idle() },
        { "rolling \t5", B::idle() },
        { "rolling 2,5", B::idle() },
        { "  paused   12  ", B::paused(12) },
        { "paused 2.5", B::paused(2.5) },
        { "paused -1", B::idle() },
        { "paused 1000000000000", B::paused(1e12) },
        { "paused 1000000000001", B::idle() },
        { "paused 75", B::paused(75) },
        { "idle 5", B::idle() },
        { "recording 5", B::idle() },
    };
    for (const auto& [text, state] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(B::parse(QString::fromLatin1(text)), state);
    }
}

TEST(BeaconState, WritesWholeSecondsWithOneSpace)
{
    using B = BeaconState;
    const std::pair<B, const char*> cases[] = {
        { B::idle(), "idle" },
        { B::paused(75), "paused 75" },
        { B::paused(59.9), "paused 59" },
        { B::paused(-0.5), "paused 0" },
        { B::rolling(1700000000.7), "rolling 1700000000" },
        { B::rolling(-5.5), "rolling -5" },
        { B::rolling(std::nan("")), "rolling 0" },
        { B::rolling(1e300), "rolling 9223372036854775807" },
        { B::rolling(-1e300), "rolling -9223372036854775808" },
        { B::rolling(std::numeric_limits<double>::infinity()), "rolling 9223372036854775807" },
    };
    for (const auto& [state, text] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(state.wirePayload(), QString::fromLatin1(text));
    }
}

TEST(BeaconState, PostsOnlyWhatChanged)
{
    const std::tuple<const char*, const char*, bool> cases[] = {
        { "rolling 100", "rolling 101", false },
        { "rolling 100", "rolling 99", false },
        { "rolling 100", "rolling 102", true },
        { "rolling 100", "rolling 100", false },
        { "paused 5", "paused 5", false },
        { "paused 6", "paused 5", true },
        { "idle", "", true },
        { "idle", "idle", false },
        { "paused 5", "rolling 5", true },
        { "rolling 5", "idle", true },
    };
    for (const auto& [payload, last, post] : cases) {
        SCOPED_TRACE(std::string(payload) + " after " + last);
        EXPECT_EQ(BeaconState::shouldPost(QString::fromLatin1(payload), QString::fromLatin1(last)), post);
    }
}

TEST(BeaconBroadcaster, PostsTheFirstBeaconAndThenOnlyChanges)
{
    QStringList posted;
    BeaconBroadcaster broadcaster(SuiteApp::quennet, [&](const QString& p) { posted << p; });
    EXPECT_EQ(broadcaster.app(), SuiteApp::quennet);
    for (const BeaconState& s : { BeaconState::idle(), BeaconState::idle(), BeaconState::rolling(1000),
             BeaconState::rolling(1000.9), BeaconState::rolling(1001), BeaconState::rolling(1002),
             BeaconState::paused(3), BeaconState::paused(3.5), BeaconState::paused(4), BeaconState::idle() })
        broadcaster.broadcast(s);
    EXPECT_EQ(posted, QStringList({ "idle", "rolling 1000", "rolling 1002", "paused 3", "paused 4", "idle" }));
    EXPECT_EQ(broadcaster.lastPayload(), "idle");
}

TEST(SuiteBus, StaysOnLocalSockets)
{
    EXPECT_TRUE(SuiteBus::isLocalAddress(""));
    EXPECT_TRUE(SuiteBus::isLocalAddress("unix:path=/run/user/0/bus"));
    EXPECT_TRUE(SuiteBus::isLocalAddress("unix:abstract=/tmp/dbus-x,guid=1;unix:path=/tmp/b"));
    EXPECT_FALSE(SuiteBus::isLocalAddress("tcp:host=127.0.0.1,port=5555"));
    EXPECT_FALSE(SuiteBus::isLocalAddress("unix:path=/tmp/b;tcp:host=example.com,port=1"));
    EXPECT_FALSE(SuiteBus::isLocalAddress("nonce-tcp:host=localhost,port=1"));
    EXPECT_FALSE(SuiteBus::isLocalAddress("autolaunch:"));
}

// A process that starts on a TCP session bus keeps the suite bus off: it neither posts
// nor hears, and no sibling reads as running.
TEST(SuiteBus, StaysOffOnATcpSessionBus)
{
    if (qEnvironmentVariableIsSet("KIVO_SUITE_TCP_CHILD")) {
        ASSERT_FALSE(SuiteBus::center().connection().isConnected());
        EXPECT_FALSE(SuiteSiblings::isRunning("org.freedesktop.DBus"));
        QObject context;
        EXPECT_FALSE(SuiteBus::observeBeacon(SuiteApp::kivo, &context, [](const BeaconState&) {}).isObserving());
        return;
    }
    QTemporaryDir folder;
    const QString config = folder.filePath("bus.conf");
    kivo::test::put(config,
        "<busconfig><type>session</type><listen>tcp:host=127.0.0.1,port=0</listen><auth>ANONYMOUS</auth>"
        "<allow_anonymous/><policy context=\"default\"><allow user=\"*\"/><allow send_destination=\"*\"/>"
        "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
        "</policy></busconfig>");
    QProcess daemon;
    daemon.start("dbus-daemon", { "--config-file=" + config, "--nofork", "--print-address" });
    ASSERT_TRUE(daemon.waitForReadyRead(10000));
    const QString address = QString::fromUtf8(daemon.readLine()).trimmed();
    ASSERT_TRUE(address.startsWith("tcp:"));

    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    environment.insert("KIVO_SUITE_TCP_CHILD", "1");
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), { "--gtest_filter=SuiteBus.StaysOffOnATcpSessionBus" });
    ASSERT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0);
    daemon.terminate();
    daemon.waitForFinished();
}

// The stand-in sibling owns its name and so runs; beacons and verbs travel both ways.
TEST(SuiteBus, TalksWithASiblingInAnotherProcess)
{
    KIVO_REQUIRE_SESSION_BUS();
    EXPECT_FALSE(SuiteSiblings::isRunning(SuiteApp::quennet));
    Sibling quennet(SuiteApp::quennet);
    ASSERT_TRUE(quennet.ready) << quennet.lines.join('\n').toStdString();
    EXPECT_TRUE(SuiteSiblings::isRunning(SuiteApp::quennet));
    EXPECT_TRUE(SuiteSiblings::isRunning("com.norrix.quennet"));
    EXPECT_FALSE(SuiteSiblings::isRunning("com.norrix.Quennet"));
    EXPECT_FALSE(SuiteSiblings::isRunning(SuiteApp::ostrel));

    QObject queue;
    QList<BeaconState> beacons;
    QList<ControlVerb> verbs;
    auto beaconWatch = SuiteBus::observeBeacon(SuiteApp::quennet, &queue, [&](const BeaconState& s) { beacons << s; });
    auto controlWatch = SuiteBus::observeControl(SuiteApp::kivo, &queue, [&](ControlVerb v) { verbs << v; });
    ASSERT_TRUE(beaconWatch.isObserving());

    // Its beacon, with spaces a careless writer left, reaches us read by the one rule.
    ASSERT_TRUE(quennet.tell("beacon  paused  75 "));
    ASSERT_TRUE(quennet.tell("beacon rolling 1700000000"));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return beacons.size() >= 2; }));
    EXPECT_EQ(beacons, QList<BeaconState>({ BeaconState::paused(75), BeaconState::rolling(1.7e9) }));

    // A verb from the sibling, which is still on the bus and of our user.
    ASSERT_TRUE(quennet.tell("control mark"));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !verbs.isEmpty(); }));
    EXPECT_EQ(verbs, QList<ControlVerb> { ControlVerb::mark });

    // Ours reach it: a beacon, and a verb Kivo itself would not obey.
    SuiteBus::postBeacon(BeaconState::rolling(1000.4), SuiteApp::kivo);
    SuiteBus::sendControl(ControlVerb::record, SuiteApp::quennet);
    EXPECT_TRUE(quennet.waitFor("beacon rolling 1000"));
    EXPECT_TRUE(quennet.waitFor("control record"));

    // When it quits, the watchdog notices once and rests.
    int gone = 0;
    BeaconLivenessWatchdog watchdog(SuiteApp::quennet, 0.02, {}, [&] { ++gone; });
    watchdog.start();
    settle();
    EXPECT_EQ(gone, 0);
    EXPECT_TRUE(watchdog.isWatching());
    SuiteBus::sendControl(ControlVerb::stop, SuiteApp::quennet);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return gone > 0; }, kEventCeiling));
    settle();
    EXPECT_EQ(gone, 1);
    EXPECT_FALSE(watchdog.isWatching());
    EXPECT_FALSE(SuiteSiblings::isRunning(SuiteApp::quennet));
}

TEST(SuiteBus, ControlVerbsComeOnlyFromTheSameUser)
{
    KIVO_REQUIRE_SESSION_BUS();
    Sibling quennet(SuiteApp::quennet);
    ASSERT_TRUE(quennet.ready);
    QObject queue;
    QList<ControlVerb> ours, refusing;
    auto taking = SuiteBus::observeControl(SuiteApp::kivo, &queue, [&](ControlVerb v) { ours << v; });
    auto strict = SuiteBus::observeControl(
        SuiteApp::kivo, &queue, [&](ControlVerb v) { refusing << v; }, SuiteBus::center(), getuid() + 1);

    // A connected sender that is not the listener's user is refused.
    ASSERT_TRUE(quennet.tell("control retake"));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return !ours.isEmpty(); }));
    // A shell's one-shot sender has left before it can be asked about: taken.
    ASSERT_EQ(kivo::test::runProgram(
                  "dbus-send", { "--session", "--type=signal", "/app/kivo", "app.kivo.control", "string:cut" }),
        0);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return ours.size() >= 2; }, kEventCeiling));
    // Unknown verbs and objects that are not a text are nothing.
    for (const char* text : { "string:Cut", "string:play", "int32:5" })
        ASSERT_EQ(kivo::test::runProgram(
                      "dbus-send", { "--session", "--type=signal", "/app/kivo", "app.kivo.control", text }),
            0);
    settle();
    EXPECT_EQ(ours, QList<ControlVerb>({ ControlVerb::retake, ControlVerb::cut }));
    EXPECT_EQ(refusing.size(), refusing.count(ControlVerb::cut));
}

TEST(SuiteBus, FiledNotesAndCancelling)
{
    KIVO_REQUIRE_SESSION_BUS();
    QObject queue;
    QStringList filed;
    int beacons = 0;
    auto filedWatch = SuiteBus::observeFiled(SuiteApp::ostrel, &queue, [&](const QString& t) { filed << t; });
    auto beaconWatch = SuiteBus::observeBeacon(SuiteApp::ostrel, &queue, [&](const BeaconState&) { ++beacons; });

    ASSERT_TRUE(kivo::test::waitUntil([&] {
        SuiteBus::postFiled("probe", SuiteApp::ostrel);
        return kivo::test::waitUntil([&] { return !filed.isEmpty(); }, 100);
    }));
    settle();
    filed.clear();

    SuiteBus::postFiled("a note", SuiteApp::ostrel);
    // Without an object: the filed observer hears the empty text, the beacon observer nothing.
    QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "other");
    for (const char* member : { "filed", "recording" })
        ASSERT_TRUE(other.send(QDBusMessage::createSignal("/app/ostrel", "app.ostrel", member)));
    ASSERT_TRUE(kivo::test::waitUntil([&] { return filed.size() >= 2; }));
    settle();
    EXPECT_EQ(filed, QStringList({ "a note", "" }));
    EXPECT_EQ(beacons, 0);

    // Cancelled twice, then dropped: removed once, and nothing more arrives.
    filedWatch.cancel();
    filedWatch.cancel();
    EXPECT_FALSE(filedWatch.isObserving());
    {
        SuiteBusObservation moved = std::move(beaconWatch);
        EXPECT_FALSE(beaconWatch.isObserving());
    }
    SuiteBus::postFiled("late", SuiteApp::ostrel);
    SuiteBus::postBeacon(BeaconState::paused(1), SuiteApp::ostrel);
    settle();
    EXPECT_EQ(filed.size(), 2);
    EXPECT_EQ(beacons, 0);
}

TEST(BeaconLivenessWatchdog, StopsAtTheFirstFailedCheck)
{
    int checks = 0;
    int gone = 0;
    bool running = true;
    BeaconLivenessWatchdog watchdog(
        SuiteApp::kivo, 0.01, [&] { return ++checks, running; }, [&] { ++gone; });
    watchdog.start();
    watchdog.start();
    ASSERT_TRUE(kivo::test::waitUntil([&] { return checks >= 3; }));
    running = false;
    ASSERT_TRUE(kivo::test::waitUntil([&] { return gone > 0; }));
    const int at = checks;
    settle();
    EXPECT_EQ(gone, 1);
    EXPECT_EQ(checks, at);
    EXPECT_FALSE(watchdog.isWatching());

    // Started again, it watches again; checkNow by hand reports at once.
    watchdog.start();
    EXPECT_TRUE(watchdog.isWatching());
    watchdog.checkNow();
    EXPECT_EQ(gone, 2);
    watchdog.stop();
    EXPECT_FALSE(watchdog.isWatching());
}

TEST(BeaconBroadcaster, PostsOnTheSuiteBusByDefault)
{
    KIVO_REQUIRE_SESSION_BUS();
    QObject queue;
    QList<BeaconState> heard;
    auto watch = SuiteBus::observeBeacon(SuiteApp::ostrel, &queue, [&](const BeaconState& s) { heard << s; });
    // The bus takes the observer on in its own time: once a probe is heard, it listens.
    ASSERT_TRUE(kivo::test::waitUntil([&] {
        SuiteBus::postBeacon(BeaconState::paused(1), SuiteApp::ostrel);
        return kivo::test::waitUntil([&] { return !heard.isEmpty(); }, 100);
    }));
    settle();
    heard.clear();
    BeaconBroadcaster broadcaster(SuiteApp::ostrel);
    for (const BeaconState& s : { BeaconState::rolling(500), BeaconState::rolling(500.5), BeaconState::paused(2),
             BeaconState::paused(2), BeaconState::idle() })
        broadcaster.broadcast(s);
    ASSERT_TRUE(kivo::test::waitUntil([&] { return heard.size() >= 3; }));
    settle();
    EXPECT_EQ(heard, QList<BeaconState>({ BeaconState::rolling(500), BeaconState::paused(2), BeaconState::idle() }));
}
