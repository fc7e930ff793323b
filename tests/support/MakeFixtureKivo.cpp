// Writes a small sample kivo (a movie with its cursor.json and keys.json) into a
// folder, to try Kivo's headless modes on:
//     kivo-make-fixture [folder]        (default: the current folder)
#include "support/FixtureKivo.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString folder = args.isEmpty() ? QDir::currentPath() : args.first();
    auto made = kivo::test::FixtureKivo().make(folder);
    if (!made) {
        std::fprintf(stderr, "%s\n", made.error().toUtf8().constData());
        return 1;
    }
    std::printf("%s\n", made->movieURL.toUtf8().constData());
    return 0;
}
