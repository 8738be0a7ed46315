#pragma once
// Pieces the image-library benchmarks share: silencing the library's traces,
// the `cat file > /dev/null` baseline, and a main with a Qt core application.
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

// Runs the registered benchmarks with a core application and Qt messages dropped.
inline int runWithCoreApplication(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace benchsupport
