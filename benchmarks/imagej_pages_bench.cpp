// Describing ImageJ files (the directories walked, the description followed,
// the pages placed; no samples read): a real 20,000-page hyperstack written
// by tifffile (100 time points of 200 slices of 32 x 32 16-bit pages, every
// directory in its chain), and two small files whose one directory is
// followed by the samples of one-voxel pages and whose description claims
// far more: 1 MB counting 1,000,000 pages, 3 MB counting 10^9 time points.
// Counters: pages = the pages the stack takes (slices x time points),
// held_MB = what the description holds on the heap while it lives, load =
// the one-minute load average. Run the binary built from the old and the new
// source one after another to compare.
//
// Reading them (every time point's samples, as a load reads them, without
// their statistics): the 20,000-page hyperstack, one of 2 channels (1,000
// time points of 10 slices), and a sparse file of 1 GB whose one directory
// is followed by the samples of 10^9 one-voxel slices. Each beside its
// reference in the same run: the same bytes read whole from the file.
#include "imagefile/imagefile.h"
#include "imagefile/formats/mtiffio.h"
#include "imagefile/imageio.h"
#include "benchmarks/benchsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <iostream>

namespace {

QString benchFile(int kind)
{
    static const char* const names[] = {"hyperstack20000", "claims1000000", "claims1000000000frames",
                                        "twochannels20000", "sparse1000000000slices"};
    return QDir::tempPath() + "/gelk_imagej_pages_bench_" + names[kind] + ".tif";
}

bool prepare()
{
    if (!QFileInfo::exists(benchFile(0))) {
        const QString script = "import sys, numpy as np, tifffile\n"
                               "a = np.zeros((100, 200, 32, 32), dtype=np.uint16)\n"
                               "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TZYX'})\n";
        if (QProcess::execute(QStringLiteral(GELK_PYTHON), {"-c", script, benchFile(0)}) != 0)
            return false;
    }
    if (!QFileInfo::exists(benchFile(3))) {
        const QString script = "import sys, numpy as np, tifffile\n"
                               "a = np.zeros((1000, 10, 2, 32, 32), dtype=np.uint16)\n"
                               "tifffile.imwrite(sys.argv[1], a, imagej=True, metadata={'axes': 'TZCYX'})\n";
        if (QProcess::execute(QStringLiteral(GELK_PYTHON), {"-c", script, benchFile(3)}) != 0)
            return false;
    }
    if (!benchsupport::writeClaim(benchFile(4), "ImageJ=1.11a\nimages=1000000000\nslices=1000000000", 4096))
        return false;
    {
        QFile sparse(benchFile(4));
        if (!sparse.resize(sparse.size() - 4096 + 1000000000))
            return false;
    }
    return benchsupport::writeClaim(benchFile(1), "ImageJ=1.11a\nimages=1000000\nslices=1000000", 1 << 20)
           && benchsupport::writeClaim(benchFile(2), "ImageJ=1.11a\nimages=1000000000\nframes=1000000000", 3 << 20);
}

qint64 heldBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

void BM_DescribeImageJFile(benchmark::State& state)
{
    const int kind = int(state.range(0));
    benchsupport::QuietOutput quiet;
    double pages = 0, held = 0;
    for (auto _ : state) {
        const qint64 before = heldBytes();
        ImageFile owner;
        MTiffIO io(&owner, {benchFile(kind)});
        held = double(heldBytes() - before) / (1 << 20);
        const StackAttributes& a = owner.attributes();
        pages = a.fileType == MTIFF ? double(a.fileZ) * a.timePoints : 0;
        benchmark::DoNotOptimize(a.fileZ);
    }
    state.counters["pages"] = pages;
    state.counters["held_MB"] = held;
    state.counters["load"] = benchsupport::loadAverage();
}
BENCHMARK(BM_DescribeImageJFile)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DescribeImageJFile)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// Reads every time point of file `kind` through the library, as a load
// does, without the statistics.
void BM_ReadImageJFile(benchmark::State& state)
{
    const int kind = int(state.range(0));
    benchsupport::QuietOutput quiet;
    double bytes = 0;
    for (auto _ : state) {
        ImageFile image(QStringList{benchFile(kind)});
        const StackAttributes& a = image.attributes();
        if (a.fileType != MTIFF) {
            state.SkipWithError("the file was not described");
            return;
        }
        bytes = 0;
        for (int t = 0; t < std::max(a.timePoints, 1); ++t) {
            std::unique_ptr<ImageFile> at = image.atTimePoint(t);
            if (!at || !at->read(0, a.fileZ - 1, 1, false)) {
                state.SkipWithError("a time point was not read");
                return;
            }
            bytes += double(at->attributes().x) * at->attributes().y * at->attributes().z * at->attributes().channels
                     * (at->attributes().bitDepth > 8 ? 2 : 1);
        }
    }
    state.counters["MB"] = bytes / (1 << 20);
    state.counters["load"] = benchsupport::loadAverage();
}
BENCHMARK(BM_ReadImageJFile)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadImageJFile)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The reference: the file's bytes read whole into one buffer.
void BM_ReadImageJFileWhole(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const qint64 size = QFileInfo(benchFile(kind)).size();
    std::unique_ptr<unsigned char[]> buffer;
    for (auto _ : state) {
        buffer.reset(new unsigned char[size_t(size)]);
        if (!readFileRange(benchFile(kind), 0, buffer.get(), size)) {
            state.SkipWithError("the file was not read");
            return;
        }
        benchmark::DoNotOptimize(buffer[size_t(size - 1)]);
        buffer.reset();
    }
    state.counters["MB"] = double(size) / (1 << 20);
    state.counters["load"] = benchsupport::loadAverage();
}
BENCHMARK(BM_ReadImageJFileWhole)->Arg(0)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ReadImageJFileWhole)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!prepare()) {
        std::cerr << "could not make the benchmark files (python with tifffile needed)" << std::endl;
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
