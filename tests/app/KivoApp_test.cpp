// kivo-test-needs: display dbus pulse statusnotifier
//
// The kivo program as a desktop app: its menus as the probe prints them, its tray item
// registered with the tray host, the first run and then the main window on a fresh
// launch, and a second launch bringing the running Kivo forward instead of starting
// another.

#include "KivoRunning.h"
#include "support/XAtoms.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xcb/xcb.h>

#include <csignal>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;

namespace
{

QString kivoProgram()
{
    return qEnvironmentVariable("KIVO_BUILD_DIR") + QStringLiteral("/src/app/kivo");
}

// The X windows with exactly this title that are mapped now.
QStringList visibleWindows(const QString& title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
        { QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
            QStringLiteral("^%1$").arg(title) });
    search.waitForFinished(15000);
    return QString::fromUtf8(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// The tray items the tray host knows, as "bus name/path".
QStringList registeredTrayItems()
{
    QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus());
    return watcher.property("RegisteredStatusNotifierItems").toStringList();
}

// The labels of a tray item's menu as the tray host reads them, in order.
QStringList trayMenuLabels(const QString& item)
{
    QProcess layout;
    layout.start(QStringLiteral("gdbus"),
        { "call", "--session", "-d", item, "-o", "/MenuBar", "-m", "com.canonical.dbusmenu.GetLayout", "0", "--", "-1",
            "@as []" });
    layout.waitForFinished(15000);
    QStringList labels;
    const QRegularExpression label(QStringLiteral("'label': <'([^']*)'>"));
    for (auto it = label.globalMatch(QString::fromUtf8(layout.readAllStandardOutput())); it.hasNext();)
        labels << it.next().captured(1);
    return labels;
}

using kivo::test::atom;

// What a window manager sends when the person clicks a window's close button; sent once
// the window has the keyboard, as a person's click would find it.
void closeAsTheWindowManagerDoes(xcb_window_t window)
{
    waitUntil(
        [window] {
            QProcess focus;
            focus.start(QStringLiteral("xdotool"), { QStringLiteral("getwindowfocus") });
            focus.waitForFinished(15000);
            return focus.readAllStandardOutput().trimmed().toUInt() == window;
        },
        20000);
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(connection, "WM_PROTOCOLS");
    message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    // A round trip before letting go: the server has then handled the send.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// Closes the window titled `title` as the window manager would, and waits until it is
// gone. A window Qt made anew while it was coming up is another X window, so it gets a
// close of its own; one window is never asked twice.
bool closeByTitle(const QString& title)
{
    QString sentTo;
    return waitUntil(
        [&] {
            const QStringList shown = visibleWindows(title);
            if (shown.isEmpty())
                return true;
            if (shown.first() != sentTo) {
                sentTo = shown.first();
                closeAsTheWindowManagerDoes(sentTo.toUInt());
            }
            return false;
        },
        20000);
}

// The environment of a kivo living in `home`, a home never run in before.
QProcessEnvironment homeOfItsOwn(const QTemporaryDir& home)
{
    QDir(home.path()).mkpath(QStringLiteral("Videos"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("KIVO_PROBE_MAIN_MENU"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    return environment;
}

} // namespace

// Runs the menu probe in `environment` and checks that it printed the menus alone and
// ended well.
void probeMenus(QProcessEnvironment environment)
{
    QProcess program;
    environment.insert(QStringLiteral("KIVO_PROBE_MAIN_MENU"), QStringLiteral("1"));
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    program.setProcessEnvironment(environment);
    program.start(kivoProgram());
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();
    const QStringList lines
        = QString::fromUtf8(program.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(lines,
        (QStringList { "Kivo ▸ Check for Updates…", "Kivo ▸ What’s New in Kivo…", "Kivo ▸ Settings…",
            "Kivo ▸ Quit Kivo", "File ▸ Close Window", "Edit ▸ Undo", "Edit ▸ Redo", "View ▸ Enter Full Screen" }));
}

TEST(KivoApp, TheMenuProbePrintsEveryMenuItemAndEnds)
{
    probeMenus(QProcessEnvironment::systemEnvironment());
}

TEST(KivoApp, AFreshHomeGetsTheFirstRunThenTheMainWindowAndASecondLaunchBringsKivoForward)
{
    // A home of its own, never run in before.
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("Videos"));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("KIVO_PROBE_MAIN_MENU"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    const QString welcome = QStringLiteral("Welcome to Kivo");
    const QString main = QStringLiteral("Kivo");
    const auto secondLaunch = [&] {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(kivoProgram());
        EXPECT_TRUE(second.waitForFinished(60000));
        EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().constData();
        EXPECT_TRUE(second.readAllStandardOutput().contains("Kivo is already running; it was asked to come forward."));
    };

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(kivoProgram());
    QByteArray output;
    ASSERT_TRUE(kivo::test::saysItIsRunning(first, output));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(welcome).size() == 1; }, kEventCeiling)) << "the first run opens";
    EXPECT_TRUE(waitUntil([] { return registeredTrayItems().size() == 1; }, kEventCeiling))
        << "the tray item registers with the tray host: " << registeredTrayItems().join(u',').toStdString();
    // The tray's menu carries the app's menus above its Quit.
    const QStringList labels = trayMenuLabels(registeredTrayItems().value(0));
    EXPECT_EQ(labels.mid(labels.indexOf(QStringLiteral("Kivo"))),
        (QStringList { "Kivo", "Check for Updates…", "What’s New in Kivo…", "Settings…", "Quit Kivo", "File",
            "Close Window", "Edit", "Undo", "Redo", "View", "Enter Full Screen", "Quit Kivo" }))
        << labels.join(u',').toStdString();
    EXPECT_TRUE(visibleWindows(main).isEmpty());

    // The menu probe beside a running Kivo prints its menus and leaves that Kivo alone.
    probeMenus(environment);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(visibleWindows(welcome).size(), 1);

    // A second launch while the first run is up brings the first run forward.
    secondLaunch();
    EXPECT_EQ(visibleWindows(welcome).size(), 1);
    EXPECT_TRUE(visibleWindows(main).isEmpty());

    // Closing the first run opens the main window.
    ASSERT_TRUE(closeByTitle(welcome));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(main).size() == 1; }, kEventCeiling));
    EXPECT_TRUE(visibleWindows(welcome).isEmpty());

    ASSERT_TRUE(closeByTitle(main));
    EXPECT_EQ(first.state(), QProcess::Running) << "closing the last window does not end Kivo";

    secondLaunch();
    EXPECT_TRUE(waitUntil([&] { return visibleWindows(main).size() == 1; }, kEventCeiling))
        << "the running Kivo shows its main window again, and no second one";
    EXPECT_TRUE(visibleWindows(welcome).isEmpty());
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_EQ(registeredTrayItems().size(), 1) << "the second launch made no tray item of its own";

    kivo::test::signalProgram(first, SIGTERM);
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST(KivoApp, AQuitDuringTheFirstRunBringsTheFirstRunBackAtTheNextLaunch)
{
    QTemporaryDir home;
    const QProcessEnvironment environment = homeOfItsOwn(home);
    const QString welcome = QStringLiteral("Welcome to Kivo");
    const QString main = QStringLiteral("Kivo");
    const auto launch = [&](QProcess& program) {
        program.setProcessEnvironment(environment);
        program.start(kivoProgram());
        QByteArray output;
        return kivo::test::saysItIsRunning(program, output);
    };

    // The person quits while the first run is up; the quit takes the road the app's Quit
    // and the session's end take.
    QProcess first;
    ASSERT_TRUE(launch(first));
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(welcome).size() == 1; }, kEventCeiling)) << "the first run opens";
    kivo::test::signalProgram(first, SIGTERM);
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".config/com.norrix.kivo/defaults.json"))))
        << "the first launch wrote its defaults";

    QProcess second;
    ASSERT_TRUE(launch(second));
    EXPECT_TRUE(waitUntil([&] { return visibleWindows(welcome).size() == 1; }, kEventCeiling))
        << "the first run opens again: it never went through";
    EXPECT_TRUE(visibleWindows(main).isEmpty());
    kivo::test::signalProgram(second, SIGTERM);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitCode(), 0);
}

TEST(KivoApp, TheMainWindowComesBackWhereThePersonLeftItAfterARelaunch)
{
    QTemporaryDir home;
    QDir(home.path()).mkpath(QStringLiteral("Videos"));
    QDir(home.path()).mkpath(QStringLiteral(".config/com.norrix.kivo"));
    {
        // Kivo ran before and its first run is done: the main window opens at launch.
        QFile defaults(home.filePath(QStringLiteral(".config/com.norrix.kivo/defaults.json")));
        ASSERT_TRUE(defaults.open(QIODevice::WriteOnly));
        defaults.write(R"({"kivo4.firstRun.done": true})");
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("KIVO_PROBE_MAIN_MENU"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    const auto geometry = [] {
        QProcess query;
        query.start(QStringLiteral("xdotool"),
            { "search", "--onlyvisible", "--name", "^Kivo$", "getwindowgeometry", "--shell" });
        query.waitForFinished(15000);
        return QString::fromUtf8(query.readAllStandardOutput());
    };

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(kivoProgram());
    QByteArray output;
    ASSERT_TRUE(kivo::test::saysItIsRunning(first, output));
    ASSERT_TRUE(waitUntil([] { return visibleWindows(QStringLiteral("Kivo")).size() == 1; }, kEventCeiling));
    EXPECT_TRUE(waitUntil([&] { return geometry().contains("WIDTH=1216\nHEIGHT=760"); }, kEventCeiling))
        << geometry().toStdString();
    ASSERT_TRUE(waitUntil(
        [&] {
            const QStringList shown = visibleWindows(QStringLiteral("Kivo"));
            if (!shown.isEmpty())
                QProcess::execute(QStringLiteral("xdotool"), { "windowmove", "--sync", shown.first(), "100", "120" });
            return geometry().contains("X=100\nY=120");
        },
        kEventCeiling))
        << geometry().toStdString();
    // The close comes after the move on the X connection, so Kivo has seen where it is.
    ASSERT_TRUE(closeByTitle(QStringLiteral("Kivo")));
    kivo::test::signalProgram(first, SIGTERM);
    ASSERT_TRUE(first.waitForFinished(60000));

    QProcess again;
    again.setProcessEnvironment(environment);
    again.start(kivoProgram());
    output.clear();
    ASSERT_TRUE(kivo::test::saysItIsRunning(again, output));
    ASSERT_TRUE(waitUntil([] { return visibleWindows(QStringLiteral("Kivo")).size() == 1; }, kEventCeiling));
    EXPECT_TRUE(waitUntil([&] { return geometry().contains("X=100\nY=120\nWIDTH=1216\nHEIGHT=760"); }, kEventCeiling))
        << geometry().toStdString();
    kivo::test::signalProgram(again, SIGTERM);
    ASSERT_TRUE(again.waitForFinished(60000));
}

TEST(KivoApp, CtrlQQuitsWhileTheFirstRunHasTheKeyboard)
{
    QTemporaryDir home;
    QProcess program;
    program.setProcessEnvironment(homeOfItsOwn(home));
    program.start(kivoProgram());
    QByteArray output;
    ASSERT_TRUE(kivo::test::saysItIsRunning(program, output));
    const QString welcome = QStringLiteral("Welcome to Kivo");
    ASSERT_TRUE(waitUntil([&] { return visibleWindows(welcome).size() == 1; }, kEventCeiling)) << "the first run opens";
    // xdotool's search fails outright when a window it is reading goes meanwhile (one of
    // Kivo's short-lived windows): it is asked again.
    ASSERT_TRUE(waitUntil(
        [] {
            return QProcess::execute(QStringLiteral("xdotool"),
                       { "search", "--sync", "--onlyvisible", "--name", "^Welcome to Kivo$", "windowfocus", "--sync" })
                == 0;
        },
        kEventCeiling));
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), { "key", "ctrl+q" }), 0);
    const bool ended = program.waitForFinished(60000);
    if (!ended) {
        kivo::test::signalProgram(program, SIGTERM);
        program.waitForFinished(60000);
    }
    EXPECT_TRUE(ended) << "Kivo quit from its first run's keyboard";
    EXPECT_EQ(program.exitCode(), 0);
}
