// The raw import and the TIFF-series grouping against Python on the same
// data, timed in the same run:
//  - reading a 512 x 512 x 100 raw stack of two 16-bit channels with its
//    statistics (ImageFile's raw reader, upload apart) beside numpy.fromfile
//    plus one bincount per slice and channel (target: at most 2x numpy's
//    time, so vs_numpy >= 0.5);
//  - listing and grouping a folder of 100,000 series names beside an
//    os.scandir / re grouping that makes the same lists (target vs_python >= 1).
// Counters: vs_numpy and vs_python = the reference's time / ours.
#include "imagefile/imagefile.h"
#include "ui/main/tiffseriesgrouping.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

namespace {

constexpr int X = 512, Y = 512, Z = 100, C = 2;

QString script()
{
    return QStringLiteral(GELK_SOURCE_DIR "/benchmarks/rawimport_bench.py");
}

QString rawFile()
{
    return QDir::tempPath() + "/gelk_rawimport_bench_512x512x100x2.raw";
}

QString namesFolder()
{
    return QDir::tempPath() + "/gelk_rawimport_bench_names";
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

QStringList python(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral(GELK_PYTHON), QStringList{script()} + arguments);
    if (!p.waitForFinished(900000) || p.exitCode() != 0) {
        std::cerr << p.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().split(' ');
}

struct QuietStdout
{
    QuietStdout() { std::cout.setstate(std::ios::failbit); }
    ~QuietStdout() { std::cout.clear(); }
};

void BM_RawReadWithStatistics(benchmark::State& state)
{
    const qint64 bytes = qint64(X) * Y * Z * C * 2;
    if (QFileInfo(rawFile()).size() != bytes && python({"make", rawFile()}).isEmpty()) {
        state.SkipWithError("could not make the raw file (numpy)");
        return;
    }
    const QStringList reference = python({"time", rawFile(), "5"});
    const double numpySeconds = reference.isEmpty() ? 0.0 : reference.front().toDouble();
    if (numpySeconds <= 0) {
        state.SkipWithError("numpy reference failed");
        return;
    }
    QuietStdout quiet;
    std::vector<double> seconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImageFile image(QStringList{rawFile()}, 0, X, Y, Z, C, 16);
        if (!image.read(0, Z - 1, 1)) {
            state.SkipWithError("read failed");
            break;
        }
        benchmark::DoNotOptimize(image.stack());
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double ours = median(seconds);
    state.counters["ms"] = ours * 1000;
    state.counters["numpy_ms"] = numpySeconds * 1000;
    state.counters["vs_numpy"] = numpySeconds / ours;
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_RawReadWithStatistics)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_GroupSeriesNames(benchmark::State& state)
{
    const QDir folder(namesFolder());
    if (!folder.exists() || folder.entryList(QDir::Files).size() != 100000) {
        if (python({"names", namesFolder()}).isEmpty() && !folder.exists()) {
            state.SkipWithError("could not make the names");
            return;
        }
    }
    const QStringList reference = python({"group", namesFolder(), "5"});
    if (reference.size() < 3) {
        state.SkipWithError("Python reference failed");
        return;
    }
    const double pythonSeconds = reference[0].toDouble();
    std::vector<double> seconds;
    TiffSeriesGrouping g;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        g.time = {5, 3};
        g.slice = {10, 4};
        const QString picked = "img_t001_z0001.tif";
        // As the Sequence Tiff dialog lists the folder: every entry, and a
        // member missing from the chosen fields in its place.
        const QStringList listing =
            g.withMissingMembers(TiffSeriesGrouping::listFolder(namesFolder(), g.folderFilter(picked)), picked);
        if (!g.group(listing, namesFolder())) {
            state.SkipWithError(qPrintable(g.errorString()));
            break;
        }
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    qint64 files = 0;
    for (const QStringList& l : g.lists)
        files += l.size();
    if (int(g.lists.size()) != reference[1].toInt() || files != reference[2].toLongLong())
        state.SkipWithError("the lists differ from Python's");
    const double ours = median(seconds);
    state.counters["ms"] = ours * 1000;
    state.counters["python_ms"] = pythonSeconds * 1000;
    state.counters["vs_python"] = pythonSeconds / ours;
    state.counters["lists"] = double(g.lists.size());
}
BENCHMARK(BM_GroupSeriesNames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
