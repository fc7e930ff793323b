// kivo-test-needs: display dbus pulse
// kivo-test-timeout: 900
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

#include <atomic>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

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

    struct Event {
        xcb_window_t window = XCB_WINDOW_NONE;
        bool mapped = false; // else unmapped or destroyed
        bool overrideRedirect = false;
    };
    // Hands every top-level window mapped, unmapped or destroyed since the last call to `seen`.
    void follow(const std::function<void(const Event&)>& seen)
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
                if (map->event == root_)
                    seen({ map->window, true, bool(map->override_redirect) });
            } else if (type == XCB_UNMAP_NOTIFY) {
                const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event);
                if (unmap->event == root_)
                    seen({ unmap->window, false, false });
            } else if (type == XCB_DESTROY_NOTIFY) {
                const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                if (destroyed->event == root_)
                    seen({ destroyed->window, false, false });
            }
            free(event);
        }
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

// One busy loop at normal priority on each core, as a build beside Kivo keeps them,
// for as long as it lives.
class BusyLoops
{
public:
    BusyLoops()
    {
        const int cores = std::max(1, int(std::thread::hardware_concurrency()));
        for (int i = 0; i < cores; ++i) {
            auto loop = std::make_unique<QProcess>();
            loop->start(QStringLiteral("sh"), { QStringLiteral("-c"), QStringLiteral("while :; do :; done") });
            if (loop->waitForStarted())
                loops_.push_back(std::move(loop));
        }
        started_ = cores;
    }
    ~BusyLoops() { stop(); }
    // Whether every loop started and has spent at least a tenth of a second on a core.
    bool allRan() const
    {
        if (int(loops_.size()) != started_)
            return false;
        const long ticks = ::sysconf(_SC_CLK_TCK);
        for (const auto& loop : loops_) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(loop->processId()));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            // utime and stime are the 14th and 15th fields, after the name in parentheses.
            const QByteArray line = stat.readAll();
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() < 13 || ticks <= 0)
                return false;
            const double spent = double(fields[11].toLongLong() + fields[12].toLongLong()) / double(ticks);
            if (spent < 0.1)
                return false;
        }
        return true;
    }
    void stop()
    {
        for (const auto& loop : loops_) {
            loop->kill();
            loop->waitForFinished();
        }
        loops_.clear();
    }

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
    int started_ = 0;
};

// Reads the whole X screen again and again on a thread of its own and notes when each
// picture was taken and whether it differs from the one taken before the last mark.
class ScreenWatch
{
public:
    ScreenWatch()
        : c_(xcb_connect(nullptr, nullptr))
    {
        clock_.start();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        root_ = screen->root;
        width_ = screen->width_in_pixels;
        height_ = screen->height_in_pixels;
        grabbing_ = !grab().empty();
        if (grabbing_)
            thread_ = std::thread([this] { run(); });
    }
    ~ScreenWatch()
    {
        stop();
        xcb_disconnect(c_);
    }
    bool grabbing() const { return grabbing_; }
    // How many different pictures were taken.
    size_t pictures()
    {
        const std::lock_guard lock(mutex_);
        return shots_.size();
    }
    // Seconds on the watch's clock.
    double now() const { return clock_.nsecsElapsed() / 1e9; }
    // Now, once a picture of the screen as it stands is in hand.
    double mark()
    {
        const double asked = now();
        waitUntil(
            [&] {
                const std::lock_guard lock(mutex_);
                return !shots_.empty() && lastTaken_ > asked;
            },
            kEventCeiling);
        return now();
    }
    // When the first picture taken after `since` differed from the last one taken before
    // it; waits up to `ms` for it.
    std::optional<double> firstChangeAfter(double since, int ms)
    {
        std::optional<double> found;
        waitUntil(
            [&] {
                const std::lock_guard lock(mutex_);
                const std::vector<uint32_t>* before = nullptr;
                for (const Shot& shot : shots_) {
                    if (shot.firstAt < since) {
                        before = &shot.pixels;
                        continue;
                    }
                    if (before && differs(*before, shot.pixels)) {
                        found = shot.firstAt;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
    // The largest share of one colour in a picture on screen between `since` and
    // `until` (an empty window is all one colour), and in the last picture before `since`.
    struct Plainest {
        double share = 0;
        double at = 0;
        double before = 0;
    };
    Plainest plainest(double since, double until)
    {
        const std::lock_guard lock(mutex_);
        Plainest found;
        for (const Shot& shot : shots_) {
            const double share = oneColour(shot.pixels);
            if (shot.firstAt < since)
                found.before = share;
            else if (shot.firstAt <= until && share > found.share)
                found = { share, shot.firstAt, found.before };
        }
        return found;
    }
    // Once a picture taken after `at` is in hand.
    void waitPast(double at)
    {
        waitUntil(
            [&] {
                const std::lock_guard lock(mutex_);
                return lastTaken_ > at;
            },
            kEventCeiling);
    }
    void stop()
    {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
    }

private:
    // One picture, and since when it was on screen.
    struct Shot {
        double firstAt = 0;
        std::vector<uint32_t> pixels;
    };
    // Every fourth pixel of rows spread down the screen: a moment's flash or lift changes
    // far more. Rows, not the whole screen: the watch must not starve the X server that
    // the moment's pictures go through.
    static constexpr int kRows = 48;
    std::vector<uint32_t> grab()
    {
        std::vector<xcb_get_image_cookie_t> asked;
        for (int i = 0; i < kRows; ++i)
            asked.push_back(xcb_get_image(
                c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, int16_t((2 * i + 1) * height_ / (2 * kRows)), width_, 1, ~0u));
        std::vector<uint32_t> sampled;
        sampled.reserve(size_t(width_ / 4 + 1) * kRows);
        bool whole = true;
        for (const xcb_get_image_cookie_t cookie : asked) {
            auto* reply = xcb_get_image_reply(c_, cookie, nullptr);
            if (reply && xcb_get_image_data_length(reply) == int(width_) * 4) {
                const auto* data = reinterpret_cast<const uint32_t*>(xcb_get_image_data(reply));
                for (int x = 0; x < width_; x += 4)
                    sampled.push_back(data[x] & 0xffffff);
            } else {
                whole = false;
            }
            free(reply);
        }
        return whole ? sampled : std::vector<uint32_t> {};
    }
    static double oneColour(const std::vector<uint32_t>& pixels)
    {
        if (pixels.empty())
            return 0;
        std::unordered_map<uint32_t, size_t> counts;
        size_t most = 0;
        for (const uint32_t p : pixels)
            most = std::max(most, ++counts[p]);
        return double(most) / double(pixels.size());
    }
    // More than half a percent of the samples moved by more than a trace.
    static bool differs(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
    {
        if (a.size() != b.size())
            return true;
        size_t moved = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const auto channel = [](uint32_t p, int shift) { return int((p >> shift) & 0xff); };
            int most = 0;
            for (int shift : { 0, 8, 16 })
                most = std::max(most, std::abs(channel(a[i], shift) - channel(b[i], shift)));
            if (most > 6)
                ++moved;
        }
        return moved * 200 > a.size();
    }
    void run()
    {
        while (running_) {
            std::vector<uint32_t> pixels = grab();
            // When the picture was in hand: a change is never counted earlier than seen.
            const double at = now();
            if (pixels.empty())
                continue;
            const std::lock_guard lock(mutex_);
            lastTaken_ = at;
            // A still stretch is one picture.
            if (shots_.empty() || shots_.back().pixels != pixels)
                shots_.push_back({ at, std::move(pixels) });
        }
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    uint16_t width_ = 0, height_ = 0;
    QElapsedTimer clock_;
    bool grabbing_ = false;
    std::atomic<bool> running_ { true };
    std::mutex mutex_;
    std::vector<Shot> shots_;
    double lastTaken_ = -1;
    std::thread thread_;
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
        // A crash leaves a core here, read by `whereItStands`.
        const rlimit cores { RLIM_INFINITY, RLIM_INFINITY };
        ::setrlimit(RLIMIT_CORE, &cores);
        program.setWorkingDirectory(kivo::test::freshFolder(QStringLiteral("cores")));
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
    // Every core busy, as beside a build.
    BusyLoops busy;
    spin(1500);
    ASSERT_EQ(movies().size(), 1u);
    const QString movie = folder + "/" + movies().front();
    const QString staged = QString(movie).replace(".mov", ".staged.mov");

    // What a person sees: the picture on the screen, from the stop key on.
    ScreenWatch watch;
    ASSERT_TRUE(watch.grabbing()) << "the screen could not be read";
    covers.drain();
    const double stopAt = watch.mark();
    pressRecordKey();
    const auto changed = watch.firstChangeAfter(stopAt, kEventCeiling);
    output += program.readAll();
    ASSERT_TRUE(changed.has_value()) << "the screen stood still after the stop key (" << watch.pictures()
                                     << " pictures)\n"
                                     << output.constData();
    // How soon is a speed goal, measured by bench/moment-at-stop; here it is only reported.
    kivo::test::reportFigure(*changed - stopAt, 0.8, "stop key to the first changed picture on screen, cores busy");

    // The moment's window is up; the main window stays out of sight until it settles.
    const std::optional<xcb_window_t> moment = covers.nextMapped(kEventCeiling);
    ASSERT_TRUE(moment.has_value()) << output.constData();
    EXPECT_FALSE(QFileInfo::exists(staged)) << "the moment came after the staging";
    std::optional<double> mainMappedAt;
    std::optional<double> momentGoneAt;
    std::optional<double> settledSeenAt;
    ASSERT_TRUE(waitUntil(
        [&] {
            output += program.readAll();
            if (!settledSeenAt && output.contains("Kivo moment: the card settles at"))
                settledSeenAt = watch.now();
            covers.follow([&](const ScreenCovers::Event& event) {
                if (event.mapped && !event.overrideRedirect && !mainMappedAt)
                    mainMappedAt = watch.now();
                if (!event.mapped && event.window == *moment && !momentGoneAt)
                    momentGoneAt = watch.now();
            });
            return momentGoneAt.has_value();
        },
        kEventCeiling))
        << output.constData();
    // What takes over has drawn before the moment goes: never an empty window between.
    ASSERT_TRUE(settledSeenAt.has_value()) << output.constData();
    watch.waitPast(*momentGoneAt + 1.0);
    watch.stop();
    const ScreenWatch::Plainest plain = watch.plainest(*settledSeenAt, *momentGoneAt + 1.0);
    kivo::test::reportFigure(plain.share, 0.97, "the plainest picture around the hand-over, share of one colour");
    if (plain.before < 0.97) {
        EXPECT_LT(plain.share, 0.97) << "an empty window was on screen at " << plain.at - *momentGoneAt
                                     << " s from the moment's going";
    }
    const double onScreen = *momentGoneAt - *changed;
    kivo::test::reportFigure(onScreen, 5, "the moment on screen (at least)");
    EXPECT_GE(onScreen, 5.0) << output.constData();
    if (mainMappedAt) {
        ASSERT_TRUE(settledSeenAt.has_value()) << output.constData();
        EXPECT_GE(*mainMappedAt, *settledSeenAt - 0.05) << "the editor came up under the moment before it settled";
    }
    EXPECT_TRUE(busy.allRan()) << "the cores were not kept busy";
    busy.stop();

    // The staged movie is made after the moment, the original kept.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(staged); }, kEventCeiling)) << output.constData();
    EXPECT_TRUE(QFileInfo::exists(movie));
    EXPECT_EQ(sibling.last(), "idle");

    // Its beats, as the moment told them on its own clock: all of them, in order. How near
    // each comes to its due time is a speed goal, measured by bench/moment-at-stop and only
    // reported here. A plan that came late moves the rest later by as much.
    output += program.readAll();
    const auto at = [&](const char* what) -> std::optional<double> {
        const QRegularExpression line(
            QStringLiteral("Kivo moment: %1 at ([0-9]+\\.[0-9]+) s").arg(QLatin1String(what)));
        const auto match = line.match(QString::fromUtf8(output));
        return match.hasMatch() ? std::optional(match.captured(1).toDouble()) : std::nullopt;
    };
    const auto plan = at("the edit is ready");
    ASSERT_TRUE(plan.has_value()) << output.constData();
    const double late = std::max(0.0, *plan - 0.5);
    struct Beat {
        const char* what;
        double due; // on the moment's clock
    };
    // Without a compositor the card fades where it settled and hands over 0.3 s later.
    const Beat beats[] = { { "the card lands", 0.33 }, { "the card plays", 1.05 + late },
        { "the card settles", 5.25 + late }, { "it hands over", 5.55 + late } };
    constexpr double kTolerance = 0.3;
    double last = 0;
    for (const Beat& beat : beats) {
        SCOPED_TRACE(beat.what);
        const auto came = at(beat.what);
        ASSERT_TRUE(came.has_value()) << output.constData();
        kivo::test::reportFigure(*came, beat.due + kTolerance,
            qPrintable(QStringLiteral("the moment's %1 on its clock (due %2 s)").arg(beat.what).arg(beat.due)));
        EXPECT_GE(*came, last) << "the beats come in order";
        last = *came;
    }
    // For the benchmark: where the moment's time went, as kivo told it.
    if (qEnvironmentVariableIsSet("KIVO_BENCH_MOMENT_LOG"))
        for (const QByteArray& line : output.split('\n'))
            if (line.contains("Kivo moment:") || line.contains("rendered with") || line.contains("Frame ")
                || line.contains("frame rendered"))
                std::fprintf(stderr, "[ kivo ] %s\n", line.constData());
}

TEST_F(KivoProgram, TheRecordKeyPressedAgainAroundAStopNeverBringsItDown)
{
    // The record key again as each stop's moment comes up and within its first second,
    // while the editor opens behind it: each starts a new recording, whose stop puts the
    // next moment up over the last one. Never a crash.
    const int afterTheMoment[] = { 0, 100, 300, 600, 1000 }; // ms
    const auto howItEnded = [&] {
        return std::string(program.exitStatus() == QProcess::CrashExit ? "kivo crashed" : "kivo ended") + " with "
            + std::to_string(program.exitCode()) + "\n" + output.constData() + "\n"
            + kivo::test::whereItStands(program).constData();
    };
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.lastStartsWith("rolling "); }, kEventCeiling)) << output.constData();
    for (const int after : afterTheMoment) {
        SCOPED_TRACE(after);
        spin(1200);
        output += program.readAll();
        const qsizetype moments = output.count("Kivo moment: its first frame is on screen");
        pressRecordKey();
        // The moment comes up once the stop has settled, when the key records again.
        ASSERT_TRUE(waitUntil(
            [&] {
                output += program.readAll();
                return output.count("Kivo moment: its first frame is on screen") > moments
                    || program.state() != QProcess::Running;
            },
            kEventCeiling))
            << output.constData() << kivo::test::whereItStands(program).constData();
        spin(after);
        pressRecordKey();
        ASSERT_TRUE(waitUntil(
            [&] {
                output += program.readAll();
                return sibling.lastStartsWith("rolling ") || program.state() != QProcess::Running;
            },
            kEventCeiling))
            << output.constData() << kivo::test::whereItStands(program).constData();
        ASSERT_EQ(program.state(), QProcess::Running) << howItEnded();
    }
    spin(1200);
    pressRecordKey();
    ASSERT_TRUE(waitUntil([&] { return sibling.last() == "idle"; }, kEventCeiling)) << output.constData();
    // The last moment plays out and hands over.
    ASSERT_TRUE(waitUntil(
        [&] {
            output += program.readAll();
            return output.count("Kivo moment: it hands over") >= 1 || program.state() != QProcess::Running;
        },
        kEventCeiling))
        << output.constData();
    ASSERT_EQ(program.state(), QProcess::Running) << howItEnded();
    kivo::test::signalProgram(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(kEventCeiling)) << output.constData();
    output += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(program.exitCode(), 0) << output.constData();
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

    kivo::test::signalProgram(program, SIGTERM);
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
    kivo::test::signalProgram(program, SIGHUP);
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
    kivo::test::signalProgram(program, SIGKILL);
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
    kivo::test::signalProgram(program, SIGHUP);
    EXPECT_FALSE(program.waitForFinished(1500)) << output.constData();
    ASSERT_EQ(program.state(), QProcess::Running);
    kivo::test::signalProgram(program, SIGTERM);
    ASSERT_TRUE(program.waitForFinished(30000));
    output += program.readAll();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.constData() << "\n"
                                                          << kivo::test::whereItStands(program).constData();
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
