// The background workers beside their references, in one run:
//  - statistics of a 512 x 512 x 100 8-bit 2-channel stack beside numpy's
//    bincount of the same voxels (numpyRatio = ours / numpy's), and the time
//    from stop() to the end of a running statistics thread;
//  - the export thread writing a 512 x 512 x 100 16-bit stack beside
//    ImageFile::write of the same samples;
//  - the filter thread's 3 x 3 median beside medianfilter and reencode done
//    directly, apart and in turns, and its inversion of a 16-bit stack
//    beside invert and reencode in turns;
//  - with Conserve Memory, the inversion, the flip along X and the 3 x 3
//    median of the menus beside the work they took before the statistics of
//    the changed samples were counted (the samples counted as read);
//  - a session of two stacks beside the same two loads one after another.
#include "benchmarks/benchsupport.h"

#include "app/gelkapp.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/volume/texelwalker.h"
#include "render/volume/voxelarray.h"
#include "threads/filethread.h"
#include "threads/filterthread.h"
#include "threads/stacksavethread.h"
#include "threads/statisticsthread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <GL/gl.h>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

constexpr int X = 512, Y = 512, Z = 100;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

std::unique_ptr<VoxelArray> makeArray(int channels, int bits)
{
    auto a = std::make_unique<VoxelArray>(X, Y, Z, false);
    a->setNumberOfChannels(channels);
    a->setNumberOfTimePoints(1);
    a->attributes->channels = channels;
    a->attributes->bitDepth = bits;
    auto f = std::make_unique<ImageFile>(X, Y, Z, channels, bits);
    const qint64 n = f->sampleCount();
    if (bits > 8) {
        auto* s = reinterpret_cast<quint16*>(f->stack());
        for (qint64 i = 0; i < n; ++i)
            s[i] = quint16((quint32(i) * 2654435761u) >> 20);
    } else {
        unsigned char* s = f->stack();
        for (qint64 i = 0; i < n; ++i)
            s[i] = quint8((quint32(i) * 2654435761u) >> 24);
    }
    a->files.push_back(std::move(f));
    for (Channel& c : a->channels)
        c.thresholdMax = 65535;
    return a;
}

// The arrays the benchmarks share, made on first use and freed before the
// application ends: a stack's textures and threads need it.
std::vector<std::unique_ptr<VoxelArray>>& sharedArrays()
{
    static std::vector<std::unique_ptr<VoxelArray>> arrays;
    return arrays;
}

VoxelArray* shared(std::unique_ptr<VoxelArray> a)
{
    sharedArrays().push_back(std::move(a));
    return sharedArrays().back().get();
}

VoxelArray* statisticsArray()
{
    static VoxelArray* const a = shared(makeArray(2, 8));
    return a;
}

// numpy's best time for the per-channel bincount with count, sum, min, max
// and mode of the same voxels; 0 when it cannot run.
double numpySeconds()
{
    static const double seconds = [] {
        const QString raw = folder().filePath("stats.raw");
        QFile f(raw);
        if (!f.open(QIODevice::WriteOnly))
            return 0.0;
        ImageFile* file = statisticsArray()->files[0].get();
        f.write(reinterpret_cast<const char*>(file->stack()), file->sampleCount());
        f.close();
        QProcess p;
        p.start(QStringLiteral(GELK_PYTHON),
                {"-c", "import sys, time\nimport numpy as np\nv = np.fromfile(sys.argv[1], dtype=np.uint8)\n"
                       "best = 1e9\nfor _ in range(5):\n t = time.perf_counter()\n for c in range(2):\n"
                       "  b = np.bincount(v[c::2], minlength=256)\n  nz = np.nonzero(b)[0]\n"
                       "  r = (b.sum(), (b * np.arange(256)).sum(), nz[0], nz[-1], b.argmax())\n"
                       " best = min(best, time.perf_counter() - t)\nprint(best)",
                 raw});
        if (!p.waitForFinished(300000) || p.exitCode() != 0)
            return 0.0;
        return QString::fromLatin1(p.readAllStandardOutput()).trimmed().toDouble();
    }();
    return seconds;
}

void BM_Statistics(benchmark::State& state)
{
    VoxelArray* array = statisticsArray();
    const double numpy = numpySeconds();
    StatisticsThread thread;
    double best = 1e30;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        thread.setArray(array);
        thread.measure(array);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        benchmark::DoNotOptimize(thread.counts.data());
    }
    state.counters["numpySeconds"] = numpy;
    state.counters["numpyRatio"] = numpy > 0 ? best / numpy : 0.0;
}

void BM_StatisticsStop(benchmark::State& state)
{
    VoxelArray* array = statisticsArray();
    StatisticsThread thread;
    double worst = 0.0;
    for (auto _ : state) {
        thread.setArray(array);
        thread.start();
        QThread::msleep(5); // well into the run
        QElapsedTimer t;
        t.start();
        thread.stop();
        thread.wait();
        const double ms = t.nsecsElapsed() / 1e6;
        worst = std::max(worst, ms);
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worstStopMs"] = worst;
}

VoxelArray* exportArray()
{
    static VoxelArray* const a = shared(makeArray(1, 16));
    return a;
}

void BM_ExportThread(benchmark::State& state)
{
    benchsupport::QuietOutput quiet;
    GelkApplication* app = application();
    auto owned = makeArray(1, 16);
    app->appendArray(std::move(owned));
    app->setCurrentIndex(app->arrayCount() - 1);
    StackSaveThread thread;
    thread.setFileName(folder().filePath("export.tif"));
    thread.setMode(0); // Export Core of a stack whose crop box is the whole stack
    for (auto _ : state) {
        thread.start();
        thread.wait();
    }
    app->takeArray(app->arrayCount() - 1);
    app->setCurrentIndex(-1);
}

void BM_WriteAlone(benchmark::State& state)
{
    benchsupport::QuietOutput quiet;
    ImageFile* file = exportArray()->files[0].get();
    for (auto _ : state)
        file->write(QStringList{folder().filePath("write.tif")}, MTIFF);
}

// ---------------------------------------------------------------- with GL

bool haveGL()
{
    GelkApplication* app = application();
    if (app->glInfoWidget == nullptr)
        app->probeCapabilities();
    return app->glInfoWidget != nullptr && app->glInfoWidget->isValid();
}

QString stackFile(const QString& name, int seed)
{
    const QString path = folder().filePath(name);
    if (!QFileInfo::exists(path)) {
        benchsupport::QuietOutput quiet;
        ImageFile stack(256, 256, 64, 1, 8);
        unsigned char* s = stack.stack();
        for (qint64 i = 0; i < stack.sampleCount(); ++i)
            s[i] = quint8(((quint32(i) * 2654435761u) >> 9) + quint32(seed));
        stack.write({path}, MTIFF, 8, true);
    }
    return path;
}

// Keeps the GUI thread answering until the loading thread has ended and
// its events are handled (the application appends the stack).
void waitForLoader(FileThread* t)
{
    while (!t->wait(2))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// Loads a 256 x 256 x 64 stack as the session below asks for it: slices 0
// to 63, step 1, no subsampling, 2-D textures.
void loadStack(const QString& path)
{
    FileThread* t = application()->fileThread;
    t->reset();
    t->setFiles({QStringList{path}});
    t->setTimePoints(1);
    t->setChannels(1);
    t->setLoadOptions(0, 63, 1, 1, LoadRequest::Texture2D, false, 0, false);
    t->start();
    waitForLoader(t);
}

void closeEverything()
{
    application()->glInfoWidget->makeCurrent();
    application()->closeAll();
}

bool prepareApplication(benchmark::State& state)
{
    if (!haveGL()) {
        state.SkipWithError("no GL context");
        return false;
    }
    GelkApplication* app = application();
    if (app->fileThread == nullptr)
        app->fileThread = new FileThread();
    if (app->filterThread == nullptr)
        app->filterThread = new FilterThread();
    return true;
}

// The stack the filter benchmarks work on, loaded as the only one; false
// (the benchmark skipped) when the load failed.
bool loadMedianStack(benchmark::State& state)
{
    loadStack(stackFile("median.tif", 3));
    if (application()->arrayCount() == 1)
        return true;
    state.SkipWithError("the load failed");
    return false;
}

void BM_FilterThreadMedian(benchmark::State& state)
{
    if (!prepareApplication(state))
        return;
    benchsupport::QuietOutput quiet;
    GelkApplication* app = application();
    if (!loadMedianStack(state))
        return;
    FilterThread* thread = app->filterThread;
    thread->setOperation(MedianFilter);
    thread->setKernel(3, 3);
    thread->setChannel(0);
    thread->setThreeD(false);
    for (auto _ : state) {
        thread->start();
        thread->wait();
    }
    QCoreApplication::processEvents();
    closeEverything();
}

// One request that does nothing: what handing a request to the thread costs.
void BM_FilterThreadNothing(benchmark::State& state)
{
    if (!prepareApplication(state))
        return;
    FilterThread* thread = application()->filterThread;
    thread->setOperation(FilterOperation(9));
    for (auto _ : state) {
        thread->start();
        thread->wait();
    }
    QCoreApplication::processEvents();
}

void BM_MedianAndReencode(benchmark::State& state)
{
    if (!prepareApplication(state))
        return;
    benchsupport::QuietOutput quiet;
    GelkApplication* app = application();
    if (!loadMedianStack(state))
        return;
    VoxelArray* array = app->array(0);
    app->glInfoWidget->makeCurrent();
    for (auto _ : state) {
        array->files[0]->medianfilter(3, 0, false);
        array->reencode(0);
        glFinish();
    }
    closeEverything();
}

// The filter thread's operation beside `direct`, the same change of the
// samples and its upload done directly, in turns round by round, so that
// both meet the same load on the machine; the counters give the medians (ms)
// and their ratio. What the thread adds is its hand-over, the samples kept
// for an undo and the statistics made anew from the changed samples.
void threadAgainstDirect(benchmark::State& state, FilterOperation operation, const std::function<void(VoxelArray*)>& direct)
{
    GelkApplication* app = application();
    VoxelArray* array = app->array(0);
    FilterThread* thread = app->filterThread;
    thread->setOperation(operation);
    thread->setKernel(3, 3);
    thread->setChannel(0);
    thread->setThreeD(false);
    std::vector<double> threaded, directly;
    const auto ms = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    };
    for (auto _ : state) {
        auto t = std::chrono::steady_clock::now();
        thread->start();
        thread->wait();
        threaded.push_back(ms(t));
        QCoreApplication::processEvents();
        app->glInfoWidget->makeCurrent();
        t = std::chrono::steady_clock::now();
        direct(array);
        glFinish();
        directly.push_back(ms(t));
        app->glInfoWidget->doneCurrent();
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["thread_ms"] = median(threaded);
    state.counters["direct_ms"] = median(directly);
    state.counters["ratio"] = median(directly) > 0 ? median(threaded) / median(directly) : 0.0;
    closeEverything();
}

void BM_FilterThreadAgainstDirect(benchmark::State& state)
{
    if (!prepareApplication(state))
        return;
    benchsupport::QuietOutput quiet;
    if (!loadMedianStack(state))
        return;
    threadAgainstDirect(state, MedianFilter, [](VoxelArray* array) {
        array->files[0]->medianfilter(3, 0, false);
        array->reencode(0);
    });
}

// The inversion, the quickest operation, so the one where the statistics
// the thread makes anew weigh most: a 256 x 256 x 64 16-bit stack whose
// statistics have 65536 bins.
void BM_InversionThreadAgainstDirect(benchmark::State& state)
{
    if (!prepareApplication(state))
        return;
    benchsupport::QuietOutput quiet;
    const QString path = folder().filePath("invert16.tif");
    if (!QFileInfo::exists(path)) {
        ImageFile stack(256, 256, 64, 1, 16);
        auto* s = reinterpret_cast<quint16*>(stack.stack());
        for (qint64 i = 0; i < stack.sampleCount(); ++i)
            s[i] = quint16(1000 + ((quint32(i) * 2654435761u) >> 16) % 29001);
        stack.write({path}, MTIFF, 16, true);
    }
    loadStack(path);
    if (application()->arrayCount() != 1) {
        state.SkipWithError("the load failed");
        return;
    }
    threadAgainstDirect(state, Invert, [](VoxelArray* array) {
        array->files[0]->invert();
        array->reencode(0);
    });
}

// A 512 x 512 x 96 16-bit stack of 12-bit samples, as a camera writes them.
QString conservedStackFile()
{
    const QString path = folder().filePath("conserved16.tif");
    if (!QFileInfo::exists(path)) {
        benchsupport::QuietOutput quiet;
        ImageFile stack(512, 512, 96, 1, 16);
        auto* s = reinterpret_cast<quint16*>(stack.stack());
        for (qint64 i = 0; i < stack.sampleCount(); ++i)
            s[i] = quint16(((quint32(i) * 2654435761u) >> 16) % 4096);
        stack.write({path}, MTIFF, 16, true);
    }
    return path;
}

// Loads it with Conserve Memory: its samples are freed once uploaded, so
// every operation reads them again from the file first.
bool loadConserved(benchmark::State& state)
{
    FileThread* t = application()->fileThread;
    t->reset();
    t->setFiles({QStringList{conservedStackFile()}});
    t->setTimePoints(1);
    t->setChannels(1);
    t->setLoadOptions(0, 95, 1, 1, LoadRequest::Texture2D, false, 0, true);
    t->start();
    waitForLoader(t);
    if (application()->arrayCount() == 1)
        return true;
    state.SkipWithError("the load failed");
    return false;
}

// An operation of the menus on a stack loaded with Conserve Memory, through
// the filter thread and the handling of its end as the program does it
// (the samples read again, changed, uploaded, their statistics counted and
// merged into the stack's channels), beside the work the program did for
// it before it counted the statistics of the changed samples, done
// directly: the samples read again and counted as they were read (every
// read counted them then), changed and uploaded from a work buffer made
// anew (the filter thread gives its buffer back after each operation).
// The reference leaves out the thread's start and the end's redraw, which
// the program did then too. Each round starts from a stack loaded anew, so
// that both do the same work (a median done before would be done again on
// every read); the counters give the medians (ms) and their ratio.
void conservedAgainstBefore(benchmark::State& state, FilterOperation operation,
                               const std::function<void(ImageFile&)>& change)
{
    if (!prepareApplication(state))
        return;
    benchsupport::QuietOutput quiet;
    GelkApplication* app = application();
    FilterThread* thread = app->filterThread;
    std::vector<double> threaded, directly;
    const auto ms = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
    };
    for (auto _ : state) {
        if (!loadConserved(state))
            return;
        thread->setOperation(operation);
        thread->setKernel(3, 3);
        thread->setChannel(0);
        thread->setThreeD(false);
        auto t = std::chrono::steady_clock::now();
        thread->start();
        thread->wait();
        QCoreApplication::processEvents();
        threaded.push_back(ms(t));
        closeEverything();

        if (!loadConserved(state))
            return;
        VoxelArray* array = app->array(0);
        app->glInfoWidget->makeCurrent();
        t = std::chrono::steady_clock::now();
        array->restoreSamples(0);
        array->files[0]->generateStatistics();
        change(*array->files[0]);
        array->reencode(0);
        glFinish();
        releaseEncodeBuffers();
        directly.push_back(ms(t));
        closeEverything();
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["thread_ms"] = median(threaded);
    state.counters["before_ms"] = median(directly);
    state.counters["ratio"] = median(directly) > 0 ? median(threaded) / median(directly) : 0.0;
}

void BM_ConservedInvert(benchmark::State& state)
{
    conservedAgainstBefore(state, Invert, [](ImageFile& f) { f.invert(); });
}

void BM_ConservedFlipX(benchmark::State& state)
{
    conservedAgainstBefore(state, FlipX, [](ImageFile& f) { f.flip('X'); });
}

void BM_ConservedMedian(benchmark::State& state)
{
    conservedAgainstBefore(state, MedianFilter, [](ImageFile& f) { f.medianfilter(3, 0, false); });
}

QString twoStackSession()
{
    const QString path = folder().filePath("two.glk");
    if (QFileInfo::exists(path))
        return path;
    const QString a = stackFile("s1.tif", 1), b = stackFile("s2.tif", 2);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QString stacks;
    for (const QString& s : {a, b})
        stacks += QString("<stack><slices first=\"0\" last=\"63\" step=\"1\" subsample=\"1\"/>"
                          "<encoding type=\"3553\" conserve=\"0\"/><timepoint label=\"\"><file>%1</file></timepoint>"
                          "<channel palette=\"0\" state=\"0\"/></stack>")
                      .arg(QFileInfo(s).fileName());
    f.write(("<!DOCTYPE GELK>\n<session><section name=\"Gelk\"/><section name=\"Palettes\"/><section name=\"Stacks\">"
             + stacks + "</section></session>\n").toUtf8());
    return path;
}

void BM_SessionTwoStacks(benchmark::State& state)
{
    if (!prepareApplication(state))
        return;
    benchsupport::QuietOutput quiet;
    const QString session = twoStackSession();
    for (auto _ : state) {
        application()->loadSession(session);
        state.PauseTiming();
        if (application()->arrayCount() != 2)
            state.SkipWithError("the session did not load two stacks");
        closeEverything();
        state.ResumeTiming();
    }
}

void BM_TwoLoads(benchmark::State& state)
{
    if (!prepareApplication(state))
        return;
    benchsupport::QuietOutput quiet;
    twoStackSession();
    const QString a = stackFile("s1.tif", 1), b = stackFile("s2.tif", 2);
    for (auto _ : state) {
        loadStack(a);
        loadStack(b);
        state.PauseTiming();
        closeEverything();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_StatisticsStop)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(BM_ExportThread)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_WriteAlone)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FilterThreadMedian)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FilterThreadNothing)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_MedianAndReencode)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_FilterThreadAgainstDirect)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();
BENCHMARK(BM_InversionThreadAgainstDirect)->Unit(benchmark::kMillisecond)->Iterations(60)->UseRealTime();
BENCHMARK(BM_ConservedInvert)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();
BENCHMARK(BM_ConservedFlipX)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();
BENCHMARK(BM_ConservedMedian)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();
BENCHMARK(BM_SessionTwoStacks)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();
BENCHMARK(BM_TwoLoads)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

int main(int argc, char** argv)
{
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    GelkApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sharedArrays().clear();
    return 0;
}
