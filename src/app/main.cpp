#include "Version.h"

#include "app/AppQuit.h"
#include "app/RecordingWiring.h"
#include "platform/bus/DistributedCenter.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "recording/ControlListener.h"
#include "recording/FailureAlert.h"
#include "recording/HotkeyCenter.h"
#include "recording/RecBeacon.h"
#include "recording/RecordingController.h"
#include "recording/ScreenGrant.h"
#include "render/StageCLI.h"
#include "suite/SuiteApp.h"
#include "suite/SuiteBus.h"
#include "suite/review/SuiteReviewAsk.h"
#include "ui/recording/CameraBubbleController.h"

#include <QGuiApplication>
#include <QStringList>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A headless render shows nothing and needs no display: the offscreen platform,
    // chosen before any application object exists.
    const bool headless = StageCLI::requestedRender(args).has_value();
    if (headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Standard error is for the render's one failure line.
        platform::log::sendTo(platform::log::Destination::systemJournal);
    }

    // A relaunch starts before the old run has let go of the hot keys and the bus:
    // wait for it to end first.
    if (const qsizetype at = args.indexOf(RecordingController::relaunchAfterArgument);
        at >= 0 && at + 1 < args.size()) {
        bool ok = false;
        const qint64 pid = args[at + 1].toLongLong(&ok);
        if (ok)
            RecordingController::awaitEndOf(pid);
    }

    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));

    if (const auto status = StageCLI::runIfRequested(args))
        return *status;

    QTextStream out(stdout);
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("--version"))) {
        out << "Kivo " << KIVO_VERSION << "\n"
            << "A screen recorder that turns each recording into a finished, dressed movie.\n"
            << "  kivo                     runs in the background; Super+Shift+2 records\n"
            << "  kivo --stage <movie>     the dressed, edited movie beside the recording\n"
            << "  kivo --reframe <movie>   a 1920x1080 movie that follows the pointer\n";
        return 0;
    }

    QGuiApplication::setQuitOnLastWindowClosed(false);
    RecordingController& controller = RecordingController::shared();
    AppQuit quit(controller);
    quit.install();
    RecordingWiring::install(&quit);
    Surfaces::CameraBubbleController::connectToCapture();
    ScreenGrant::shared().start();
    HotkeyCenter::shared().start();

    // The beacon and the verbs travel on the suite bus: this user's session bus, and
    // nothing when that is not a local socket.
    platform::bus::DistributedCenter& center = suite::SuiteBus::center();
    // Owning the bundle id is how the suite's other apps tell that Kivo runs.
    if (!center.connection().registerService(suite::bundleID(suite::SuiteApp::kivo)))
        platform::log::write(QStringLiteral("Kivo: the suite's other apps will not see Kivo running (")
            + center.connection().lastError().message() + QStringLiteral(")"));
    suite::SuiteReviewAsk(suite::SuiteApp::kivo, platform::Defaults::standard()).noteActive();
    RecBeacon beacon(center);
    for (const auto change : { &RecordingController::phaseChanged, &RecordingController::isPausedChanged,
             &RecordingController::elapsedChanged })
        QObject::connect(&controller, change, &beacon, &RecBeacon::stateChanged);
    beacon.startFollowingState(controller);
    // No alert window yet: the alert's text goes to the log, and is taken as read.
    FailureAlert::setDialog([](const FailureAlert::Content& content) {
        platform::log::write(QStringLiteral("Kivo: %1 %2").arg(content.headline, content.body));
        return int(content.buttons.size()) - 1;
    });
    FailureAlertPresenter alerts;
    for (const auto change : { &RecordingController::phaseChanged, &RecordingController::isTerminatingChanged })
        QObject::connect(&controller, change, &alerts, &FailureAlertPresenter::stateChanged);
    alerts.startFollowingState(controller);
    // Verbs from other apps once the state followers run.
    ControlListener::start(controller, center);

    out << "Kivo " << KIVO_VERSION << " is running. Super+Shift+2 starts and stops a recording, Super+M marks,\n"
        << "Super+Shift+P pauses; each recording is kept with its dressed movie in "
        << RecordingController::kivosFolder() << ".\n";
    out.flush();
    return app.exec();
}
