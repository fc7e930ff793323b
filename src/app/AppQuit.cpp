#include "app/AppQuit.h"

#include "platform/log/Log.h"
#include "recording/RecordingController.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{

int signalPipe[2] = { -1, -1 };
AppQuit* watchingExit = nullptr;

void onExit()
{
    if (watchingExit)
        watchingExit->finishBeforeExit();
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
    if (watchingExit == this)
        watchingExit = nullptr;
}

void AppQuit::install()
{
    // Qt ends the process with exit() when its display connection breaks, from inside
    // the event loop; the handlers of atexit still run on that thread first, latest
    // registered first. So one is registered as each recording rolls: it then runs
    // before the exit handlers of everything that recording brought up, which its
    // finishing still needs.
    watchingExit = this;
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
    if (mayEnd_ || finishedBeforeExit_ || !app || app->thread() != QThread::currentThread()
        || !controller_.needsFinalizeBeforeQuit())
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
