// kivo-camera: publishes the camera "Kivo Camera" on PipeWire and forwards what Kivo
// sends into "Kivo Camera Sink"; shows an idle card while nothing arrives. It runs until
// it is told to stop, waiting for a PipeWire server while there is none.
#include "DeviceKeeper.h"
#include "KivoCameraCard.h"
#include "SinkGate.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <pipewire/pipewire.h>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    // A user service has no display: the card is drawn on the offscreen platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Quit signals are read on the main thread, so every thread started later blocks them.
    sigset_t quitSignals;
    sigemptyset(&quitSignals);
    sigaddset(&quitSignals, SIGTERM);
    sigaddset(&quitSignals, SIGINT);
    sigaddset(&quitSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &quitSignals, nullptr);
    const int quitFd = signalfd(-1, &quitSignals, SFD_CLOEXEC | SFD_NONBLOCK);

    QGuiApplication app(argc, argv);
    pw_init(&argc, &argv);

    QImage card = KivoCameraCard::draw(1920, 1080, QStringLiteral("Kivo isn't running"),
        QStringLiteral("Open Kivo and go live to appear here."));

    int status = 0;
    {
        DeviceKeeper keeper(std::move(card), SinkGate(SinkGate::installedSender()));
        QSocketNotifier notifier(quitFd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
            signalfd_siginfo info {};
            while (::read(quitFd, &info, sizeof info) == sizeof info) { }
            QCoreApplication::quit();
        });
        keeper.start();
        status = app.exec();
    }
    pw_deinit();
    return status;
}
