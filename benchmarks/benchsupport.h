#pragma once
// Pieces the benchmarks share: silencing the library's traces, the
// `cat file > /dev/null` baseline, and a main with a Qt application object.
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace benchsupport {

// The library traces to standard output; keep that out of the timings' way.
struct QuietOutput {
    std::ostringstream sink;
    std::streambuf* old;
    QuietOutput() : old(std::cout.rdbuf(sink.rdbuf())) {}
    ~QuietOutput() { std::cout.rdbuf(old); }
};

// Reading the same file with `cat` into /dev/null: the page-cache baseline.
inline void catToDevNull(benchmark::State& state, const QString& path, qint64 bytes)
{
    const std::string command = "cat '" + path.toStdString() + "' > /dev/null";
    if (std::system(command.c_str()) != 0)
        state.SkipWithError("cat failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The one-minute load average, reported beside timings taken on a shared
// machine (0 when it cannot be read).
inline double loadAverage()
{
    double load[1] = {0.0};
    return getloadavg(load, 1) == 1 ? load[0] : 0.0;
}

// Runs the registered benchmarks with an application object of the given
// class and Qt messages dropped. With offscreenWithoutDisplay a GUI
// application starts on the offscreen platform when there is no X display
// (its GL benchmarks then skip themselves).
template <typename Application>
int runWith(int argc, char** argv, bool offscreenWithoutDisplay = false)
{
    if (offscreenWithoutDisplay && !std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    Application app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

inline int runWithCoreApplication(int argc, char** argv)
{
    return runWith<QCoreApplication>(argc, argv);
}

} // namespace benchsupport
