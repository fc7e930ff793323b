#include "Version.h"

#include "app/AppDelegate.h"
#include "app/AppQuit.h"
#include "app/RecordingWiring.h"
#include "app/SingleInstance.h"
#include "app/StopFlow.h"
#include "design/Kivo4Icon.h"
#include "platform/bus/DistributedCenter.h"
#include "platform/defaults/Defaults.h"
#include "platform/log/Log.h"
#include "platform/tasks/FreedMemory.h"
#include "recording/FailureAlert.h"
#include "recording/RecordingController.h"
#include "render/StageCLI.h"
#include "suite/SuiteApp.h"
#include "suite/SuiteBus.h"
#include "ui/recording/CameraBubbleController.h"

#include <QApplication>
#include <QDBusConnectionInterface>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QTextStream>

#include <xcb/xcb.h>

#include <cstdio>
#include <optional>

namespace
{

void printUsage()
{
    std::fputs("Kivo " KIVO_VERSION "\n"
               "A screen recorder that turns each recording into a finished, dressed movie.\n"
               "  kivo                     opens Kivo (or brings the running one forward); Super+Shift+2 records\n"
               "  kivo --stage <movie>     the dressed, edited movie beside the recording\n"
               "  kivo --reframe <movie>   a 1920x1080 movie that follows the pointer\n"
               "  kivo --help              this text\n"
               "  kivo --version           the version\n",
        stdout);
}

// Why the X display Kivo would record cannot be reached, or none when it can: the one
// Qt's "-display" option names, else $DISPLAY.
std::optional<QString> unreachableDisplay(const QStringList& args)
{
    QByteArray name = qgetenv("DISPLAY");
    QString described = QStringLiteral("DISPLAY is \"%1\"").arg(QString::fromLocal8Bit(name));
    for (const QString& option : { QStringLiteral("-display"), QStringLiteral("--display") })
        if (const qsizetype at = args.indexOf(option); at >= 0 && at + 1 < args.size()) {
            name = args[at + 1].toLocal8Bit();
            described = QStringLiteral("-display \"%1\"").arg(args[at + 1]);
        }
    if (name.isEmpty())
        return QStringLiteral("DISPLAY is not set");
    xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reached ? std::nullopt : std::optional(described);
}

} // namespace

int main(int argc, char* argv[])
{
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    // A headless render shows nothing and needs no display: the offscreen platform,
    // chosen before any application object exists.
    const bool headless = StageCLI::requestedRender(args).has_value();
    // The app's windows and workers live long and run many threads; a headless render
    // ends when its movie is written and keeps the allocator's own choice.
    if (!headless)
        platform::tasks::keepFewAllocatorArenas();
    if (headless) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Standard error is for the render's one failure line: Kivo's log and Qt's own
        // warnings (a missing XDG_RUNTIME_DIR, say) go to the journal.
        platform::log::sendTo(platform::log::Destination::systemJournal);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& message) {
            platform::log::write(QStringLiteral("Kivo: Qt: ") + message);
        });
        StageCLI::endOnSignals();
    } else if (args.contains(QStringLiteral("--help"))) {
        printUsage();
        return 0;
    } else if (args.contains(QStringLiteral("--version"))) {
        std::fputs("Kivo " KIVO_VERSION "\n", stdout);
        return 0;
    } else if (const auto missing = unreachableDisplay(args)) {
        const QByteArray line = QStringLiteral("Kivo: no X display could be reached (%1); Kivo records an X11 "
                                               "desktop and must be started inside one.\n")
                                    .arg(*missing)
                                    .toUtf8();
        std::fputs(line.constData(), stderr);
        return 1;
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

    // Without a GPU the windows draw with Mesa's llvmpipe, whose rasterizer threads end
    // a frame while the drawing thread can still be reading that frame's texture list:
    // uploading a picture (a movie playing, a moment coming up) then crashes now and then.
    // Rasterized on the drawing threads themselves there is no such race; other drivers
    // ignore the setting, and one set by the person stands.
    if (!qEnvironmentVariableIsSet("LP_NUM_THREADS"))
        qputenv("LP_NUM_THREADS", "0");

    // Qt Widgets only for the tray icon and the native menus; every window is Qt Quick.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.norrix.kivo"));

    if (const auto status = StageCLI::runIfRequested(args))
        return *status;
    // A first launch is one whose defaults hold nothing an earlier run wrote.
    const bool ranBefore = AppDelegate::ranBefore(platform::Defaults::standard());

    QTextStream out(stdout);
    AppDelegate* delegate = nullptr;
    // One Kivo per session, decided first: a second launch hands over to the running one
    // before it builds anything of its own. The beacon and the verbs travel on the suite
    // bus: this user's session bus, and nothing when that is not a local socket. Owning
    // the bundle id is also how the suite's other apps tell that Kivo runs.
    platform::bus::DistributedCenter& center = suite::SuiteBus::center();
    const QString busName = suite::bundleID(suite::SuiteApp::kivo);
    SingleInstance::Reopener reopener([&delegate] {
        if (delegate)
            delegate->reopen();
    });
    // The menu probe prints the menus of a Kivo of its own, and only them: it neither
    // hands over to a running Kivo nor takes its place on the bus.
    const bool probingMenus = AppDelegate::probesMainMenu();
    if (!probingMenus)
        SingleInstance::exportReopen(center.connection(), reopener);
    if (!probingMenus && !center.connection().registerService(busName)) {
        QDBusConnectionInterface* bus = center.connection().interface();
        if (bus && bus->isServiceRegistered(busName)) {
            QString error;
            if (SingleInstance::askRunningToReopen(center.connection(), busName, &error)) {
                out << "Kivo is already running; it was asked to come forward.\n";
                return 0;
            }
            std::fputs(QStringLiteral("Kivo: Kivo is already running but did not answer (%1).\n")
                           .arg(error)
                           .toUtf8()
                           .constData(),
                stderr);
            return 1;
        }
        platform::log::write(QStringLiteral("Kivo: the suite's other apps will not see Kivo running (")
            + center.connection().lastError().message() + QStringLiteral(")"));
    }

    QGuiApplication::setQuitOnLastWindowClosed(false);
    {
        // The windows' icon, drawn like the installed one.
        QImage art(256, 256, QImage::Format_ARGB32_Premultiplied);
        art.fill(Qt::transparent);
        QPainter painter(&art);
        painter.setRenderHint(QPainter::Antialiasing);
        Surfaces::Kivo4IconArt::paint(painter, 256);
        painter.end();
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(art)));
    }
    RecordingController& controller = RecordingController::shared();
    AppQuit quit(controller);
    quit.install();
    RecordingWiring::install(&quit);
    // A stopped recording opens in the main window at once; its staged movie follows.
    StopFlow::installStagingBeside(controller);
    Surfaces::CameraBubbleController::connectToCapture();

    AppDelegate appDelegate(controller, quit, args, ranBefore);
    delegate = &appDelegate;
    appDelegate.applicationDidFinishLaunching();
    if (probingMenus) {
        const int status = app.exec();
        AppQuit::finishWorkers();
        return status;
    }

    out << "Kivo " << KIVO_VERSION << " is running. Super+Shift+2 starts and stops a recording, Super+M marks,\n"
        << "Super+Shift+P pauses; each recording is kept with its dressed movie in "
        << RecordingController::kivosFolder() << ".\n";
    out.flush();
    const int status = app.exec();
    AppQuit::finishWorkers();
    return status;
}
