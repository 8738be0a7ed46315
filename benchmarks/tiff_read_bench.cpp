// Reading a 1024 x 1024 x 100, 2-channel, 16-bit uncompressed multi-page TIFF
// from the page cache: our reader against tifffile.imread of the same file
// (tiff_read_bench.py, timed in the same run) and against `cat file > /dev/null`.
// Counters: vs_tifffile = tifffile's time / ours (>= 1 means we are at least
// as fast), vs_cat = cat's time / ours.
#include "imagefile/imagefile.h"
#include "imagefile/formats/mtiffio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

namespace {

QString benchFile()
{
    return QDir::tempPath() + "/gelk_tiff_read_bench_1024x1024x100x2.tif";
}

QString script()
{
    return QStringLiteral(GELK_SOURCE_DIR "/benchmarks/tiff_read_bench.py");
}

double tifffileSeconds = 0.0;
double catSeconds = 0.0;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool prepare()
{
    const QString path = benchFile();
    if (!QFileInfo::exists(path) || QFileInfo(path).size() < 100LL * 1024 * 1024 * 4) {
        std::cerr << "making " << path.toStdString() << std::endl;
        if (QProcess::execute(QStringLiteral(GELK_PYTHON), {script(), "make", path}) != 0)
            return false;
    }
    // Warm the page cache, then time cat and tifffile.
    std::vector<double> cat;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const int rc = std::system(("cat '" + path.toStdString() + "' > /dev/null").c_str());
        cat.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (rc != 0)
            return false;
    }
    catSeconds = median(cat);
    QProcess python;
    python.start(QStringLiteral(GELK_PYTHON), {script(), "time", path, "7"});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return false;
    tifffileSeconds = python.readAllStandardOutput().trimmed().toDouble();
    std::cerr << "cat " << catSeconds << " s, tifffile.imread " << tifffileSeconds << " s" << std::endl;
    return tifffileSeconds > 0;
}

// Traces go to standard output; keep them out of the figures.
struct QuietStdout
{
    QuietStdout() { std::cout.setstate(std::ios::failbit); }
    ~QuietStdout() { std::cout.clear(); }
};

void report(benchmark::State& state, const std::vector<double>& seconds)
{
    const double ours = median(seconds);
    state.counters["vs_tifffile"] = tifffileSeconds / ours;
    state.counters["vs_cat"] = catSeconds / ours;
    state.counters["ms"] = ours * 1000;
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(benchFile()).size());
}

// Parse the directories and read every page, as tifffile.imread does.
void BM_MTiffReadAll(benchmark::State& state)
{
    QuietStdout quiet;
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImageFile owner;
        MTiffIO io(&owner, {benchFile()});
        owner.attributes() = io.readAttributes();
        if (!io.readAll()) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(owner.stack());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    report(state, seconds);
}
BENCHMARK(BM_MTiffReadAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

// The whole stack load as the application does it, statistics included.
void BM_ImageFileReadAll(benchmark::State& state)
{
    QuietStdout quiet;
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImageFile image(QStringList{benchFile()});
        if (!image.readAll()) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(image.stack());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    report(state, seconds);
}
BENCHMARK(BM_ImageFileReadAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::cerr << "could not make or time the benchmark file (python with tifffile needed)" << std::endl;
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
