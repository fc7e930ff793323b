#include "app/AppQuit.h"

#include "capture/UnwrittenTracks.h"
#include "platform/log/Log.h"
#include "platform/screen/DisplayLoss.h"
#include "platform/tasks/ProcessPools.h"
#include "recording/RecordingController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace
{

int signalPipe[2] = { -1, -1 };
std::atomic<AppQuit*> watchingExit { nullptr };

// Who keeps the recording when the process ends from outside the event loop: the main
// thread, or (when the display broke on another thread and the main thread never came)
// that thread. Exactly one of them finishes; the other waits for the end.
enum class ExitKeeper { none, mainThread, otherThread };
std::atomic<ExitKeeper> exitKeeper { ExitKeeper::none };
// Never destroyed: exit()'s own destructors run while a parked thread still waits on them.
std::mutex& exitMutex = *new std::mutex;
std::condition_variable& exitChanged = *new std::condition_variable;
bool mainThreadFinished = false; // under exitMutex

// How long the main thread has to take over a display loss met on another thread. It
// answers at once unless it waits on that very thread (Qt Quick's render thread).
constexpr auto mainThreadAnswerGrace = std::chrono::seconds(10);
// After the main thread has kept the recording, how long exit() may take before the
// process is ended regardless: its handlers may wait on the parked thread.
constexpr auto exitGrace = std::chrono::seconds(30);

void onExit()
{
    if (AppQuit* quit = watchingExit.load())
        quit->finishBeforeExit();
}

[[noreturn]] void parkForGood()
{
    for (;;)
        ::pause();
}

void noteMainThreadFinished()
{
    {
        std::lock_guard lock(exitMutex);
        mainThreadFinished = true;
    }
    exitChanged.notify_all();
}

// On the thread that met the broken display; never returns.
void onDisplayLostElsewhere()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app,
            [] {
                onExit();
                std::exit(1);
            },
            Qt::QueuedConnection);
    std::unique_lock lock(exitMutex);
    exitChanged.wait_for(lock, mainThreadAnswerGrace, [] { return exitKeeper.load() != ExitKeeper::none; });
    ExitKeeper expected = ExitKeeper::none;
    if (exitKeeper.compare_exchange_strong(expected, ExitKeeper::otherThread)) {
        lock.unlock();
        platform::log::write(QStringLiteral("Kivo: the display is gone and the main thread does not answer; the "
                                            "recording is finished and kept from the drawing thread."));
        if (AppQuit* quit = watchingExit.load())
            quit->finishOnThisThread();
        std::_Exit(1);
    }
    if (expected == ExitKeeper::mainThread) {
        exitChanged.wait(lock, [] { return mainThreadFinished; });
        exitChanged.wait_for(lock, exitGrace, [] { return false; });
        platform::log::write(
            QStringLiteral("Kivo: the recording is kept; the program's end is stuck and is cut short."));
        std::_Exit(1);
    }
    lock.unlock();
    parkForGood();
}

void onTerminationSignal(int signo)
{
    const int saved = errno;
    const char byte = char(signo);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

AppQuit::AppQuit(RecordingController& controller, QObject* parent)
    : QObject(parent)
    , controller_(controller)
{
}

AppQuit::~AppQuit()
{
    AppQuit* self = this;
    watchingExit.compare_exchange_strong(self, nullptr);
}

void AppQuit::install()
{
    // Qt ends the process with exit() when its display connection breaks, from inside
    // the event loop. The recording is kept just before that, while every static of the
    // program still stands: exit() destroys the function-local ones built after a
    // handler of its own was registered before it runs that handler. A break met on
    // another thread is handed to the main thread. An exit() from elsewhere still finds
    // a handler of atexit, registered again as each recording rolls so that it runs
    // before the exit handlers of what that recording brought up.
    watchingExit = this;
    std::atexit(onExit);
    platform::screen::onDisplayLost(onExit, onDisplayLostElsewhere);
    connect(&controller_, &RecordingController::phaseChanged, this, [this] {
        if (controller_.phase().kind() == RecordingController::Phase::Kind::rolling)
            std::atexit(onExit);
    });
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // The session manager ends the app with a quit event of its own, and so does
        // the platform's own quit: each is held while a recording must finish first.
        app->installEventFilter(this);
        if (auto* gui = qobject_cast<QGuiApplication*>(app))
            connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    controller_.noteStillRunning();
            });
    }

    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        platform::log::write(QStringLiteral("Kivo: cannot listen for quit signals; a signal ends Kivo at once."));
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &AppQuit::onSignal);
    struct sigaction action {
    };
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    // Started with the hang-up ignored (nohup), Kivo outlives its terminal as asked.
    struct sigaction hangUp {
    };
    if (::sigaction(SIGHUP, nullptr, &hangUp) == 0 && hangUp.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
}

void AppQuit::finishBeforeExit()
{
    const QCoreApplication* app = QCoreApplication::instance();
    if (!app || app->thread() != QThread::currentThread())
        return;
    {
        std::unique_lock lock(exitMutex);
        ExitKeeper expected = ExitKeeper::none;
        if (!exitKeeper.compare_exchange_strong(expected, ExitKeeper::mainThread)
            && expected == ExitKeeper::otherThread) {
            // The thread that met the broken display keeps the recording and ends the process.
            lock.unlock();
            parkForGood();
        }
    }
    exitChanged.notify_all();
    finishOnThisThread();
    finishWorkers();
    // A pointer track its folder would not take is tried a last time.
    UnwrittenTracks::writeKept();
    noteMainThreadFinished();
}

void AppQuit::finishWorkers()
{
    // A poster or a thumbnail takes well under a second; a pool still busy after this is
    // stuck, and the end does not wait on it for ever.
    constexpr auto grace = std::chrono::seconds(10);
    if (!platform::tasks::finishProcessPools(grace))
        platform::log::write(QStringLiteral("Kivo: work still under way did not finish within 10 s of the end; "
                                            "the program ends beside it."));
}

void AppQuit::finishOnThisThread()
{
    if (mayEnd_ || finishedBeforeExit_ || !controller_.needsFinalizeBeforeQuit())
        return;
    platform::log::write(QStringLiteral("Kivo: the program is ending without its own quit (most likely its display "
                                        "is gone) while a recording is under way; the recording is finished and kept "
                                        "first."));
    finishedBeforeExit_ = true;
    controller_.finishAtOnce();
}

bool AppQuit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Quit && watched == QCoreApplication::instance() && !mayEnd_
        && controller_.needsFinalizeBeforeQuit()) {
        request();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void AppQuit::onSignal()
{
    char bytes[16];
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) { }
    request();
}

void AppQuit::request()
{
    if (waiting_)
        return;
    const auto end = [this] {
        mayEnd_ = true;
        if (exit)
            exit();
        else
            QCoreApplication::quit();
    };
    if (!controller_.needsFinalizeBeforeQuit()) {
        end();
        return;
    }
    waiting_ = true;
    controller_.finalizeForQuit([this, end] {
        waiting_ = false;
        end();
    });
}
