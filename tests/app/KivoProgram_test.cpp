// kivo-test-needs: display dbus pulse
//
// The kivo program as a person and other apps use it: hot keys on the X display start
// and stop recordings, another process drives it over the session bus and follows its
// beacon, and a SIGTERM or SIGHUP while rolling still leaves a finished, staged movie;
// even SIGKILL leaves one that can be staged.

#include "../capture/XScene.h"
#include "KivoRunning.h"

#include "platform/defaults/Defaults.h"
#include "platform/media/MovieProbe.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTime>

#include <QElapsedTimer>

#include <xcb/xcb.h>

#include <csignal>
#include <optional>
#include <poll.h>
#include <sys/resource.h>

using kivo::test::kEventCeiling;
using namespace capture_test;
using kivo::test::waitUntil;

namespace
{

// Another app of the same user: sends control verbs and notes every beacon.
class Sibling : public QObject
{
    Q_OBJECT

public:
    Sibling()
        : bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("kivo-sibling")))
    {
        bus.connect(QString(), QStringLiteral("/app/kivo"), QStringLiteral("app.kivo"), QStringLiteral("recording"),
            this, SLOT(onBeacon(QDBusMessage)));
    }

    void send(const QString& verb)
    {
        QDBusMessage signal = QDBusMessage::createSignal("/app/kivo", "app.kivo", "control");
        signal.setArguments({ verb, QVariantMap {} });
        ASSERT_TRUE(bus.send(signal));
    }

    QString last() const { return beacons.isEmpty() ? QString() : beacons.back(); }
    bool lastStartsWith(const char* word) const { return last().startsWith(QLatin1String(word)); }

    QStringList beacons;

public slots:
    void onBeacon(const QDBusMessage& message)
    {
        if (!message.arguments().isEmpty())
            beacons << message.arguments().first().toString();
    }

private:
    QDBusConnection bus;
};

// Windows that bypass the window manager and cover the whole screen, as X maps and
// unmaps them: how the staged moment's window shows.
class ScreenCovers
{
public:
    ScreenCovers()
        : c_(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        size_ = { screen->width_in_pixels, screen->height_in_pixels };
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~ScreenCovers() { xcb_disconnect(c_); }

    // Forgets what X said so far.
    void drain()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_))
            free(event);
    }
    // The next cover mapped within `ms`.
    std::optional<xcb_window_t> nextMapped(int ms)
    {
        std::optional<xcb_window_t> found;
        waitFor(ms, [&](const xcb_generic_event_t* event) {
            if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
                return false;
            const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
            if (!map->override_redirect || !covers(map->window))
                return false;
            found = map->window;
            return true;
        });
        return found;
    }
    // Whether `window` is unmapped or destroyed within `ms`.
    bool goes(xcb_window_t window, int ms)
    {
        return waitFor(ms, [&](const xcb_generic_event_t* event) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_UNMAP_NOTIFY)
                return reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window == window;
            if (type == XCB_DESTROY_NOTIFY)
                return reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window == window;
            return false;
        });
    }

private:
    bool covers(xcb_window_t window)
    {
        auto* geometry = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr);
        const bool whole = geometry && geometry->width == size_.first && geometry->height == size_.second;
        free(geometry);
        return whole;
    }
    bool waitFor(int ms, const std::function<bool(const xcb_generic_event_t*)>& wanted)
    {
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
                const bool hit = wanted(event);
                free(event);
                if (hit)
                    return true;
            }
            const qint64 left = ms - waited.elapsed();
            if (left <= 0 || xcb_connection_has_error(c_))
                return false;
            pollfd fd { xcb_get_file_descriptor(c_), POLLIN, 0 };
            ::poll(&fd, 1, int(std::min<qint64>(left, 100)));
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::pair<int, int> size_;
};

class KivoProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
        setCaptureDefaults();
        auto& d = platform::Defaults::standard();
        d.set(QStringLiteral("countdown"), false);
        folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");
        before = movies();
        program.setProgram(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"));
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start();
        ASSERT_TRUE(program.waitForStarted());
        ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));
        ASSERT_TRUE(waitUntil([&] { return sibling.last() == "idle"; }));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    QStringList movies() const
    {
        QStringList names = QDir(folder).entryList({ "*.mov" }, QDir::Files, QDir::Name);
        names.removeIf([this](const QString& n) {
            return n.endsWith(".staged.mov") || n.endsWith(".camera.mov") || before.contains(n);
        });
        return names;
    }

    void pressRecordKey() { xdotool({ "key", "super+shift+2" }); }

    QProcess program;
    QByteArray output;
    Sibling sibling;
    QString folder;
    // Recordings of earlier tests, left out of `movies()`.
    QStringList before;
};

} // namespace

TEST_F(KivoProgram, HotKeysAndOtherAppsDriveARecordingThatIsStagedWhenItStops)
{
    // Running, it owns its bundle id, so the suite's other apps see it; its launch
    // counted as a day of use.
    EXPECT_TRUE(QDBusConnection::sessionBus().interface()->isServiceRegistered("com.norrix.kivo").value());
    const auto days = platform::Defaults::standard().object("suite.review.kivo.activeDays");
    ASSERT_TRUE(days.has_value());
    EXPECT_EQ(days->toList().size(), 1);
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("rolling "); }, kEventCeiling)) << output.constData();
    spin(700);
    sibling.send("pause");
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("paused "); }));
    sibling.send("pause");
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("rolling "); }));
    xdotool({ "key", "super+m" });
    spin(300);
    sibling.send("mark");
    spin(700);
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.last() == "idle"; }));

    // Stopping hands the recording to the staging: the dressed movie appears beside it.
    ASSERT_TRUE(waitUntil([&] { return movies().size() == 1; }));
    const QString movie = folder + "/" + movies().front();
    const QString staged = QString(movie).replace(".mov", ".staged.mov");
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(staged); }, 60000)) << output.constData();
    const auto probe = platform::media::probeMovie(staged);
    ASSERT_TRUE(probe.has_value());
    EXPECT_GT(probe->durationSeconds, 0.3);
    const QJsonObject track
        = QJsonDocument::fromJson(kivo::test::contents(QString(movie).replace(".mov", ".cursor.json"))).object();
    EXPECT_EQ(track.value("marks").toArray().size(), 2);
    // The plan that was rendered is kept beside it.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(QString(movie).replace(".mov", ".edits.json")); }));
}

TEST_F(KivoProgram, AStopShowsItsMomentAtOnceAndTheStagedMovieFollowsIt)
{
    ScreenCovers covers;
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("rolling "); }, kEventCeiling)) << output.constData();
    spin(1500);
    ASSERT_EQ(movies().size(), 1u);
    const QString movie = folder + "/" + movies().front();
    const QString staged = QString(movie).replace(".mov", ".staged.mov");

    covers.drain();
    QElapsedTimer sinceStop;
    sinceStop.start();
    pressRecordKey();
    const std::optional<xcb_window_t> moment = covers.nextMapped(60000);
    const double upAfter = sinceStop.nsecsElapsed() / 1e9;
    ASSERT_TRUE(moment.has_value()) << output.constData();
    kivo::test::reportFigure(upAfter, 1.5, "stop to the moment's window in the app");
    EXPECT_FALSE(QFileInfo::exists(staged)) << "the moment came after the staging";

    // The moment hands over and goes; the staged movie is made after it, the original kept.
    EXPECT_TRUE(covers.goes(*moment, 60000)) << output.constData();
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(staged); }, 60000)) << output.constData();
    EXPECT_TRUE(QFileInfo::exists(movie));
    EXPECT_EQ(sibling.last(), "idle");

    // Its beats, as the moment told them on its own clock, from its first frame on screen:
    // in order, each near its time however busy the machine.
    output += program.readAll();
    const auto at = [&](const char* what) -> std::optional<double> {
        const QRegularExpression line(QStringLiteral("Kivo moment: %1 at ([0-9]+\\.[0-9]+) s").arg(QLatin1String(what)));
        const auto match = line.match(QString::fromUtf8(output));
        return match.hasMatch() ? std::optional(match.captured(1).toDouble()) : std::nullopt;
    };
    const auto first = at("its first frame is on screen");
    ASSERT_TRUE(first.has_value()) << output.constData();
    struct Beat {
        const char* what;
        double due; // seconds after the first frame
    };
    // Without a compositor the card fades where it settled and hands over 0.3 s later.
    const Beat beats[] = { { "the card lands", 0.33 }, { "the card plays", 1.05 }, { "the card settles", 5.25 },
        { "it hands over", 5.55 } };
    constexpr double kTolerance = 0.5;
    double last = *first;
    for (const Beat& beat : beats) {
        SCOPED_TRACE(beat.what);
        const auto came = at(beat.what);
        ASSERT_TRUE(came.has_value()) << output.constData();
        const double after = *came - *first;
        kivo::test::reportFigure(after, beat.due + kTolerance,
            qPrintable(QStringLiteral("the moment's first frame to %1 (due %2 s)").arg(beat.what).arg(beat.due)));
        EXPECT_GE(*came, last) << "the beats come in order";
        EXPECT_NEAR(after, beat.due, kTolerance);
        last = *came;
    }
}

TEST_F(KivoProgram, ARetakeFromAnotherAppStartsAgainAndATermKeepsTheRecording)
{
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("rolling "); }, kEventCeiling)) << output.constData();
    spin(600);
    const QStringList first = movies();
    ASSERT_EQ(first.size(), 1);
    sibling.beacons.clear();
    sibling.send("retake");
    ASSERT_TRUE(
        waitUntil([&] { return sibling.beacons.contains("idle") && sibling.lastStartsWith("rolling "); }, 10000))
        << output.constData();
    spin(1200);
    // The retaken recording is gone; only the new one is there.
    const QStringList now = movies();
    ASSERT_EQ(now.size(), 1);

    ::kill(program.processId(), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000)) << output.constData();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString movie = folder + "/" + now.front();
    const auto probe = platform::media::probeMovie(movie);
    ASSERT_TRUE(probe.has_value()) << output.constData();
    EXPECT_GT(probe->durationSeconds, 0.5);
    // The quit waited for the hand-off too.
    EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(".mov", ".staged.mov")));
}

TEST_F(KivoProgram, AClosedTerminalKeepsTheRecordingAsATermDoes)
{
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("rolling "); }, kEventCeiling)) << output.constData();
    spin(1500);
    ASSERT_EQ(movies().size(), 1u);
    const QString movie = folder + "/" + movies().front();

    // A process id of 0 would signal the whole group, this test included.
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(program.processId(), SIGHUP);
    ASSERT_TRUE(program.waitForFinished(60000)) << output.constData();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const auto probe = platform::media::probeMovie(movie);
    ASSERT_TRUE(probe.has_value()) << output.constData();
    EXPECT_GT(probe->durationSeconds, 0.5);
    for (const char* sidecar : { ".cursor.json", ".id.json", ".staged.mov" })
        EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(".mov", sidecar))) << sidecar;
}

TEST_F(KivoProgram, AKilledRecordingCanStillBeStaged)
{
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("rolling "); }, kEventCeiling)) << output.constData();
    ASSERT_EQ(movies().size(), 1u);
    const QString movie = folder + "/" + movies().front();
    const QString cursor = QString(movie).replace(".mov", ".cursor.json");
    const QString id = QString(movie).replace(".mov", ".id.json");
    // Killed as soon as some picture is on disk: nothing of Kivo runs after that.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto probe = platform::media::probeMovie(movie);
            return probe && probe->durationSeconds > 0;
        },
        kEventCeiling));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(cursor) && QFileInfo::exists(id); }, kEventCeiling));
    // A process id of 0 would signal the whole group, this test included.
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(program.processId(), SIGKILL);
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_TRUE(QFileInfo::exists(cursor));
    EXPECT_TRUE(QFileInfo::exists(id));

    QProcess stage;
    stage.setProcessChannelMode(QProcess::MergedChannels);
    stage.start(qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo"), { "--stage", movie });
    ASSERT_TRUE(stage.waitForFinished(kEventCeiling));
    const QByteArray printed = stage.readAll();
    EXPECT_EQ(stage.exitCode(), 0) << printed.constData();
    EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(".mov", ".staged.mov"))) << printed.constData();
}

TEST_F(KivoProgram, ARetakeLeavesNoFileOfTheRecordingItDiscards)
{
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("rolling "); }, kEventCeiling)) << output.constData();
    ASSERT_EQ(movies().size(), 1u);
    const QString first = QFileInfo(movies().front()).completeBaseName();
    // Long enough for the library and the recording to have written beside it.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(folder + "/" + first + ".id.json"); }, kEventCeiling));
    // A movie is named by the second it starts in: a retake within that second would
    // take the discarded one's name again, and its files would read as left behind.
    ASSERT_TRUE(
        waitUntil([&] { return !first.endsWith(QTime::currentTime().toString(QStringLiteral("HH.mm.ss"))); }, 5000));
    sibling.beacons.clear();
    sibling.send("retake");
    ASSERT_TRUE(
        waitUntil([&] { return sibling.beacons.contains("idle") && sibling.lastStartsWith("rolling "); }, 10000))
        << output.constData();
    // The discarded recording's files go once its teardown has run, which a busy machine
    // may hold up for a while.
    QStringList left;
    EXPECT_TRUE(waitUntil(
        [&] {
            left = QDir(folder).entryList({ first + ".*" }, QDir::Files);
            return left.isEmpty();
        },
        kEventCeiling))
        << left.join(", ").toStdString() << "\n"
        << (output += program.readAll()).constData();
    EXPECT_FALSE(output.contains("moved or renamed")) << output.constData();
}

// Where a crashed program stood: each thread's stack from the core it left in `folder`,
// when gdb is there to read it.
QByteArray backtraceFromCore(const QString& folder)
{
    const QStringList cores = QDir(folder).entryList({ QStringLiteral("core*") }, QDir::Files);
    if (cores.isEmpty())
        return "no core was left in " + folder.toUtf8();
    const QString core = folder + u'/' + cores.front();
    QProcess gdb;
    gdb.setProcessChannelMode(QProcess::MergedChannels);
    gdb.start(QStringLiteral("gdb"),
        { "-batch", "-ex", "thread apply all bt 25", qEnvironmentVariable("KIVO_BUILD_DIR") + "/src/app/kivo", core });
    if (!gdb.waitForFinished(kEventCeiling))
        return "the core is " + core.toUtf8() + " (gdb could not read it)";
    return "the core is " + core.toUtf8() + "\n" + gdb.readAll().right(60000);
}

TEST(KivoProgramUnderNohup, OutlivesItsTerminal)
{
    KIVO_REQUIRE_DISPLAY();
    // Under load a crash on the way out showed here only now and then: one leaves a core,
    // read below, so that the run that meets it says where each thread stood.
    const rlimit cores { RLIM_INFINITY, RLIM_INFINITY };
    ::setrlimit(RLIMIT_CORE, &cores);
    const QString folder = kivo::test::freshFolder(QStringLiteral("cores"));
    QProcess program;
    program.setWorkingDirectory(folder);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(
        QStringLiteral("nohup"), { qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo") });
    ASSERT_TRUE(program.waitForStarted());
    QByteArray output;
    ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));
    // A process id of 0 would signal the whole group, this test included.
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(program.processId(), SIGHUP);
    EXPECT_FALSE(program.waitForFinished(1500)) << output.constData();
    ASSERT_EQ(program.state(), QProcess::Running);
    ::kill(program.processId(), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    output += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit)
        << output.constData() << "\n"
        << (program.exitStatus() == QProcess::CrashExit ? backtraceFromCore(folder) : QByteArray()).constData();
    EXPECT_EQ(program.exitCode(), 0) << output.constData();
}

#include "KivoProgram_test.moc"

TEST_F(KivoProgram, TheAppsQuitWhileRollingEndsOnlyOnceTheRecordingIsKept)
{
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("rolling "); }, kEventCeiling)) << output.constData();
    spin(1200);
    ASSERT_EQ(movies().size(), 1u);
    const QString movie = folder + "/" + movies().front();

    // The app menu's Quit Kivo, by its shortcut in the main window opened at launch.
    xdotool({ "search", "--sync", "--onlyvisible", "--name", "^Kivo$", "windowfocus", "--sync" });
    xdotool({ "key", "ctrl+q" });
    ASSERT_TRUE(program.waitForFinished(60000)) << output.constData();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const auto probe = platform::media::probeMovie(movie);
    ASSERT_TRUE(probe.has_value()) << output.constData();
    EXPECT_GT(probe->durationSeconds, 0.5);
    EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(".mov", ".staged.mov")));
}
