// Reading uncompressed multi-page TIFFs from the page cache: our reader
// against tifffile.imread of the same file (tiff_read_bench.py, timed in the
// same run) and against `cat file > /dev/null`. The files: 1024 x 1024 x 100,
// 2 channels, 16 bits (samples below 4096); the same with a MaxSampleValue
// of 4095; 1024 x 1024 x 200, 8 bits; 1024 x 1024 x 60, 16 bits over the
// whole 0 .. 65535 range.
// Counters: vs_tifffile = tifffile's median time / ours (>= 1 means we are at
// least as fast), vs_tifffile_best the same of the best times, vs_cat = cat's
// time / ours, sample_MB = the samples' size, load = the one-minute load
// average when the figures were taken.
#include "imagefile/imagefile.h"
#include "imagefile/formats/mtiffio.h"
#include "benchmarks/benchsupport.h"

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

// The benchmark files: 0 two 16-bit channels, 1 the same with a header
// maximum of 4095, 2 one 8-bit channel, 3 one 16-bit channel of full range.
constexpr int Kinds = 4;
const char* const kinds[Kinds] = {"two16", "twelve", "eight", "full16"};

QString benchFile(int kind = 0)
{
    static const char* const names[Kinds] = {"1024x1024x100x2", "1024x1024x100x2_max4095", "1024x1024x200_8bit",
                                             "1024x1024x60_full16"};
    return QDir::tempPath() + "/gelk_tiff_read_bench_" + names[kind] + ".tif";
}

QString script()
{
    return QStringLiteral(GELK_SOURCE_DIR "/benchmarks/tiff_read_bench.py");
}

double tifffileSeconds[Kinds] = {};
double tifffileBest[Kinds] = {};
double catSeconds[Kinds] = {};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

bool prepare(int kind)
{
    const QString path = benchFile(kind);
    if (!QFileInfo::exists(path) || QFileInfo(path).size() < 120LL * 1024 * 1024) {
        std::cerr << "making " << path.toStdString() << std::endl;
        if (QProcess::execute(QStringLiteral(GELK_PYTHON), {script(), "make", path, kinds[kind]}) != 0)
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
    catSeconds[kind] = median(cat);
    QProcess python;
    python.start(QStringLiteral(GELK_PYTHON), {script(), "time", path, "7"});
    if (!python.waitForFinished(600000) || python.exitCode() != 0)
        return false;
    const QList<QByteArray> times = python.readAllStandardOutput().trimmed().split(' ');
    tifffileSeconds[kind] = times.value(0).toDouble();
    tifffileBest[kind] = times.value(1).toDouble();
    std::cerr << kinds[kind] << ": cat " << catSeconds[kind] << " s, tifffile.imread " << tifffileSeconds[kind]
              << " s" << std::endl;
    return tifffileSeconds[kind] > 0;
}

// Traces go to standard output; keep them out of the figures.
struct QuietStdout
{
    QuietStdout() { std::cout.setstate(std::ios::failbit); }
    ~QuietStdout() { std::cout.clear(); }
};

void report(benchmark::State& state, const std::vector<double>& seconds, int kind, qint64 sampleBytes)
{
    const double ours = median(seconds);
    const double best = seconds.empty() ? 0.0 : *std::min_element(seconds.begin(), seconds.end());
    state.counters["best_ms"] = best * 1000;
    state.counters["tifffile_best_ms"] = tifffileBest[kind] * 1000;
    state.counters["vs_tifffile_best"] = best > 0 ? tifffileBest[kind] / best : 0.0;
    state.counters["load"] = benchsupport::loadAverage();
    state.counters["vs_tifffile"] = tifffileSeconds[kind] / ours;
    state.counters["vs_cat"] = catSeconds[kind] / ours;
    state.counters["ms"] = ours * 1000;
    state.counters["tifffile_ms"] = tifffileSeconds[kind] * 1000;
    state.counters["sample_MB"] = double(sampleBytes) / (1 << 20);
    state.SetBytesProcessed(int64_t(state.iterations()) * QFileInfo(benchFile(kind)).size());
}

qint64 sampleBytes(ImageFile& image)
{
    return image.sampleCount() * (image.attributes().bitDepth > 8 ? 2 : 1);
}

// Parse the directories and read every page, as tifffile.imread does.
void BM_MTiffReadAll(benchmark::State& state)
{
    QuietStdout quiet;
    std::vector<double> seconds;
    qint64 bytes = 0;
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
        bytes = qint64(owner.attributes().fileX) * owner.attributes().fileY * owner.attributes().fileZ
            * owner.attributes().channels * 2;
    }
    report(state, seconds, 0, bytes);
}
BENCHMARK(BM_MTiffReadAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(7);

// The whole stack load as the application does it, statistics included;
// the argument picks the file.
void BM_ImageFileReadAll(benchmark::State& state)
{
    const int kind = int(state.range(0));
    QuietStdout quiet;
    std::vector<double> seconds;
    qint64 bytes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImageFile image(QStringList{benchFile(kind)});
        if (!image.readAll()) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(image.stack());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        bytes = sampleBytes(image);
    }
    report(state, seconds, kind, bytes);
}
BENCHMARK(BM_ImageFileReadAll)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!prepare(0) || !prepare(1) || !prepare(2) || !prepare(3)) {
        std::cerr << "could not make or time the benchmark file (python with tifffile needed)" << std::endl;
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
