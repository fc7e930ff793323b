#include "Version.h"

#include "platform/log/Log.h"
#include "render/StageCLI.h"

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

    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));

    if (const auto status = StageCLI::runIfRequested(args))
        return *status;

    QTextStream out(stdout);
    out << "Kivo " << KIVO_VERSION << "\n"
        << "A screen recorder that turns each recording into a finished, dressed movie.\n"
        << "This build records nothing yet from a window; it renders recordings from the\n"
        << "command line:\n"
        << "  kivo --stage <movie>     the dressed, edited movie beside the recording\n"
        << "  kivo --reframe <movie>   a 1920x1080 movie that follows the pointer\n";
    return 0;
}
