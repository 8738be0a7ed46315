// Writing a movie of 200 frames of 1024 x 768 through AviWriter, against
// writing the same frame bytes with one fwrite per frame. The "Ratio" run does
// both in one iteration and reports avi / fwrite time as the counter "ratio".
#include <benchmark/benchmark.h>

#include "ui/movie/aviwriter.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <vector>

namespace {

constexpr int Width = 1024;
constexpr int Height = 768;
constexpr int Frames = 200;

// The frame is built on the first call and shared by every later one, so its construction cost
// falls on whichever caller comes first. It holds 1024 * 768 * 4 = 3,145,728 bytes, and the
// reference stays valid until the program ends.
const std::vector<uchar>& frameData()
{
    static const std::vector<uchar> data = [] {
        std::vector<uchar> d(size_t(Width) * Height * 4);
        // The byte value wraps at 256: index 37 gives 259, stored as 3.
        for (size_t i = 0; i < d.size(); ++i)
            d[i] = uchar(i * 7);
        return d;
    }();
    return data;
}

// Returns the seconds from constructing the writer to the end of close(). Deleting the file comes
// after the second clock reading, so it is not in the result, though a benchmark loop around this
// call still times it.
double writeAvi(const QString& name)
{
    const auto t0 = std::chrono::steady_clock::now();
    AviWriter w(name, Width, Height, 15.0f);
    if (!w.open())
        return -1;
    for (int i = 0; i < Frames; ++i)
        w.writeFrame(frameData().data());
    w.close();
    const auto t1 = std::chrono::steady_clock::now();
    QFile::remove(name);
    return std::chrono::duration<double>(t1 - t0).count();
}

double writeAviImages(const QString& name, const QImage& image)
{
    const auto t0 = std::chrono::steady_clock::now();
    AviWriter w(name, Width, Height, 15.0f);
    if (!w.open())
        return -1;
    for (int i = 0; i < Frames; ++i)
        w.writeFrame(image);
    w.close();
    const auto t1 = std::chrono::steady_clock::now();
    QFile::remove(name);
    return std::chrono::duration<double>(t1 - t0).count();
}

double writeFwrite(const QString& name)
{
    const auto t0 = std::chrono::steady_clock::now();
    FILE* f = std::fopen(QFile::encodeName(name).constData(), "wb");
    if (!f)
        return -1;
    // One pass writes 200 * 3,145,728 = 629,145,600 bytes.
    for (int i = 0; i < Frames; ++i)
        std::fwrite(frameData().data(), 1, frameData().size(), f);
    // fclose flushes what stdio still buffers, so it has to come before the second clock reading.
    std::fclose(f);
    const auto t1 = std::chrono::steady_clock::now();
    QFile::remove(name);
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_AviWriterFrames(benchmark::State& state)
{
    frameData(); // made outside the timed loop
    QTemporaryDir dir;
    for (auto _ : state)
        benchmark::DoNotOptimize(writeAvi(dir.filePath("bench.avi")));
    // The product is formed in 64 bits because four iterations already give 2,516,582,400 bytes,
    // more than a 32-bit int holds.
    state.SetBytesProcessed(int64_t(state.iterations()) * Frames * int64_t(frameData().size()));
}

void BM_AviWriterImages(benchmark::State& state)
{
    QTemporaryDir dir;
    // QImage wraps the shared buffer without copying it, which works because the static vector
    // outlives the image. Format_RGB32 takes four bytes per pixel, matching the buffer's size.
    const QImage image(frameData().data(), Width, Height, QImage::Format_RGB32);
    for (auto _ : state)
        benchmark::DoNotOptimize(writeAviImages(dir.filePath("bench.avi"), image));
    state.SetBytesProcessed(int64_t(state.iterations()) * Frames * int64_t(frameData().size()));
}

void BM_FwritePerFrame(benchmark::State& state)
{
    frameData();
    QTemporaryDir dir;
    for (auto _ : state)
        benchmark::DoNotOptimize(writeFwrite(dir.filePath("bench.raw")));
    state.SetBytesProcessed(int64_t(state.iterations()) * Frames * int64_t(frameData().size()));
}

void BM_AviOverFwriteRatio(benchmark::State& state)
{
    frameData();
    QTemporaryDir dir;
    // Sums over all iterations, so the ratio compares total times: 3 s against 2 s gives 1.5.
    double avi = 0, plain = 0;
    for (auto _ : state) {
        avi += writeAvi(dir.filePath("bench.avi"));
        plain += writeFwrite(dir.filePath("bench.raw"));
    }
    state.counters["avi_s"] = avi / double(state.iterations());
    state.counters["fwrite_s"] = plain / double(state.iterations());
    state.counters["ratio"] = plain > 0 ? avi / plain : 0;
}

} // namespace

// Wall-clock time is used because time spent waiting for the disk does not show up as CPU time.
BENCHMARK(BM_AviWriterFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AviWriterImages)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FwritePerFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AviOverFwriteRatio)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
