// kivo-test-needs: display dbus pulse
// kivo-test-timeout: 1500
//
// The kivo program asked to end (SIGTERM) while a recording is starting, over and over:
// right after the record key, around a stop and the next start, and with the program
// starved of processor time so that its starts are slow. It always ends by itself,
// never by a crash, and what a start left behind is a whole movie with its pointer
// track, or nothing.

#include "../capture/XScene.h"
#include "KivoRunning.h"
#include "Starving.h"

#include "capture/CursorTrack.h"
#include "platform/defaults/Defaults.h"
#include "platform/media/MovieReader.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <csignal>
#include <sched.h>
#include <sys/resource.h>
#include <thread>

using kivo::test::kEventCeiling;
using kivo::test::waitUntil;
using namespace capture_test;

TEST(KivoQuitDuringStart, EndsWithoutACrashAndLeavesAWholeMovieOrNone)
{
    KIVO_REQUIRE_DISPLAY();
    KIVO_REQUIRE_SOUND_SERVER();
    setSoundedCaptureDefaults(true);
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation) + QStringLiteral("/Kivo");

    XScene scene;
    const xcb_window_t window = scene.window(QRect(0, 0, 640, 480), QColor(40, 90, 200));
    ChangingWindow repaint(scene, window);
    repaint.start();

    struct Round {
        const char* name;
        bool starved;
        bool stopAndStartAgain; // a stop at the first picture and a start right after it
        int signalAfterMs; // after the (last) record key
    };
    std::vector<Round> rounds;
    for (int ms : { 0, 30, 80, 150, 300, 600 })
        rounds.push_back({ "SIGTERM after the record key", false, false, ms });
    for (int ms : { 0, 100, 400 })
        rounds.push_back({ "SIGTERM after a stop and the next record key", false, true, ms });
    for (int ms : { 0, 200, 700, 1500 })
        rounds.push_back({ "SIGTERM after the record key, starved", true, false, ms });
    for (int ms : { 50, 500 })
        rounds.push_back({ "SIGTERM after a stop and the next record key, starved", true, true, ms });

    for (const Round& round : rounds) {
        SCOPED_TRACE(QStringLiteral("%1, %2 ms").arg(QLatin1String(round.name)).arg(round.signalAfterMs).toStdString());
        QProcess program;
        QByteArray output;
        ASSERT_TRUE(kivo::test::startKivo(program, output));
        auto quit = kivo::test::quitsWithTheTest(program);
        const pid_t pid = pid_t(program.processId());
        std::optional<kivo::test::BusyCpu> starved;
        if (round.starved) {
            starved.emplace();
            ASSERT_TRUE(kivo::test::holdTo(pid, starved->cpu()));
        }
        ASSERT_EQ(xdotool({ "key", "super+shift+2" }), 0);
        if (round.stopAndStartAgain) {
            ASSERT_TRUE(waitUntil(
                [&] {
                    output += program.readAll();
                    return output.contains("the first picture of");
                },
                kEventCeiling))
                << output.constData();
            ASSERT_EQ(xdotool({ "key", "super+shift+2" }), 0);
            ASSERT_EQ(xdotool({ "key", "super+shift+2" }), 0);
        }
        spin(round.signalAfterMs);
        ASSERT_EQ(program.state(), QProcess::Running) << output.constData();
        ::kill(pid, SIGTERM);
        const bool ended = waitUntil(
            [&] {
                output += program.readAll();
                return program.state() == QProcess::NotRunning;
            },
            kEventCeiling);
        starved.reset();
        ASSERT_TRUE(ended || program.waitForFinished(kEventCeiling)) << output.constData();
        output += program.readAll();
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.constData();
        EXPECT_EQ(program.exitCode(), 0) << output.constData();

        // Every movie left is whole, with its pointer track beside it.
        QStringList movies = QDir(folder).entryList({ "*.mov" }, QDir::Files);
        movies.removeIf([](const QString& n) { return n.endsWith(".staged.mov") || n.endsWith(".camera.mov"); });
        for (const QString& name : movies) {
            SCOPED_TRACE(name.toStdString());
            const QString movie = folder + "/" + name;
            EXPECT_GT(QFileInfo(movie).size(), 0) << output.constData();
            auto reader = platform::media::MovieReader::open(movie);
            ASSERT_TRUE(reader.has_value()) << output.constData();
            auto frame = (*reader)->nextVideoFrame();
            EXPECT_TRUE(frame.has_value() && frame->has_value()) << output.constData();
            EXPECT_TRUE(CursorTrack::read(movie).has_value()) << output.constData();
        }
    }
    repaint.stop();
}
