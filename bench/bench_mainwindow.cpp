// The main window's library over a kivos folder of 2,000 real (small) recordings, on an
// X display with software GL (run it inside tests/support/kivo-test-env --display): the
// time from making the window's view to its first frame on screen, the scrolling frame
// rate, a hovered card's first scrub frame and the resident memory with 2,000 cards. The
// reference, measured beside them, is a bare Qt Quick list of the same number of rows of
// four plain rectangles.

#include "library/KivoGraph.h"
#include "library/KivoStore.h"
#include "support/FixtureKivo.h"
#include "ui/main-window/MainWindow4Model.h"
#include "ui/main-window/qml/MainWindowViewModule.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int kivoCount = 2000;

const QString& folder()
{
    static const QString path = [] {
        const QString dir
            = QDir::tempPath() + QStringLiteral("/kivo-bench-mainwindow-%1").arg(QCoreApplication::applicationPid());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        kivo::test::FixtureKivo fixture;
        fixture.name = QStringLiteral("Source");
        fixture.size = QSize(640, 360);
        fixture.seconds = 3;
        // Made once and kept for later runs: the fixture never writes over a movie.
        const QString source = QDir::tempPath() + QStringLiteral("/kivo-bench-source");
        if (!QFile::exists(source + QStringLiteral("/Source.mov")))
            if (const auto made = fixture.make(source); !made)
                std::fprintf(stderr, "could not make the fixture recording: %s\n", qPrintable(made.error()));
        for (int i = 0; i < kivoCount; ++i)
            QFile::copy(source + QStringLiteral("/Source.mov"),
                dir + QStringLiteral("/Kivo 2025-01-31 at 10.%1.mov").arg(i, 4, 10, QLatin1Char('0')));
        return dir;
    }();
    return path;
}

KivoGraph& graph()
{
    static KivoGraph g(QDir::tempPath() + QStringLiteral("/kivo-bench-mainwindow-graph"));
    return g;
}

KivoStore& store()
{
    static KivoStore s(folder(), &graph());
    return s;
}

QQmlEngine& engine()
{
    static QQmlEngine* e = [] {
        auto* made = new QQmlEngine;
        Surfaces::MainWindowViewModule::prepare(*made);
        return made;
    }();
    return *e;
}

// Runs the event loop until `done` or `ms` pass.
bool spinUntil(const std::function<bool()>& done, int ms = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Where a first frame's time goes after the window is shown, in milliseconds: until the
// scene is synchronised (events, the items' layout and the cards made), the
// synchronising, and the drawing until the frame is on screen.
struct FramePhases {
    double layout = 0;
    double sync = 0;
    double draw = 0;
};

// Shows `view` and returns the seconds from `started` to its first frame on screen.
double firstFrame(QQuickView& view, const QElapsedTimer& started, FramePhases* phases = nullptr)
{
    bool swapped = false;
    qint64 shown = 0, syncing = 0, rendering = 0;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] { swapped = true; });
    // The first time a step comes, in `at`.
    const auto firstTime = [&started](qint64& at) {
        return [&started, &at] {
            if (!at)
                at = started.nsecsElapsed();
        };
    };
    QObject::connect(&view, &QQuickWindow::beforeSynchronizing, &view, firstTime(syncing), Qt::DirectConnection);
    QObject::connect(&view, &QQuickWindow::beforeRendering, &view, firstTime(rendering), Qt::DirectConnection);
    view.resize(1216, 760);
    view.setPosition(0, 0);
    shown = started.nsecsElapsed();
    view.show();
    spinUntil([&] { return swapped; });
    const qint64 ended = started.nsecsElapsed();
    if (phases && syncing && rendering) {
        phases->layout += double(syncing - shown) / 1e6;
        phases->sync += double(rendering - syncing) / 1e6;
        phases->draw += double(ended - rendering) / 1e6;
    }
    return double(ended) / 1e9;
}

double residentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

const char* kReferenceList = R"(
import QtQuick
ListView {
    model: 501
    delegate: Row {
        spacing: 20
        x: 28
        Repeater {
            model: 4
            Rectangle { width: 275; height: 200; radius: 10; color: "#333" }
        }
    }
}
)";

void BM_FirstFrameReference(benchmark::State& state)
{
    FramePhases phases;
    for (auto _ : state) {
        QElapsedTimer started;
        started.start();
        QQuickView view(&engine(), nullptr);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(&engine());
        component.setData(kReferenceList, QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        root->setParentItem(view.contentItem());
        root->setSize(QSizeF(1216, 760));
        state.SetIterationTime(firstFrame(view, started, &phases));
        delete root;
    }
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["shownToSyncMs"] = phases.layout / runs;
    state.counters["syncMs"] = phases.sync / runs;
    state.counters["drawMs"] = phases.draw / runs;
}

void BM_GridFirstFrame(benchmark::State& state)
{
    double resident = 0;
    // Where the first frame's time goes, summed over the runs: the store's listing, the
    // window's objects made, and the rest (the cards laid out and the frame drawn).
    double refreshed = 0;
    double created = 0;
    double total = 0;
    FramePhases phases;
    for (auto _ : state) {
        QElapsedTimer started;
        started.start();
        Surfaces::MainWindow4Model model(&store(), QDir::tempPath() + QStringLiteral("/kivo-bench-looks.json"));
        model.refresh();
        refreshed += double(started.nsecsElapsed()) / 1e6;
        QQuickView view(&engine(), nullptr);
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.setInitialProperties({ { QStringLiteral("model"), QVariant::fromValue<QObject*>(&model) } });
        const qint64 beforeSource = started.nsecsElapsed();
        view.setSource(Surfaces::MainWindowViewModule::url());
        created += double(started.nsecsElapsed() - beforeSource) / 1e6;
        const double seconds = firstFrame(view, started, &phases);
        total += seconds * 1e3;
        state.SetIterationTime(seconds);
        state.PauseTiming();
        // Let the cards on screen load their posters, then weigh the whole.
        spinUntil([&] { return model.posters().size() >= 8; });
        resident = residentMiB();
        state.ResumeTiming();
    }
    state.counters["cards"] = double(kivoCount);
    state.counters["residentMiB"] = resident;
    const double runs = double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["refreshMs"] = refreshed / runs;
    state.counters["objectsMs"] = created / runs;
    state.counters["layoutAndDrawMs"] = (total - refreshed - created) / runs;
    state.counters["shownToSyncMs"] = phases.layout / runs;
    state.counters["syncMs"] = phases.sync / runs;
    state.counters["drawMs"] = phases.draw / runs;
}

void BM_ScrollFrameRate(benchmark::State& state)
{
    Surfaces::MainWindow4Model model(&store(), QDir::tempPath() + QStringLiteral("/kivo-bench-looks.json"));
    model.refresh();
    QQuickView view(&engine(), nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setInitialProperties({ { QStringLiteral("model"), QVariant::fromValue<QObject*>(&model) } });
    view.setSource(Surfaces::MainWindowViewModule::url());
    QElapsedTimer unused;
    unused.start();
    firstFrame(view, unused);
    auto* grid = view.rootObject()->findChild<QQuickItem*>(QStringLiteral("libraryGrid"));
    double fps = 0;
    for (auto _ : state) {
        int frames = 0;
        double y = 0;
        QElapsedTimer timer;
        timer.start();
        const auto connection = QObject::connect(&view, &QQuickWindow::frameSwapped, &view, [&] {
            ++frames;
            y += 40;
            grid->setProperty("contentY", y);
        });
        grid->setProperty("contentY", 0.0);
        spinUntil([&] { return frames >= 240; });
        QObject::disconnect(connection);
        fps = frames / (double(timer.nsecsElapsed()) / 1e9);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["framesPerSecond"] = fps;
}

void BM_HoverFirstScrubFrame(benchmark::State& state)
{
    Surfaces::MainWindow4Model model(&store(), QDir::tempPath() + QStringLiteral("/kivo-bench-looks.json"));
    model.refresh();
    int next = 0;
    for (auto _ : state) {
        const QString id = model.cards().at(next++ % model.cards().size()).id;
        QElapsedTimer timer;
        timer.start();
        model.hover(id, std::optional(0.5));
        spinUntil([&] { return !model.scrubFrames().value(id).isEmpty(); });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}

BENCHMARK(BM_FirstFrameReference)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFirstFrame)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollFrameRate)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HoverFirstScrubFrame)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    qputenv("QSG_RENDER_LOOP", "basic");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The 2,000 recordings are copied before any clock runs: the copying is no part of
    // the window's first frame.
    folder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(folder()).removeRecursively();
    return 0;
}
