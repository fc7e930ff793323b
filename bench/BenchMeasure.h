#pragma once

// Whole renders measured beside their reference, side by side in one run: the two take
// turns (reference, Kivo, reference, Kivo, ...) so that a machine whose speed drifts
// moves both alike, and each pair gives its own ratio. Each runs as a process of its
// own (Kivo's render in a fresh start of the benchmark program), and reports wall time,
// CPU time (user and system, every thread) and peak memory (resident set); the figures
// are printed as the median with the lowest and highest beside it.
//
// KIVO_BENCH_RUNS sets the number of pairs (3 unless told).

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace bench
{

struct Usage {
    double wall = 0; // seconds
    double cpu = 0; // seconds, user and system
    double peakMiB = 0; // resident
    bool ok = true;
};

inline double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

inline int runs()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KIVO_BENCH_RUNS", &ok);
    return ok && n > 0 ? n : 3;
}

// The resident peak of process `pid` ("self" for this one), in MiB (VmHWM); 0 when it
// cannot be read.
inline double peakMiB(const QString& pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return 0;
}

// A program run to its end as a child of its own. Its times are the kernel's account of
// that one process (wait4). Its peak is read from the process itself while it runs:
// the kernel's own account of a child's peak starts from this process's, which holds
// far more.
inline Usage child(const QString& program, const QStringList& args)
{
    std::vector<QByteArray> held { program.toLocal8Bit() };
    for (const QString& a : args)
        held.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : held)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    Usage usage;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        usage.ok = false;
        return usage;
    }
    const QString id = QString::number(pid);
    for (;;) {
        siginfo_t info {};
        if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid)
            break;
        usage.peakMiB = std::max(usage.peakMiB, peakMiB(id));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    int status = 0;
    rusage r {};
    while (wait4(pid, &status, 0, &r) < 0 && errno == EINTR) { }
    usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    usage.cpu = seconds(r.ru_utime) + seconds(r.ru_stime);
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage;
}

// This benchmark program again, doing one case's work alone (see runOne), so that the
// figures are that work's own.
inline Usage alone(const QString& name)
{
    return child(QStringLiteral("/proc/self/exe"), { QStringLiteral("--one"), name });
}

// In a program started by `alone`: the case named on its command line, done with
// `work`; the exit status says whether it worked. -1 when not started so.
inline int runOne(int argc, char** argv, const std::function<bool(const QString&)>& work)
{
    if (argc < 3 || QByteArray(argv[1]) != "--one")
        return -1;
    return work(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
}

// Work done in this process. Freed memory is handed back and the resident peak set
// back to what is resident then before it starts, so the figure is this work's own
// (with what the process already holds, as a program of its own would hold its
// libraries).
inline Usage here(const std::function<bool()>& work)
{
    malloc_trim(0);
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    rusage before {};
    getrusage(RUSAGE_SELF, &before);
    const auto start = std::chrono::steady_clock::now();
    Usage usage;
    usage.ok = work();
    usage.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    usage.cpu = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) - seconds(before.ru_stime);
    usage.peakMiB = peakMiB(QStringLiteral("self"));
    return usage;
}

struct Spread {
    double low = 0, median = 0, high = 0;
};

inline Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return { values.front(), median, values.back() };
}

inline std::string shown(const Spread& s, int decimals)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f-%.*f)", decimals, s.median, decimals, s.low, decimals, s.high);
    return text;
}

// The load of the machine when the pairs began, as uptime shows it.
inline std::string load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

// Runs `runs()` pairs, prints every run and the spreads, and sets the benchmark's
// counters to the medians (ratios Kivo / reference, taken pair by pair).
inline void pairs(benchmark::State& state, const std::string& name, const std::function<Usage()>& reference,
    const std::function<Usage()>& kivo)
{
    const int n = runs();
    std::vector<Usage> ref, own;
    const std::string loadBefore = load();
    for (int i = 0; i < n; ++i) {
        ref.push_back(reference());
        own.push_back(kivo());
        std::printf("  %s run %d: reference %.2f s wall %.2f s cpu %.0f MiB | kivo %.2f s wall %.2f s cpu %.0f MiB%s\n",
            name.c_str(), i + 1, ref.back().wall, ref.back().cpu, ref.back().peakMiB, own.back().wall, own.back().cpu,
            own.back().peakMiB, ref.back().ok && own.back().ok ? "" : "  (a run failed)");
        std::fflush(stdout);
        if (!ref.back().ok || !own.back().ok) {
            state.SkipWithError("a run failed");
            return;
        }
    }
    const auto column = [](const std::vector<Usage>& u, double Usage::*field) {
        std::vector<double> v;
        for (const Usage& x : u)
            v.push_back(x.*field);
        return spread(v);
    };
    const auto ratio = [&](double Usage::*field) {
        std::vector<double> v;
        for (size_t i = 0; i < ref.size(); ++i)
            v.push_back(ref[i].*field > 0 ? own[i].*field / ref[i].*field : 0);
        return spread(v);
    };
    const Spread wall = ratio(&Usage::wall), cpu = ratio(&Usage::cpu), peak = ratio(&Usage::peakMiB);
    std::printf("  %s over %d pairs (load %s at the start, %s at the end):\n", name.c_str(), n, loadBefore.c_str(),
        load().c_str());
    std::printf("    reference wall %s s, cpu %s s, peak %s MiB\n", shown(column(ref, &Usage::wall), 2).c_str(),
        shown(column(ref, &Usage::cpu), 2).c_str(), shown(column(ref, &Usage::peakMiB), 0).c_str());
    std::printf("    kivo      wall %s s, cpu %s s, peak %s MiB\n", shown(column(own, &Usage::wall), 2).c_str(),
        shown(column(own, &Usage::cpu), 2).c_str(), shown(column(own, &Usage::peakMiB), 0).c_str());
    std::printf("    kivo / reference: wall %s, cpu %s, peak %s\n", shown(wall, 2).c_str(), shown(cpu, 2).c_str(),
        shown(peak, 2).c_str());
    std::fflush(stdout);
    for (auto _ : state)
        benchmark::DoNotOptimize(n);
    state.counters["wall_ratio"] = wall.median;
    state.counters["cpu_ratio"] = cpu.median;
    state.counters["peak_ratio"] = peak.median;
    state.counters["wall_s"] = column(own, &Usage::wall).median;
    state.counters["peak_MiB"] = column(own, &Usage::peakMiB).median;
}

// The encoder settings libx264 wrote into a movie (its "x264 - core" note), read from
// the file's first megabytes; empty when none is found.
inline QByteArray x264Settings(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = f.read(16 << 20);
    const qsizetype at = head.indexOf("x264 - core");
    if (at < 0)
        return {};
    const qsizetype options = head.indexOf("options: ", at);
    const qsizetype end = head.indexOf('\0', at);
    if (options < 0 || end < 0 || options > end)
        return {};
    return head.mid(options, end - options);
}

// Says whether the two movies were encoded with the same libx264 settings, and where
// they differ.
inline void compareEncoders(const QString& reference, const QString& kivo)
{
    const QList<QByteArray> a = x264Settings(reference).split(' ');
    const QList<QByteArray> b = x264Settings(kivo).split(' ');
    if (a == b) {
        std::printf("    libx264 settings: the same in both\n");
        return;
    }
    QStringList differ;
    for (const QByteArray& item : a)
        if (!b.contains(item))
            differ << QString::fromLatin1(item);
    QStringList differKivo;
    for (const QByteArray& item : b)
        if (!a.contains(item))
            differKivo << QString::fromLatin1(item);
    std::printf("    libx264 settings differ: reference %s; kivo %s\n", qPrintable(differ.join(' ')),
        qPrintable(differKivo.join(' ')));
}

} // namespace bench
