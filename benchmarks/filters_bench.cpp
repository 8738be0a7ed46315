// Stack filters and geometric operations on 512 x 512 x 64 stacks, 8 and
// 16 bits, through the ImageFile members the filter thread calls.
//
// The samples come from GELK_FILTER_BENCH_DATA/stack8.raw and stack16.raw
// when that folder is set (benchmarks/filters_scipy.py writes them, so that
// scipy.ndimage is timed on the same data), else from a fixed random seed.
#include "imagefile/imagefile.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Times image operations on stacks copied from cached samples, so no iteration starts from an
// earlier one's result. The samples are made once per depth and kept until exit, while copying and
// freeing happen with the timer paused. The argument functions register enum values as plain
// integers, which the benchmark bodies cast back and dispatch on.
const int kX = 512, kY = 512, kZ = 64;

const std::vector<unsigned char>& samples(int bits)
{
    static std::vector<unsigned char> stacks[2];
    std::vector<unsigned char>& s = stacks[bits > 8 ? 1 : 0];
    if (!s.empty())
        return s;
    // Casting the first factor makes the whole product size_t. At 16 bits it is 512 * 512 * 64 * 2
    // = 33,554,432 bytes.
    const size_t bytes = size_t(kX) * kY * kZ * (bits > 8 ? 2 : 1);
    s.resize(bytes);
    if (const char* dir = std::getenv("GELK_FILTER_BENCH_DATA")) {
        QFile f(QString::fromLocal8Bit(dir) + (bits > 8 ? "/stack16.raw" : "/stack8.raw"));
        // A missing or short file falls through to the random fill, which overwrites anything
        // partly read. Of a longer file only the first bytes are used.
        if (f.open(QIODevice::ReadOnly) && f.read(reinterpret_cast<char*>(s.data()), qint64(bytes)) == qint64(bytes))
            return s;
    }
    // The depth is the seed, so each depth gets its own sequence, the same in every run.
    std::mt19937 rng(bits);
    if (bits > 8) {
        uint16_t* w = reinterpret_cast<uint16_t*>(s.data());
        for (size_t i = 0; i < bytes / 2; ++i)
            w[i] = uint16_t(rng());
    } else {
        for (unsigned char& b : s)
            b = static_cast<unsigned char>(rng());
    }
    return s;
}

// A stack holding a fresh copy of the samples.
ImageFile* freshStack(int bits)
{
    const std::vector<unsigned char>& s = samples(bits);
    // The stack gets its own buffer, so an operation that changes samples in place leaves the
    // cached ones intact.
    unsigned char* buffer = new unsigned char[s.size()];
    std::memcpy(buffer, s.data(), s.size());
    return new ImageFile(buffer, kX, kY, kZ, 1, bits);
}

enum Op { Max, Min, Mean, Median };

// Arguments: operation, bits, kernel, 3-D.
void BM_Filter(benchmark::State& state)
{
    const Op op = Op(state.range(0));
    const int bits = int(state.range(1));
    const int kernel = int(state.range(2));
    const bool threeD = state.range(3) != 0;
    for (auto _ : state) {
        // Keeps the allocation and the 16 or 32 MiB copy out of the measured time.
        state.PauseTiming();
        ImageFile* f = freshStack(bits);
        state.ResumeTiming();
        switch (op) {
        case Max: f->maxfilter(kernel, -1, threeD); break;
        case Min: f->minfilter(kernel, -1, threeD); break;
        case Mean: f->meanfilter(kernel, -1, threeD); break;
        case Median: f->medianfilter(kernel, -1, threeD); break;
        }
        state.PauseTiming();
        delete f;
        state.ResumeTiming();
    }
    // Counts 16,777,216 voxels per iteration whatever the kernel, so a larger kernel's cost shows
    // as a lower rate.
    state.SetItemsProcessed(state.iterations() * int64_t(kX) * kY * kZ);
}

void filterArguments(benchmark::internal::Benchmark* b)
{
    // Relies on the enumerators being consecutive: 4 operations * 2 depths * 2 kernels * 2 modes
    // give 32 runs. An operation added to the range also needs a case in BM_Filter, or its runs
    // time nothing.
    for (int op = Max; op <= Median; ++op)
        for (int bits : {8, 16})
            for (int kernel : {3, 15})
                for (int threeD : {0, 1})
                    b->Args({op, bits, kernel, threeD});
}

enum Geo { Project, FlipX, FlipY, FlipZ, SubSample2 };

void BM_Geometry(benchmark::State& state)
{
    const Geo op = Geo(state.range(0));
    const int bits = int(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        ImageFile* f = freshStack(bits);
        state.ResumeTiming();
        switch (op) {
        case Project: f->maxIntensityProject(); break;
        case FlipX: f->flip('X'); break;
        case FlipY: f->flip('Y'); break;
        case FlipZ: f->flip('Z'); break;
        case SubSample2: f->subSample(2); break;
        }
        state.PauseTiming();
        delete f;
        state.ResumeTiming();
    }
    // Counts input voxels, also for Project and SubSample2.
    state.SetItemsProcessed(state.iterations() * int64_t(kX) * kY * kZ);
}

void geometryArguments(benchmark::internal::Benchmark* b)
{
    for (int op = Project; op <= SubSample2; ++op)
        for (int bits : {8, 16})
            b->Args({op, bits});
}

} // namespace

// Real time is the measure because CPU time would by default cover only the main thread, missing
// work done in others.
BENCHMARK(BM_Filter)
    ->ArgNames({"op", "bits", "kernel", "3d"})
    ->Apply(filterArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Geometry)
    ->ArgNames({"op", "bits"})
    ->Apply(geometryArguments)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

int main(int argc, char** argv)
{
    // The filters' timing lines would drown the table.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    // Removes the flags the library knows from argv, so whatever remains is unrecognized and ends
    // the program before anything is timed.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
