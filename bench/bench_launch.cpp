// Launching the kivo program against launching a bare application with one empty Qt
// Quick window (launch_reference), taking turns in one run. For each launch: the time
// to Kivo's tray item registered with the tray host, the time to the first window of
// the process mapped on screen (a top-level X window of the process, by _NET_WM_PID,
// in the viewable state: Qt maps a window as its first frame is about to be shown, and
// no log line marks the frame itself), and the resident memory once the process has
// settled. Kivo starts each time in a fresh home whose first run is already done, so
// its main window opens at launch. Each set of pairs is run twice: with cold caches (a
// first launch, every shader compiled) and with warm ones (each program's own caches
// kept from an earlier launch, as at every later launch).
//
// Runs inside tests/support/kivo-test-env --display --dbus --statusnotifier.
// KIVO_BENCH_RUNS sets the number of pairs (3 unless told).

#include "BenchMeasure.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// The tray items the tray host knows, read with one plain property call (an interface
// object would introspect the host on every poll).
QStringList trayItems()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
        QStringLiteral("/StatusNotifierWatcher"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("RegisteredStatusNotifierItems");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().first().value<QDBusVariant>().variant().toStringList();
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply
        = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return value;
}

// The title of a viewable top-level window of process `pid`, if one is mapped now.
std::optional<QString> mappedWindow(xcb_connection_t* connection, uint32_t pid)
{
    static const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    static const xcb_atom_t nameAtom = atom(connection, "_NET_WM_NAME");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return std::nullopt;
    std::optional<QString> found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t* attributes
            = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!viewable)
            continue;
        xcb_get_property_reply_t* owner = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = owner && xcb_get_property_value_length(owner) == 4
            && *static_cast<const uint32_t*>(xcb_get_property_value(owner)) == pid;
        free(owner);
        if (!ours)
            continue;
        xcb_get_property_reply_t* name = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, children[i], nameAtom, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        found = name ? QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name)),
                           xcb_get_property_value_length(name))
                     : QString();
        free(name);
    }
    free(tree);
    return found;
}

double residentMiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

struct Launch {
    double tray = -1; // seconds to the tray item registered; -1 when none came
    double window = -1; // seconds to the first window mapped; -1 when none came
    QString title;
    double idleMiB = 0;
    bool ok = false;
};

// Launches `program` in `environment`, follows it until its window (and, when asked, its
// tray item) is up and its resident memory has settled, then ends it.
Launch launch(const QString& program, const QProcessEnvironment& environment, bool withTray)
{
    constexpr double kLimit = 60; // seconds allowed for the whole start
    Launch out;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const QStringList itemsBefore = trayItems();
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    const auto start = Clock::now();
    process.start(program);
    if (!process.waitForStarted(30000)) {
        xcb_disconnect(connection);
        return out;
    }
    const auto pid = uint32_t(process.processId());
    const auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    while (since() < kLimit && process.state() == QProcess::Running) {
        if (out.window < 0)
            if (const auto title = mappedWindow(connection, pid)) {
                out.window = since();
                out.title = *title;
            }
        if (withTray && out.tray < 0)
            for (const QString& item : trayItems())
                if (!itemsBefore.contains(item))
                    out.tray = since();
        if (out.window >= 0 && (!withTray || out.tray >= 0))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Settled: the resident set moved by less than 1 MiB over two seconds.
    double last = residentMiB(pid);
    for (int stable = 0; stable < 8 && since() < kLimit + 30 && process.state() == QProcess::Running;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double now = residentMiB(pid);
        stable = std::abs(now - last) < 1 ? stable + 1 : 0;
        last = now;
    }
    out.idleMiB = last;
    out.ok = process.state() == QProcess::Running && out.window >= 0 && (!withTray || out.tray >= 0);
    ::kill(pid_t(pid), SIGTERM);
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(30000);
    }
    xcb_disconnect(connection);
    return out;
}

// Kivo's home for one launch: fresh, with its first run done. Its caches (Qt's and Mesa's
// compiled shaders among them) are in `caches`.
QProcessEnvironment kivoHome(const QTemporaryDir& home, const QString& caches)
{
    QDir(home.path()).mkpath(QStringLiteral("Videos"));
    QDir(home.path()).mkpath(QStringLiteral(".config/com.norrix.kivo"));
    QFile defaults(home.filePath(QStringLiteral(".config/com.norrix.kivo/defaults.json")));
    if (defaults.open(QIODevice::WriteOnly))
        defaults.write(R"({"kivo4.firstRun.done": true})");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), caches);
    return environment;
}

QProcessEnvironment referenceHome(const QString& caches)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), caches);
    return environment;
}

std::string shown(std::vector<double> values, int decimals)
{
    return bench::shown(bench::spread(std::move(values)), decimals);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt takes the locale from the environment; the figures keep a point for decimals.
    std::setlocale(LC_NUMERIC, "C");
    const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !bus
        || !bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value()) {
        std::fprintf(stderr, "bench_launch: run it inside tests/support/kivo-test-env --display --dbus --statusnotifier\n");
        return 2;
    }
    const QString kivo = QStringLiteral(KIVO_BENCH_KIVO);
    const QString reference = QStringLiteral(KIVO_BENCH_LAUNCH_REFERENCE);
    const int n = bench::runs();
    // Both programs meet the same caches: "cold", empty ones at every launch (a first
    // launch: software GL compiles every shader the window draws with), then "warm", one
    // cache each, kept from a launch before that is not counted (every later launch).
    for (const bool warm : { false, true }) {
        const char* caches = warm ? "warm" : "cold";
        QTemporaryDir refKept, ownKept;
        if (warm) {
            QTemporaryDir home;
            if (!launch(reference, referenceHome(refKept.path()), false).ok
                || !launch(kivo, kivoHome(home, ownKept.path()), true).ok) {
                std::fprintf(stderr, "bench_launch: a launch that fills the caches failed\n");
                return 1;
            }
        }
        const std::string loadBefore = bench::load();
        std::vector<double> refWindow, refIdle, ownTray, ownWindow, ownIdle, windowRatio, idleRatio;
        for (int i = 0; i < n; ++i) {
            QTemporaryDir refFresh, ownFresh, home;
            const Launch ref = launch(reference, referenceHome(warm ? refKept.path() : refFresh.path()), false);
            const Launch own = launch(kivo, kivoHome(home, warm ? ownKept.path() : ownFresh.path()), true);
            std::printf("  launch run %d, %s caches: reference window %.3f s, idle %.0f MiB | kivo tray %.3f s, window "
                        "%.3f s (\"%s\"), idle %.0f MiB%s\n",
                i + 1, caches, ref.window, ref.idleMiB, own.tray, own.window, qPrintable(own.title), own.idleMiB,
                ref.ok && own.ok ? "" : "  (a run failed)");
            std::fflush(stdout);
            if (!ref.ok || !own.ok)
                return 1;
            refWindow.push_back(ref.window);
            refIdle.push_back(ref.idleMiB);
            ownTray.push_back(own.tray);
            ownWindow.push_back(own.window);
            ownIdle.push_back(own.idleMiB);
            windowRatio.push_back(own.window / ref.window);
            idleRatio.push_back(own.idleMiB / ref.idleMiB);
        }
        std::printf("  launch with %s caches over %d pairs (load %s at the start, %s at the end), median "
                    "(lowest-highest):\n",
            caches, n, loadBefore.c_str(), bench::load().c_str());
        std::printf("    reference window mapped %s s, idle resident %s MiB\n", shown(refWindow, 3).c_str(),
            shown(refIdle, 0).c_str());
        std::printf("    kivo      tray item %s s, window mapped %s s, idle resident %s MiB\n",
            shown(ownTray, 3).c_str(), shown(ownWindow, 3).c_str(), shown(ownIdle, 0).c_str());
        std::printf("    kivo / reference: window %s, idle resident %s\n", shown(windowRatio, 2).c_str(),
            shown(idleRatio, 2).c_str());
    }
    return 0;
}
