// Throughput of the stack core on a 512 x 512 x 100 stack of two 16-bit
// channels (100 MiB of samples): statistics, the 16-to-8-bit conversion,
// channel interleaving and a raw read from the page cache, each beside a
// memcpy of the same bytes (and `cat > /dev/null` for the read); and the
// walks over slice histograms whose filled bins are coded, beside the same
// bins read as plain pairs.
#include "imagefile/imagefile.h"
#include "imagefile/imageio.h"
#include "imagefile/slicehistogram.h"

#include "benchmarks/benchsupport.h"
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <vector>

namespace {

constexpr int X = 512, Y = 512, Z = 100, C = 2, BITS = 12;
constexpr qint64 kSamples = qint64(X) * Y * Z * C;
constexpr qint64 kBytes = kSamples * 2;

using benchsupport::QuietOutput;

// Samples that look like a microscope's: mostly dim, some bright.
const std::vector<unsigned short>& samples()
{
    static std::vector<unsigned short> data = [] {
        std::vector<unsigned short> d{std::vector<unsigned short>(static_cast<size_t>(kSamples))};
        std::mt19937 rng(7);
        std::gamma_distribution<double> g(2.0, 150.0);
        for (auto& v : d)
            v = static_cast<unsigned short>(std::min(4095.0, g(rng)));
        return d;
    }();
    return data;
}

std::unique_ptr<ImageFile> freshStack()
{
    auto s = std::make_unique<ImageFile>(X, Y, Z, C, BITS);
    std::memcpy(s->stack(), samples().data(), size_t(kBytes));
    return s;
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<unsigned char> src(static_cast<size_t>(kBytes), 1), dst(static_cast<size_t>(kBytes));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GenerateStatistics(benchmark::State& state)
{
    QuietOutput quiet;
    auto s = freshStack();
    for (auto _ : state) {
        s->attributes().maxValue = -1; // 4096 bins each time, as on a first read
        s->generateStatistics();
        benchmark::DoNotOptimize(s->statistics(0).mean);
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_GenerateStatistics)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StackToByte(benchmark::State& state)
{
    QuietOutput quiet;
    auto proto = freshStack();
    proto->generateStatistics();
    const std::vector<ChannelStatistics> stats = proto->statisticsList();
    for (auto _ : state) {
        state.PauseTiming();
        auto s = freshStack();
        state.ResumeTiming();
        s->stackToByteSmartMult(stats);
        benchmark::DoNotOptimize(s->stack());
        state.PauseTiming();
        s.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_StackToByte)->Unit(benchmark::kMillisecond)->UseRealTime();

// What a fresh output buffer of the 8-bit size costs by itself: the kernel
// hands out zeroed pages on first touch. Every conversion pays this.
void BM_FreshByteBufferTouch(benchmark::State& state)
{
    for (auto _ : state) {
        SampleBuffer b = SampleBuffer::allocate(kSamples);
        std::memset(b.data(), 1, size_t(kSamples));
        benchmark::DoNotOptimize(b.data());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_FreshByteBufferTouch)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergeChannels(benchmark::State& state)
{
    QuietOutput quiet;
    const qint64 perChannel = kSamples / C;
    std::vector<unsigned short> c0(samples().begin(), samples().begin() + perChannel);
    std::vector<unsigned short> c1(samples().begin() + perChannel, samples().end());
    std::vector<unsigned short> out(static_cast<size_t>(kSamples));
    unsigned char* in[2] = {reinterpret_cast<unsigned char*>(c0.data()),
                            reinterpret_cast<unsigned char*>(c1.data())};
    StackAttributes a;
    a.x = X;
    a.y = Y;
    a.z = Z;
    a.channels = C;
    a.bitDepth = BITS;
    for (auto _ : state) {
        mergeChannels(in, reinterpret_cast<unsigned char*>(out.data()), a);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_MergeChannels)->Unit(benchmark::kMillisecond)->UseRealTime();

// Slice histograms of samples spread over the whole 16-bit range: 2000
// slices of 64 x 64 samples, each held with its filled bins coded (as a
// time-lapse of small full-range slices keeps them).
constexpr int kCodedSlices = 2000, kSliceSamples = 64 * 64, kBins = 65536;

const std::vector<SliceHistogram>& codedSlices()
{
    static std::vector<SliceHistogram> slices = [] {
        std::vector<SliceHistogram> made;
        made.reserve(kCodedSlices);
        std::mt19937 rng(11);
        std::uniform_int_distribution<int> value(0, kBins - 1);
        std::vector<quint64> h(kBins);
        for (int s = 0; s < kCodedSlices; ++s) {
            std::fill(h.begin(), h.end(), 0);
            int low = kBins, high = -1;
            for (int i = 0; i < kSliceSamples; ++i) {
                const int v = value(rng);
                ++h[size_t(v)];
                low = std::min(low, v);
                high = std::max(high, v);
            }
            made.push_back(SliceHistogram::compacted(h.data(), kBins, low, high, kSliceSamples));
        }
        return made;
    }();
    return slices;
}

// The same filled bins as plain (bin, count) pairs: what walking them costs
// without the coding.
const std::vector<std::vector<std::pair<int, quint64>>>& plainSlices()
{
    static std::vector<std::vector<std::pair<int, quint64>>> plain = [] {
        std::vector<std::vector<std::pair<int, quint64>>> made;
        for (const SliceHistogram& slice : codedSlices()) {
            made.emplace_back();
            slice.forEachFilled([&made](int bin, quint64 count) { made.back().emplace_back(bin, count); });
        }
        return made;
    }();
    return plain;
}

qint64 filledBins()
{
    qint64 n = 0;
    for (const auto& slice : plainSlices())
        n += qint64(slice.size());
    return n;
}

// Every filled bin of every slice visited once.
void BM_EachCodedBin(benchmark::State& state)
{
    const std::vector<SliceHistogram>& slices = codedSlices();
    for (auto _ : state) {
        quint64 sum = 0;
        for (const SliceHistogram& slice : slices)
            slice.forEachFilled([&sum](int bin, quint64 count) { sum += quint64(bin) * count; });
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * filledBins());
}
BENCHMARK(BM_EachCodedBin)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EachPlainBin(benchmark::State& state)
{
    const auto& slices = plainSlices();
    for (auto _ : state) {
        quint64 sum = 0;
        for (const auto& slice : slices)
            for (const auto& f : slice)
                sum += quint64(f.first) * f.second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * filledBins());
}
BENCHMARK(BM_EachPlainBin)->Unit(benchmark::kMillisecond)->UseRealTime();

// The channel histogram summed from the coded slices in blocks of 4096 bins,
// as the statistics add them up.
void BM_SumCodedBlocks(benchmark::State& state)
{
    const std::vector<SliceHistogram>& slices = codedSlices();
    std::vector<quint64> sum(kBins);
    for (auto _ : state) {
        std::fill(sum.begin(), sum.end(), 0);
        for (int from = 0; from < kBins; from += 4096)
            for (const SliceHistogram& slice : slices)
                slice.addTo(sum.data(), from, from + 4096);
        benchmark::DoNotOptimize(sum.data());
    }
    state.SetItemsProcessed(state.iterations() * filledBins());
}
BENCHMARK(BM_SumCodedBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

QString rawFile()
{
    static QTemporaryDir dir;
    static QString path = [] {
        const QString p = dir.filePath("stack.raw");
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(reinterpret_cast<const char*>(samples().data()), kBytes);
        return p;
    }();
    return path;
}

void BM_RawRead(benchmark::State& state)
{
    QuietOutput quiet;
    ImageFile s(QStringList() << rawFile(), 0, X, Y, Z, C, BITS);
    s.io->readAll(); // warm the page cache
    for (auto _ : state) {
        if (!s.io->readAll())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(s.stack());
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CatToDevNull(benchmark::State& state)
{
    benchsupport::catToDevNull(state, rawFile(), kBytes);
}
BENCHMARK(BM_CatToDevNull)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runWithCoreApplication(argc, argv);
}
