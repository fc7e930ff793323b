#pragma once

// The main of the benchmark programs that draw with Qt's picture classes: an off-screen
// application, then google-benchmark's usual run.

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <functional>

namespace bench
{

// `first` runs once the application stands; a status of 0 or more ends the program with
// it (a fresh start of the program asked to do one case alone), -1 goes on to the benchmarks.
inline int runOffscreen(int& argc, char** argv, const std::function<int()>& first = {})
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (first) {
        const int status = first();
        if (status >= 0)
            return status;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
