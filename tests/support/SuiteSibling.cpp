// A sibling app of the suite, for the tests of the suite bus and of opening siblings.
// It owns its bundle id on the session bus while it runs, prints each control verb sent
// to it ("control <verb>") and each beacon of Kivo ("beacon <payload>"), and obeys lines
// on its standard input: "beacon <payload>" posts its own beacon as given, "control
// <verb>" sends a verb to Kivo. "stop" sent to it, or the end of its input, ends it.
// It serves org.freedesktop.Application, so it can be started by bus activation.
// Usage: kivo-suite-sibling --slug <slug> [--stdin] [anything]
// With KIVO_SIBLING_ARGS set, it first writes its arguments there, one per line.

#include "platform/bus/DistributedCenter.h"
#include "suite/SuiteBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace suite;

class Application : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public slots:
    void Activate(const QVariantMap&) { std::printf("activated\n"), std::fflush(stdout); }
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (const QString file = qEnvironmentVariable("KIVO_SIBLING_ARGS"); !file.isEmpty()) {
        QFile out(file);
        if (out.open(QIODevice::WriteOnly))
            out.write((arguments.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    }
    const auto slug = suiteApp(arguments.value(arguments.indexOf(QStringLiteral("--slug")) + 1));
    if (!slug) {
        std::fprintf(stderr, "usage: kivo-suite-sibling --slug <slug> [--stdin]\n");
        return 2;
    }
    QDBusConnection bus = SuiteBus::center().connection();
    Application activation;
    QString path = QLatin1Char('/') + bundleID(*slug);
    path.replace(QLatin1Char('.'), QLatin1Char('/'));
    bus.registerObject(path, &activation, QDBusConnection::ExportAllSlots);
    auto control = SuiteBus::observeControl(*slug, &app, [&app](ControlVerb verb) {
        std::printf("control %s\n", qPrintable(rawValue(verb)));
        std::fflush(stdout);
        if (verb == ControlVerb::stop)
            app.quit();
    });
    auto beacon = SuiteBus::observeBeacon(SuiteApp::kivo, &app, [](const BeaconState& state) {
        std::printf("beacon %s\n", qPrintable(state.wirePayload()));
        std::fflush(stdout);
    });
    if (arguments.contains(QStringLiteral("--stdin"))) {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        auto* pending = new QByteArray;
        QObject::connect(input, &QSocketNotifier::activated, &app, [&, input, pending] {
            char chunk[512];
            const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
            if (n <= 0) {
                input->setEnabled(false);
                app.quit();
                return;
            }
            pending->append(chunk, n);
            qsizetype end = 0;
            while ((end = pending->indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(pending->left(end));
                pending->remove(0, end + 1);
                if (line.startsWith(QLatin1String("beacon ")))
                    (void)SuiteBus::center().post(beaconName(*slug), line.mid(7));
                else if (const auto verb = controlVerb(line.mid(8)); line.startsWith(QLatin1String("control ")) && verb)
                    SuiteBus::sendControl(*verb, SuiteApp::kivo);
                // A round trip to the daemon: once it is answered, what was sent is on its way.
                (void)bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus"));
                std::printf("done %s\n", qPrintable(line));
                std::fflush(stdout);
            }
        });
    }
    // Owning the name comes last: whoever sees it running may talk to it at once.
    if (!bus.registerService(bundleID(*slug))) {
        std::fprintf(stderr, "kivo-suite-sibling: %s\n", qPrintable(bus.lastError().message()));
        return 1;
    }
    // Never outlives a test that forgot it.
    QTimer::singleShot(120000, &app, &QCoreApplication::quit);
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "SuiteSibling.moc"
