// The resident memory of the main window with the editor open on a 1920 x 1080 recording at
// 60 fps, for two lengths (30 s and 85 s: the editor's share must not grow with the length),
// on an X display with software GL, with sound (run it inside
// tests/support/kivo-test-env --display --dbus --pulse). Each length runs in a fresh process
// of its own, in turn, three times (KIVO_BENCH_RUNS): the main window opens on the library
// with the one kivo (the reference: "library"), the kivo opens in the editor on the real
// window's path and the figure is taken once the strip's film and levels are in and the
// preview has drawn ("editor"), again after five seconds of playing ("played"), and once
// the editor is closed back to the library ("closed"). Figures are VmRSS in MiB; "ratio" is
// the editor's against the library alone, "kept" what closing the editor did not give back.
//
// Usage: bench_editor_memory [seconds...]   (30 85 unless told)
//   bench_editor_memory --one SECONDS        one measurement in this process
//   KIVO_BENCH_REOPENS=N    in a --one run, after the close opens the kivo again N times
//   (played and closed each time) and prints a line for each opening.
//   KIVO_BENCH_END_AT_LIBRARY=1 / KIVO_BENCH_END_AT_CLOSE=1 end a --one run right after that
//   figure, so that heaptrack's "leaked" shows what is held there (heaptrack_print -d
//   between the two shows what the editor left behind).
// Beside each resident figure, "...Heap" is what malloc has handed out and not had back,
// "...File" the resident pages of the program's and libraries' files.
// The recordings are made once with the project's own writer and kept in
// $KIVO_BENCH_CACHE (else /var/tmp/kivo-bench-editor-memory).

#include "library/KivoGraph.h"
#include "library/KivoStore.h"
#include "platform/tasks/FreedMemory.h"
#include "support/FixtureKivo.h"
#include "ui/editor/EditorModel.h"
#include "ui/editor/KivoPlayer4.h"
#include "ui/editor/strip/StripController.h"
#include "ui/main-window/MainWindow4Controller.h"
#include "ui/main-window/MainWindow4Model.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <map>
#include <unistd.h>
#include <vector>

namespace
{

// A figure of /proc/self/status in MiB: VmRSS, or its parts RssAnon (the heap, stacks,
// anonymous maps) and RssFile (the program's and libraries' pages read in).
double statusMiB(const char* field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(std::strlen(field))).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

double residentMiB()
{
    return statusMiB();
}

// The bytes malloc hands out now (in use, small and mapped), in MiB: beside the resident
// figure it tells what the program holds from what the allocator keeps of what was freed.
double heapMiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / (1024 * 1024);
}

bool spinUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // As the application's own event loop does: what was let go of later goes now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(500);
    }
    return true;
}

void settle(int ms)
{
    spinUntil([] { return false; }, ms);
}

QString cacheFolder()
{
    const QString given = qEnvironmentVariable("KIVO_BENCH_CACHE");
    return given.isEmpty() ? QStringLiteral("/var/tmp/kivo-bench-editor-memory") : given;
}

// The recording of `seconds` made once: a raw kivo with its sidecars.
std::optional<QString> recording(int seconds)
{
    const QString folder = cacheFolder() + QStringLiteral("/%1s").arg(seconds);
    const QString name = QStringLiteral("Kivo 2025-01-31 at 10.00.%1").arg(seconds, 2, 10, QLatin1Char('0'));
    const QString movie = folder + QLatin1Char('/') + name + QStringLiteral(".mov");
    if (QFile::exists(movie))
        return folder;
    kivo::test::FixtureKivo fixture;
    fixture.name = name;
    fixture.size = QSize(1920, 1080);
    fixture.framesPerSecond = 60;
    fixture.seconds = seconds;
    const QString partial = folder + QStringLiteral(".partial");
    QDir(partial).removeRecursively();
    const auto made = fixture.make(partial);
    if (!made) {
        std::fprintf(stderr, "could not make the %d s recording: %s\n", seconds, qPrintable(made.error()));
        return std::nullopt;
    }
    QDir(folder).removeRecursively();
    QDir().rename(partial, folder);
    return folder;
}

struct Figures {
    double library = 0, editor = 0, played = 0, closed = 0;
    double libraryHeap = 0, editorHeap = 0, playedHeap = 0, closedHeap = 0;
    double libraryFile = 0, editorFile = 0, closedFile = 0;
};

int measureOne(int seconds)
{
    const auto source = recording(seconds);
    if (!source)
        return 1;
    const QString library = QDir::tempPath() + QStringLiteral("/kivo-bench-editor-memory-%1").arg(getpid());
    QDir(library).removeRecursively();
    QDir().mkpath(library);
    for (const QString& file : QDir(*source).entryList(QDir::Files))
        QFile::copy(*source + QLatin1Char('/') + file, library + QLatin1Char('/') + file);

    KivoGraph graph(library + QStringLiteral("-graph"));
    KivoStore store(library, &graph);
    Surfaces::MainWindow4Model model(&store, library + QStringLiteral("-looks.json"));
    Surfaces::MainWindow4Model::setShared(&model);
    model.refresh();
    if (model.cards().size() != 1) {
        std::fprintf(stderr, "the library lists %d kivos, not one\n", int(model.cards().size()));
        return 1;
    }
    const QString id = model.cards().front().id;
    auto& controller = Surfaces::MainWindow4Controller::shared();
    controller.show();
    if (!spinUntil([&] { return controller.window && controller.window->isExposed(); }, 30000)
        || !spinUntil([&] { return !model.posters().isEmpty(); }, 60000)) {
        std::fprintf(stderr, "the library did not show its kivo\n");
        return 1;
    }
    settle(2000);
    Figures figures;
    figures.library = residentMiB();
    figures.libraryHeap = heapMiB();
    figures.libraryFile = statusMiB("RssFile:");
    if (qEnvironmentVariableIntValue("KIVO_BENCH_END_AT_LIBRARY") == 1)
        _exit(0);

    QFuture<void> opening = model.open(id);
    if (!spinUntil([&] { return opening.isFinished() && model.editor(); }, 60000)) {
        std::fprintf(stderr, "the editor did not open: %s\n", qPrintable(model.toastText()));
        return 1;
    }
    Surfaces::EditorModel* editor = model.editor();
    Surfaces::StripController* strip = nullptr;
    const bool shown = spinUntil(
        [&] {
            auto* window = qobject_cast<QQuickWindow*>(controller.window.data());
            if (!strip && window)
                strip = window->contentItem()->findChild<Surfaces::StripController*>();
            return strip && strip->frames().imageCount() > 0 && strip->frames().batchesUnderWay() == 0
                && !strip->levels().kivo().empty() && strip->levels().readingsUnderWay() == 0
                && editor->player().frames()->serial() > 0;
        },
        120000);
    if (!shown) {
        std::fprintf(stderr, "the editor's strip or preview did not fill (strip %s)\n", strip ? "found" : "missing");
        return 1;
    }
    settle(3000);
    figures.editor = residentMiB();
    figures.editorHeap = heapMiB();
    figures.editorFile = statusMiB("RssFile:");
    const int films = strip->frames().imageCount();

    editor->player().play();
    settle(5000);
    editor->player().pause();
    settle(1000);
    figures.played = residentMiB();
    figures.playedHeap = heapMiB();

    QPointer<Surfaces::EditorModel> closing = editor;
    model.back();
    if (!spinUntil([&] { return model.mode() == Surfaces::MainWindow4Model::Mode::library; }, 30000)) {
        std::fprintf(stderr, "the editor did not close\n");
        return 1;
    }
    settle(3000);
    figures.closed = residentMiB();
    figures.closedHeap = heapMiB();
    figures.closedFile = statusMiB("RssFile:");

    std::printf("seconds=%d library=%.0f editor=%.0f played=%.0f closed=%.0f ratio=%.2f kept=%.0f films=%d "
                "libraryHeap=%.0f editorHeap=%.0f playedHeap=%.0f closedHeap=%.0f "
                "libraryFile=%.0f editorFile=%.0f closedFile=%.0f\n",
        seconds, figures.library, figures.editor, figures.played, figures.closed,
        std::max(figures.editor, figures.played) / figures.library, figures.closed - figures.library, films,
        figures.libraryHeap, figures.editorHeap, figures.playedHeap, figures.closedHeap, figures.libraryFile,
        figures.editorFile, figures.closedFile);
    std::fflush(stdout);
    // Under heaptrack, what is still held at the close shows as what was never freed.
    if (qEnvironmentVariableIntValue("KIVO_BENCH_END_AT_CLOSE") == 1)
        _exit(0);

    // The same kivo opened again in the same process, as a person goes back to it.
    const int reopens = qEnvironmentVariableIntValue("KIVO_BENCH_REOPENS");
    for (int again = 1; again <= reopens; ++again) {
        QFuture<void> reopening = model.open(id);
        if (!spinUntil([&] { return reopening.isFinished() && model.editor(); }, 60000))
            return 1;
        editor = model.editor();
        strip = nullptr;
        if (!spinUntil(
                [&] {
                    auto* window = qobject_cast<QQuickWindow*>(controller.window.data());
                    if (!strip && window)
                        strip = window->contentItem()->findChild<Surfaces::StripController*>();
                    return strip && strip->frames().imageCount() > 0 && strip->frames().batchesUnderWay() == 0
                        && !strip->levels().kivo().empty() && strip->levels().readingsUnderWay() == 0
                        && editor->player().frames()->serial() > 0;
                },
                120000))
            return 1;
        settle(3000);
        const double open = residentMiB(), openHeap = heapMiB();
        editor->player().play();
        settle(5000);
        editor->player().pause();
        settle(1000);
        const double played = residentMiB();
        const bool previousGone = closing.isNull();
        closing = editor;
        model.back();
        spinUntil([&] { return model.mode() == Surfaces::MainWindow4Model::Mode::library; }, 30000);
        settle(3000);
        std::printf("reopen=%d editor=%.0f played=%.0f closed=%.0f editorHeap=%.0f closedHeap=%.0f "
                    "strips=%d previousGone=%d closedGone=%d\n",
            again, open, played, residentMiB(), openHeap, heapMiB(),
            int(qobject_cast<QQuickWindow*>(controller.window.data())->contentItem()->findChildren<Surfaces::StripController*>().size()), int(previousGone), int(closing.isNull()));
        std::fflush(stdout);
    }
    controller.close();
    Surfaces::MainWindow4Model::setShared(nullptr);
    QDir(library).removeRecursively();
    return 0;
}

std::map<QString, double> fields(const QString& line)
{
    std::map<QString, double> out;
    for (const QString& pair : line.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const qsizetype at = pair.indexOf(QLatin1Char('='));
        if (at > 0)
            out[pair.left(at)] = pair.mid(at + 1).toDouble();
    }
    return out;
}

void printLoad(const char* when)
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (file.open(QIODevice::ReadOnly))
        std::printf("load %s: %s\n", when, file.readAll().trimmed().constData());
    std::fflush(stdout);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // As the kivo program starts, before any thread.
    platform::tasks::keepFewAllocatorArenas();
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C"); // figures with a point, whatever the locale
    QStringList args = app.arguments().mid(1);
    if (args.size() == 2 && args[0] == QStringLiteral("--one"))
        return measureOne(args[1].toInt());
    if (args.isEmpty())
        args = { QStringLiteral("30"), QStringLiteral("85") };
    for (const QString& length : args)
        if (!recording(length.toInt()))
            return 1;

    printLoad("before");
    bool ok = false;
    const int runs = std::max(1, qEnvironmentVariableIntValue("KIVO_BENCH_RUNS", &ok));
    std::map<QString, std::map<QString, std::vector<double>>> all;
    for (int run = 0; run < (ok ? runs : 3); ++run)
        for (const QString& length : args) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("--one"), length });
            child.waitForFinished(-1);
            const QString line = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
            std::printf("%s\n", qPrintable(line.isEmpty() ? QStringLiteral("seconds=%1 failed").arg(length) : line));
            std::fflush(stdout);
            for (const auto& [key, value] : fields(line.split(QLatin1Char('\n')).last()))
                all[length][key].push_back(value);
        }
    printLoad("after");
    for (const QString& length : args) {
        auto& f = all[length];
        std::printf("median seconds=%s library=%.0f editor=%.0f played=%.0f closed=%.0f ratio=%.2f kept=%.0f\n",
            qPrintable(length), median(f["library"]), median(f["editor"]), median(f["played"]), median(f["closed"]),
            median(f["ratio"]), median(f["kept"]));
    }
    return 0;
}
