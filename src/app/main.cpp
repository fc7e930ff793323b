#include "Version.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Kivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KIVO_VERSION));

    QTextStream out(stdout);
    out << "Kivo " << KIVO_VERSION << "\n"
        << "A screen recorder that turns each recording into a finished, dressed movie.\n"
        << "This build has the recording records (pointer and key tracks, failures, capture\n"
        << "defaults), the movie layer and the edit model (plans, time maps, zoom curves, the\n"
        << "automatic edit, looks, the editing document). It does not yet record the screen,\n"
        << "render, play, or share.\n";
    return 0;
}
