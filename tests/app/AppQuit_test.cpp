// kivo-test-needs: display pulse
//
// Every way out of the app waits until a rolling recording is safe, and an exit() that
// cannot wait finishes it first.

#include "../capture/XScene.h"

#include "app/AppQuit.h"
#include "platform/defaults/Defaults.h"
#include "platform/media/MovieProbe.h"
#include "recording/RecordingController.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>

#include <X11/Xlib.h>

#include <csignal>
#include <sys/socket.h>
#include <thread>

using namespace capture_test;
using kivo::test::waitUntil;
using Kind = RecordingController::Phase::Kind;

namespace
{

class AppQuitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KIVO_REQUIRE_DISPLAY();
        setCaptureDefaults();
        platform::Defaults::standard().set(QStringLiteral("countdown"), false);
        controller.setOnKivoFinished(
            [this](const RawKivo& kivo, const std::optional<KivoFailure>&, const CaptureSubject&) {
                movies.push_back(kivo.movieURL);
                // The hand-off settles a little later, as a staging would.
                QTimer::singleShot(300, &controller, [this] { controller.settleAfterKivo(std::nullopt); });
            });
        quit.exit = [this] {
            ++exits;
            phaseAtExit = controller.phase().kind();
        };
        quit.install();
    }

    RecordingController controller;
    AppQuit quit { controller };
    std::vector<QString> movies;
    int exits = 0;
    Kind phaseAtExit = Kind::starting;
};

// The one movie made since `before` plays and has its sidecars beside it.
void expectOneMovieKept(const QString& folder, const QStringList& before)
{
    QStringList made = QDir(folder).entryList({ "*.mov" }, QDir::Files);
    made.removeIf([&](const QString& name) { return before.contains(name); });
    ASSERT_EQ(made.size(), 1);
    const QString movie = folder + "/" + made.front();
    const auto probe = platform::media::probeMovie(movie);
    ASSERT_TRUE(probe.has_value());
    EXPECT_GT(probe->durationSeconds, 0.3);
    for (const char* sidecar : { ".cursor.json", ".id.json" })
        EXPECT_TRUE(QFileInfo::exists(QString(movie).replace(".mov", sidecar))) << sidecar;
}

} // namespace

TEST_F(AppQuitTest, AQuitWhileIdleEndsAtOnce)
{
    quit.request();
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(controller.isTerminating());
}

TEST_F(AppQuitTest, TheSessionsQuitEventWhileRollingIsHeldUntilTheRecordingIsKept)
{
    controller.record(CaptureSubject::area(QRectF(0, 0, 160, 120)));
    ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, 8000));
    spin(700);
    QEvent quitEvent(QEvent::Quit);
    // Held: the event does not reach the application.
    EXPECT_TRUE(quit.eventFilter(QCoreApplication::instance(), &quitEvent));
    EXPECT_TRUE(quit.isWaiting());
    ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 8000));
    EXPECT_EQ(phaseAtExit, Kind::idle);
    ASSERT_EQ(movies.size(), 1u);
    // Once the recording is safe, quit events pass.
    EXPECT_FALSE(quit.eventFilter(QCoreApplication::instance(), &quitEvent));
}

TEST_F(AppQuitTest, TermIntAndHupWhileRollingEndOnlyAfterTheRecordingIsKept)
{
    for (const int signo : { SIGTERM, SIGINT, SIGHUP }) {
        exits = 0;
        movies.clear();
        controller.record(CaptureSubject::area(QRectF(0, 0, 160, 120)));
        ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, 8000));
        spin(700);
        ::raise(signo);
        ASSERT_TRUE(waitUntil([&] { return quit.isWaiting(); }));
        // A second signal while the quit waits changes nothing.
        ::raise(signo);
        EXPECT_EQ(exits, 0);
        ASSERT_TRUE(waitUntil([&] { return exits == 1; }, 8000));
        EXPECT_EQ(phaseAtExit, Kind::idle);
        ASSERT_EQ(movies.size(), 1u);
        EXPECT_GT(QFileInfo(movies[0]).size(), 0);
        spin(100);
        EXPECT_EQ(exits, 1);
        controller.noteStillRunning();
    }
}

TEST_F(AppQuitTest, AnExitFromElsewhereFinishesTheRecordingFirst)
{
    // Nothing under way: nothing to do.
    quit.finishBeforeExit();
    EXPECT_EQ(exits, 0);

    const QString folder = RecordingController::kivosFolder();
    const QStringList before = QDir(folder).entryList({ "*.mov" }, QDir::Files);
    controller.record(CaptureSubject::area(QRectF(0, 0, 160, 120)));
    ASSERT_TRUE(waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, 8000));
    spin(700);
    // As exit() runs it: no event loop turns until it has returned.
    quit.finishBeforeExit();
    expectOneMovieKept(folder, before);
}

namespace
{

enum class MainThread { answers, waitsOnTheDrawingThread };

// In a process of its own (the process ends): a recording rolls, Qt's display
// connection breaks, and a thread of its own drawing is the first to meet the break,
// as Qt Quick's render thread often is.
[[noreturn]] void breakTheDisplayOnAnotherThread(RecordingController& controller, MainThread main)
{
    controller.record(CaptureSubject::area(QRectF(0, 0, 160, 120)));
    if (!waitUntil([&] { return controller.phase().kind() == Kind::rolling; }, 8000))
        std::_Exit(3);
    spin(700);
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    Display* display = x11 ? x11->display() : nullptr;
    if (!display)
        std::_Exit(4);
    ::shutdown(ConnectionNumber(display), SHUT_RDWR);
    std::thread drawing([display] { XSync(display, False); });
    if (main == MainThread::waitsOnTheDrawingThread)
        drawing.join(); // as the main thread waits on the render thread to sync a frame
    spin(60000);
    std::_Exit(5);
}

} // namespace

// The death test's child runs the test anew: one broken display per test.
void expectKeptAfterABreakOnAnotherThread(RecordingController& controller, MainThread main, const char* says)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        GTEST_SKIP() << "needs Qt on X11";
    const QString folder = RecordingController::kivosFolder();
    const QStringList before = QDir(folder).entryList({ "*.mov" }, QDir::Files);
    EXPECT_EXIT(breakTheDisplayOnAnotherThread(controller, main), ::testing::ExitedWithCode(1), says);
    expectOneMovieKept(folder, before);
}

TEST_F(AppQuitTest, ADisplayBrokenOnAnotherThreadIsKeptByTheMainThread)
{
    expectKeptAfterABreakOnAnotherThread(controller, MainThread::answers, "the recording is finished and kept first");
}

TEST_F(AppQuitTest, ADisplayBrokenOnAnotherThreadIsKeptThereWhileTheMainThreadWaitsOnIt)
{
    expectKeptAfterABreakOnAnotherThread(
        controller, MainThread::waitsOnTheDrawingThread, "the main thread does not answer");
}
