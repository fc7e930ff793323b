// The library store's refresh over a kivos folder of 2,000 kivos, each with its sidecars
// (pointer and key tracks, edits, id, thumbnails): a refresh with nothing changed, a refresh
// after one movie grew, a refresh after one new movie arrived (the identities are reconciled
// again and the newcomer gets an id), and the time from a file landing in the watched folder
// to the list showing it. The reference, measured beside them, is the bare listing of the
// same folder (one readdir and one statx per entry) that every refresh starts with.

#include "library/KivoGraph.h"
#include "library/KivoStore.h"
#include "library/folders/KivoIdentity.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace
{

constexpr int kivoCount = 2000;

void put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

// The folder is made once per run and reused by every benchmark.
const QString& folder()
{
    static const QString path = [] {
        const QString dir
            = QDir::tempPath() + QStringLiteral("/kivo-bench-library-%1").arg(QCoreApplication::applicationPid());
        QDir(dir).removeRecursively();
        QDir().mkpath(dir);
        for (int i = 0; i < kivoCount; ++i) {
            const QString base = dir + QStringLiteral("/Kivo 2025-01-31 at 10.%1").arg(i, 4, 10, QLatin1Char('0'));
            put(base + ".mov", QByteArray(4096, 'm'));
            put(base + ".cursor.json", "{}");
            put(base + ".keys.json", "{}");
            put(base + ".edits.json", "{}");
            put(base + ".thumbs.heic", QByteArray(2048, 'h'));
            KivoIdentity::ensure(base + ".mov");
        }
        return dir;
    }();
    return path;
}

KivoGraph& graph()
{
    static KivoGraph g(QDir::tempPath() + QStringLiteral("/kivo-bench-graph"));
    return g;
}

void BM_ListingReference(benchmark::State& state)
{
    const QString dir = folder();
    for (auto _ : state)
        benchmark::DoNotOptimize(KivoStore::list(dir));
}

void BM_RefreshUnchanged(benchmark::State& state)
{
    KivoStore store(folder(), &graph());
    store.refresh();
    for (auto _ : state)
        store.refresh();
    state.counters["kivos"] = double(store.kivos().size());
}

void BM_RefreshAfterMovieGrew(benchmark::State& state)
{
    KivoStore store(folder(), &graph());
    const QString movie = folder() + QStringLiteral("/Kivo 2025-01-31 at 10.0007.mov");
    qint64 size = 4096;
    for (auto _ : state) {
        state.PauseTiming();
        put(movie, QByteArray(++size, 'm'));
        state.ResumeTiming();
        store.refresh();
    }
}

void BM_RefreshAfterNewMovie(benchmark::State& state)
{
    KivoStore store(folder(), &graph());
    const QString base = folder() + QStringLiteral("/Arrived");
    for (auto _ : state) {
        state.PauseTiming();
        put(base + ".mov", QByteArray(4096, 'm'));
        state.ResumeTiming();
        store.refresh();
        state.PauseTiming();
        QFile::remove(base + ".mov");
        QFile::remove(base + ".id.json");
        store.refresh();
        state.ResumeTiming();
    }
}

// From a new movie's last byte written to the list holding it, through the folder watcher.
void BM_ChangeReflected(benchmark::State& state)
{
    KivoStore store(folder(), &graph());
    const QString base = folder() + QStringLiteral("/Watched");
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer timer;
        const auto connection = QObject::connect(&store, &KivoStore::kivosChanged, &loop, [&] {
            for (const KivoRecord& record : store.kivos()) {
                if (record.id == QStringLiteral("Watched")) {
                    loop.quit();
                    return;
                }
            }
        });
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        timer.start();
        put(base + ".mov", QByteArray(4096, 'm'));
        loop.exec();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QObject::disconnect(connection);
        QFile::remove(base + ".mov");
        QFile::remove(base + ".id.json");
        store.refresh();
    }
}

BENCHMARK(BM_ListingReference)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAfterMovieGrew)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAfterNewMovie)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangeReflected)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Prints the usual table, then each refresh as a multiple of the bare listing.
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.error_occurred && run.run_type == Run::RT_Iteration)
                m_ms[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void summarize() const
    {
        const auto reference = m_ms.find("BM_ListingReference");
        if (reference == m_ms.end())
            return;
        std::printf("\nLibrary store, %d kivos with sidecars (%d files)\n", kivoCount, kivoCount * 6);
        std::printf("%-28s %10s %14s\n", "", "ms", "x listing");
        for (const auto& [name, ms] : m_ms)
            std::printf("%-28s %10.2f %14.2f\n", name.c_str(), ms, ms / reference->second);
        std::printf("target: a change reflected within 100 ms\n");
    }

private:
    std::map<std::string, double> m_ms;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarize();
    QDir(folder()).removeRecursively();
    benchmark::Shutdown();
    return 0;
}
