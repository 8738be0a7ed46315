// Loading a stack: a 256 x 256 x 64 8-bit stack of 5 time points loaded
// through the loading thread while a 20 ms GUI timer runs (its largest gap
// is reported), beside the same reads and uploads done directly in one
// thread; a file of many time points of 10 slices of 32 x 32 (TZYX
// hyperstack) loaded through the thread beside one stack of the same pages
// (ZYX), both in each iteration, with the ratio of their times; and the
// stack-open dialog's memory estimate on a 200 MB multi-page TIFF beside
// constructing its header probe and `cat` of the file. Last, stacks loaded
// while the view turns: the program's main window and view after its real
// start-up, turning a stack, while 4 DeltaVision stacks of 32 x 256 x 256
// 16-bit samples (4 MB) load one after another through a loading thread.
// Also two time lapses of small time points, a 2-channel ImageJ hyperstack
// of 20,000 pages and 20,000 one-voxel time points, each beside the one
// stack of the same pages, both through the loading thread. Last, line
// scans of 200,000 frames (64 pixels of 16 bits, 96 of 8) loaded as the user
// loads them, through the program's own loading thread with its window
// taking the events until the stack is the program's, beside the same
// samples in 200 pages. And Cancel during the load of a 1 GiB stack at
// points spread over its phases: the time until the loading thread has
// ended, beside the time of the whole load.
#include "benchmarks/benchsupport.h"

#include "app/gelkapp.h"
#include "app/stackloadedevent.h"
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/progressevent.h"
#include "render/volume/voxelarray.h"
#include "threads/filethread.h"
#include "ui/filechooser.h"
#include "ui/main/stackopenform.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QFileInfo>
#include <QMutexLocker>
#include <QtGlobal>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <GL/gl.h>
#include <algorithm>
#include <malloc.h>
#include <sys/resource.h>
#include <chrono>
#include <memory>
#include <mutex>
#include <streambuf>
#include <string>
#include <vector>

namespace {

constexpr int X = 256, Y = 256, Z = 64, T = 5;

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

bool writeStack(const QString& path, int x, int y, int z, int seed)
{
    if (QFileInfo::exists(path))
        return true;
    benchsupport::QuietOutput quiet;
    ImageFile stack(x, y, z, 1, 8);
    unsigned char* s = stack.stack();
    for (qint64 i = 0; i < qint64(x) * y * z; ++i)
        s[i] = quint8((i * 2654435761u >> 9) + seed);
    return stack.write({path}, MTIFF, 8, true);
}

const std::vector<QStringList>& timePoints()
{
    static std::vector<QStringList> lists = [] {
        std::vector<QStringList> l;
        for (int t = 0; t < T; ++t) {
            const QString path = folder().filePath(QString("t%1.tif").arg(t));
            writeStack(path, X, Y, Z, t);
            l.push_back({path});
        }
        return l;
    }();
    return lists;
}

bool haveGL()
{
    GelkApplication* app = application();
    if (app->glInfoWidget == nullptr)
        app->probeCapabilities();
    return app->glInfoWidget != nullptr && app->glInfoWidget->isValid();
}

void freePalettes()
{
    application()->glInfoWidget->makeCurrent();
    application()->clearPalettes();
}

// Sets the thread to load the one stack of path, whole.
void loadOneFile(FileThread& thread, const QString& path)
{
    thread.setFiles({{path}});
    thread.setChannels(1);
    thread.setTimePoints(1);
    thread.setUseRange(false);
}

// Takes the thread's events and frees the loaded arrays.
class Swallow : public QObject
{
public:
    Swallow() { qApp->installEventFilter(this); }
    ~Swallow() override { qApp->removeEventFilter(this); }
    int loaded = 0;
    std::vector<VoxelArray*> arrays;

    // Frees the arrays taken, in the shared context, and the palettes
    // their loads made.
    void dropArrays()
    {
        application()->glInfoWidget->makeCurrent();
        for (VoxelArray* a : arrays)
            delete a;
        arrays.clear();
        glFinish();
        freePalettes();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched != qApp)
            return false;
        if (e->type() == ProgressEvent::Type)
            return true;
        if (e->type() == StackLoadedEvent::Type) {
            arrays.push_back(static_cast<StackLoadedEvent*>(e)->takeArray());
            ++loaded;
            return true;
        }
        return false;
    }
};

// A 20 ms GUI timer from construction on, and the largest gap between its
// ticks, the time since the last one included.
class TimerGap
{
public:
    TimerGap()
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { note(); });
        timer.start();
        sinceTick.start();
    }
    double largest()
    {
        note();
        return gap;
    }

private:
    void note()
    {
        gap = std::max(gap, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    }
    QTimer timer;
    QElapsedTimer sinceTick;
    double gap = 0.0;
};

// The largest gap of all runs and the median of each run's largest.
void reportGaps(benchmark::State& state, std::vector<double> gaps)
{
    std::sort(gaps.begin(), gaps.end());
    state.counters["maxTimerGapMs"] = gaps.empty() ? 0.0 : gaps.back();
    state.counters["medianMaxGapMs"] = gaps.empty() ? 0.0 : gaps[gaps.size() / 2];
}

void BM_LoadThroughThread(benchmark::State& state)
{
    if (!haveGL()) {
        state.SkipWithError("no GL context");
        return;
    }
    benchsupport::QuietOutput quiet;
    timePoints();
    FileThread thread;
    std::vector<double> gaps;
    for (auto _ : state) {
        Swallow swallow;
        thread.setFiles(timePoints());
        thread.setChannels(1);
        thread.setTimePoints(T);
        thread.setUseRange(false);
        TimerGap gap;
        thread.start();
        while (!thread.isFinished() || swallow.loaded == 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (thread.isFinished() && swallow.loaded == 0) {
                QCoreApplication::processEvents();
                if (swallow.loaded == 0)
                    break;
            }
        }
        gaps.push_back(gap.largest());
        state.PauseTiming();
        if (swallow.loaded != 1)
            state.SkipWithError("the load failed");
        swallow.dropArrays();
        state.ResumeTiming();
    }
    reportGaps(state, gaps);
}

// The same 20 ms timer and event loop with nothing loading, for as long as
// a load takes: the gap the machine's own scheduling gives.
void BM_TimerWithoutLoad(benchmark::State& state)
{
    std::vector<double> gaps;
    for (auto _ : state) {
        QElapsedTimer running;
        TimerGap gap;
        running.start();
        while (running.elapsed() < 400)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        gaps.push_back(gap.largest());
    }
    reportGaps(state, gaps);
}

void BM_LoadDirect(benchmark::State& state)
{
    if (!haveGL()) {
        state.SkipWithError("no GL context");
        return;
    }
    benchsupport::QuietOutput quiet;
    const auto& lists = timePoints();
    application()->glInfoWidget->makeCurrent();
    for (auto _ : state) {
        auto* array = new VoxelArray(false);
        array->setNumberOfChannels(1);
        array->setNumberOfTimePoints(T);
        for (int t = 0; t < T; ++t) {
            auto* file = new ImageFile(lists[size_t(t)]);
            if (!file->readAll())
                state.SkipWithError("read failed");
            array->files.emplace_back(file);
            if (t == 0)
                *array->attributes = file->attributes();
            if (!array->encode(GL_TEXTURE_2D, -1))
                state.SkipWithError("upload failed");
        }
        glFinish();
        state.PauseTiming();
        delete array;
        glFinish();
        QCoreApplication::processEvents(); // the upload's progress events
        state.ResumeTiming();
    }
}

constexpr int SlicesPerTimePoint = 10, Side = 32;

// The hyperstack of `timePoints` time points and the stack of the same
// pages, written once per count.
QString manyTimePoints(int timePoints, bool asTimePoints)
{
    const QString path = folder().filePath(QString("%1%2.tif").arg(asTimePoints ? "tzyx" : "zyx").arg(timePoints));
    if (!QFileInfo::exists(path))
        benchsupport::writeTimeLapse(path, timePoints, SlicesPerTimePoint, Side, asTimePoints);
    return path;
}

// Seconds one load of the file through the loading thread takes, and the
// time points of the stack it made (0 when it failed).
double loadOnce(FileThread& thread, const QString& path, int* timePoints)
{
    Swallow swallow;
    loadOneFile(thread, path);
    const auto start = std::chrono::steady_clock::now();
    thread.start();
    // The thread posts everything before it ends: once it has ended, one
    // more pass takes what is left.
    while (swallow.loaded == 0) {
        const bool ended = thread.wait(2);
        QCoreApplication::processEvents();
        if (ended)
            break;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *timePoints = swallow.arrays.empty() ? 0 : swallow.arrays.front()->numberOfTimePoints();
    swallow.dropArrays();
    return seconds;
}

// Each iteration loads `lapse`, which must give T time points, and then
// `plain`, its pages as one stack, through the loading thread; "ratio" is
// the first's time over the second's, "per_time_point_ms" the first's time
// per time point.
void timePointsOverOneStack(benchmark::State& state, const QString& lapse, int T, const QString& plain)
{
    FileThread thread;
    double lapseSeconds = 0.0, plainSeconds = 0.0;
    for (auto _ : state) {
        int held = 0;
        lapseSeconds += loadOnce(thread, lapse, &held);
        if (held != T) {
            state.SkipWithError("the time points did not load");
            break;
        }
        plainSeconds += loadOnce(thread, plain, &held);
        if (held != 1) {
            state.SkipWithError("the stack did not load");
            break;
        }
    }
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["time_points_s"] = lapseSeconds / n;
    state.counters["one_stack_s"] = plainSeconds / n;
    state.counters["ratio"] = plainSeconds > 0 ? lapseSeconds / plainSeconds : 0.0;
    state.counters["per_time_point_ms"] = lapseSeconds / n / T * 1000.0;
    state.counters["load"] = benchsupport::loadAverage();
}

// Each iteration loads the file of range(0) time points and the one stack of
// the same pages; "ratio" is their time over the one stack's, and
// "per_time_point_ms" tells whether the cost grows linearly.
void BM_ManyTimePointsOverOneStack(benchmark::State& state)
{
    if (!haveGL()) {
        state.SkipWithError("no GL context");
        return;
    }
    benchsupport::QuietOutput quiet;
    const int T = int(state.range(0));
    const QString hyper = manyTimePoints(T, true);
    const QString plain = manyTimePoints(T, false);
    timePointsOverOneStack(state, hyper, T, plain);
}

// Files whose one directory is followed by the samples of a great many
// 1 x 1 pages: 10^6 of them counted as slices (0), 3 MB of them in a file
// whose description counts 10^9 time points (1). Each should be refused or
// loaded within a minute.
QString tinyPages(int kind)
{
    const QString path = folder().filePath(kind == 0 ? "claims1000000slices.tif" : "claims1000000000frames.tif");
    if (!QFileInfo::exists(path)) {
        if (kind == 0)
            benchsupport::writeClaim(path, "ImageJ=1.11a\nimages=1000000\nslices=1000000", 1000000);
        else
            benchsupport::writeClaim(path, "ImageJ=1.11a\nimages=1000000000\nframes=1000000000", 3 << 20);
    }
    return path;
}

qint64 heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

// Each iteration loads a tiny-page file through the loading thread, the
// road of every load, cancelling it after 60 s (it stops at its next time
// point), and then the 20,000-page stack of 32 x 32 pages as the reference; "ratio" is the first over the
// second, "finished" 1 when the load ended by itself (refused or loaded),
// "held_MB" what its stack held on the heap, "refused" 1 when it made none.
void BM_TinyPagesThroughThread(benchmark::State& state)
{
    if (!haveGL()) {
        state.SkipWithError("no GL context");
        return;
    }
    benchsupport::QuietOutput quiet;
    const QString path = tinyPages(int(state.range(0)));
    const QString reference = manyTimePoints(2000, false);
    FileThread thread;
    double seconds = 0, referenceSeconds = 0, held = 0, finished = 1, refused = 0;
    for (auto _ : state) {
        Swallow swallow;
        loadOneFile(thread, path);
        const qint64 before = heapInUse();
        const auto start = std::chrono::steady_clock::now();
        thread.start();
        bool cancelled = false;
        while (!thread.wait(2)) {
            QCoreApplication::processEvents();
            if (!cancelled && std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
                thread.cancel();
                cancelled = true;
            }
        }
        QCoreApplication::processEvents();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        held = double(heapInUse() - before) / (1 << 20);
        finished = cancelled ? 0 : finished;
        refused = swallow.arrays.empty() ? 1 : 0;
        swallow.dropArrays();
        int timePoints = 0;
        referenceSeconds += loadOnce(thread, reference, &timePoints);
    }
    state.counters["ratio"] = referenceSeconds > 0 ? seconds / referenceSeconds : 0.0;
    state.counters["finished"] = finished;
    state.counters["refused"] = refused;
    state.counters["held_MB"] = held;
    state.counters["load"] = benchsupport::loadAverage();
}

// Time lapses of many small time points as microscopes and ImageJ write
// them, each with the one stack of the same pages: a 2-channel 16-bit ImageJ
// hyperstack of 20,000 pages of 32 x 32 (1,000 time points of 10 slices,
// 12-bit camera samples) written by tifffile (0), and a one-directory file
// of 20,000 time points of one 1 x 1 page (1). Empty when it cannot be
// written (python with tifffile is needed for the first).
QString smallTimePoints(int kind, bool asTimePoints)
{
    const QString path = folder().filePath(QString("%1%2.tif").arg(kind == 0 ? "imagej2ch" : "tinyframes")
                                               .arg(asTimePoints ? "_tzcyx" : "_zyx"));
    if (QFileInfo::exists(path))
        return path;
    if (kind == 1) {
        const QByteArray description = asTimePoints ? "ImageJ=1.11a\nimages=20000\nframes=20000"
                                                    : "ImageJ=1.11a\nimages=20000\nslices=20000";
        return benchsupport::writeClaim(path, description, 20000) ? path : QString();
    }
    const QString script = "import sys, numpy as np, tifffile\n"
                           "i = np.arange(1000 * 10 * 2 * 32 * 32, dtype=np.uint64)\n"
                           "a = ((i * 2654435761 >> 20) & 4095).astype(np.uint16)\n"
                           "if sys.argv[2] == 't':\n"
                           "    tifffile.imwrite(sys.argv[1], a.reshape(1000, 10, 2, 32, 32), imagej=True,\n"
                           "                     metadata={'axes': 'TZCYX'})\n"
                           "else:\n"
                           "    tifffile.imwrite(sys.argv[1], a.reshape(20000, 32, 32), imagej=True,\n"
                           "                     metadata={'axes': 'ZYX'})\n";
    if (QProcess::execute(QStringLiteral(GELK_PYTHON), {"-c", script, path, asTimePoints ? "t" : "z"}) != 0)
        return QString();
    return path;
}

// Each iteration loads the time lapse range(0) through the loading thread,
// the GUI thread taking its events as the program's does, and then the one
// stack of the same pages as the reference; "ratio" is the first's time
// over the second's, "per_time_point_ms" the time lapse's time per time
// point.
void BM_TimeLapseOverOneStack(benchmark::State& state)
{
    if (!haveGL()) {
        state.SkipWithError("no GL context");
        return;
    }
    const int kind = int(state.range(0));
    const QString lapse = smallTimePoints(kind, true);
    const QString plain = smallTimePoints(kind, false);
    if (lapse.isEmpty() || plain.isEmpty()) {
        state.SkipWithError("the files could not be written (python with tifffile needed)");
        return;
    }
    benchsupport::QuietOutput quiet;
    const int T = kind == 0 ? 1000 : 20000;
    timePointsOverOneStack(state, lapse, T, plain);
}

// 1024 x 1024 x 200 bytes: a 200 MB multi-page TIFF.
const QString& bigTiff()
{
    static QString path = [] {
        const QString p = folder().filePath("big.tif");
        writeStack(p, 1024, 1024, 200, 3);
        return p;
    }();
    return path;
}

void BM_CalculateMemory(benchmark::State& state)
{
    benchsupport::QuietOutput quiet;
    StackOpenForm form;
    form.wskOpen->setCurrentIndex(StackOpenForm::SingleChannelPage);
    form.channelChoosers[0]->setFileName(bigTiff()); // sets the pane's range from the header
    if (form.lblMemory->text() == "Memory required: Not enough info")
        state.SkipWithError("no estimate");
    for (auto _ : state)
        form.calculateMemory();
    state.SetLabel(form.lblMemory->text().toStdString());
}

void BM_ProbeHeader(benchmark::State& state)
{
    benchsupport::QuietOutput quiet;
    const QString& path = bigTiff();
    for (auto _ : state) {
        const ImageFile probe(QStringList{path});
        benchmark::DoNotOptimize(probe.attributes().fileX);
    }
}

void BM_CatBigTiff(benchmark::State& state)
{
    const QString& path = bigTiff();
    benchsupport::catToDevNull(state, path, QFileInfo(path).size());
}

constexpr int TurnLoads = 4;

// A little-endian DeltaVision file of one time point of 32 slices of
// 256 x 256 16-bit samples, written once.
const QString& deltaVisionStack()
{
    static QString path = [] {
        using namespace deltavision;
        constexpr int x = 256, y = 256, z = 32;
        QByteArray bytes(int(HeaderSize), '\0');
        auto put = [&bytes](int offset, quint32 value, int size) {
            for (int i = 0; i < size; ++i)
                bytes[offset + i] = char((value >> (8 * i)) & 0xff);
        };
        put(ColumnsOffset, x, 4);
        put(RowsOffset, y, 4);
        put(SectionsOffset, z, 4);
        put(ModeOffset, ModeUnsignedShort, 4);
        put(IdentifierOffset, Identifier, 2);
        put(TimePointsOffset, 1, 2);
        put(ImageSequenceOffset, SequenceZTW, 2);
        put(WavelengthsOffset, 1, 2);
        QByteArray samples(x * y * z * 2, '\0');
        for (int i = 0; i < x * y * z; ++i) {
            const quint16 v = quint16((i * 2654435761u) >> 20);
            samples[2 * i] = char(v & 0xff);
            samples[2 * i + 1] = char(v >> 8);
        }
        const QString p = folder().filePath("cells.dv");
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes + samples) != bytes.size() + samples.size())
            return QString();
        return p;
    }();
    return path;
}

// Starts a load of the DeltaVision stack on the thread.
void startDeltaVisionLoad(FileThread& thread)
{
    thread.setFiles({{deltaVisionStack()}});
    thread.setChannels(1);
    thread.setTimePoints(1);
    thread.setUseRange(false);
    thread.start();
}

// The stacks loaded through a loading thread of their own while the
// program's view turns the stack it shows, with the frames the view drew
// meanwhile ("frames", per iteration).
void BM_LoadWhileViewTurns(benchmark::State& state)
{
    if (!haveGL() || deltaVisionStack().isEmpty()) {
        state.SkipWithError("no GL context or no file");
        return;
    }
    benchsupport::QuietOutput quiet;
    GelkApplication* app = application();
    app->initGL();
    GelkWidget* view = app->currentView;
    if (view == nullptr || view->renderThread == nullptr || app->fileThread == nullptr) {
        state.SkipWithError("no view");
        return;
    }
    // The stack the view shows, loaded and added as the program does.
    if (app->arrayCount() == 0) {
        startDeltaVisionLoad(*app->fileThread);
        while (!app->fileThread->wait(2))
            QCoreApplication::processEvents();
        for (int i = 0; i < 10 && app->arrayCount() == 0; ++i)
            QCoreApplication::processEvents();
        if (app->arrayCount() == 0) {
            state.SkipWithError("the view's stack did not load");
            return;
        }
    }
    FileThread thread;
    long long frames = 0;
    for (auto _ : state) {
        Swallow swallow;
        view->spin[1] = 3;
        view->startRendering();
        const long long before = view->renderThread->frameCount();
        for (int i = 0; i < TurnLoads && swallow.loaded == i; ++i) {
            startDeltaVisionLoad(thread);
            // The thread posts the stack before it ends: once it has ended,
            // one more pass takes what is left, and the next load may start.
            bool ended = false;
            while (!ended) {
                ended = thread.wait(2);
                QCoreApplication::processEvents();
            }
        }
        frames += view->renderThread->frameCount() - before;
        state.PauseTiming();
        view->stopRendering();
        application()->glInfoWidget->makeCurrent();
        for (VoxelArray* a : swallow.arrays)
            delete a;
        glFinish();
        application()->glInfoWidget->doneCurrent();
        if (swallow.loaded != TurnLoads) {
            state.SkipWithError("a load failed");
            break;
        }
        state.ResumeTiming();
    }
    state.counters["frames"] = double(frames) / double(std::max<int64_t>(state.iterations(), 1));
    state.counters["load"] = benchsupport::loadAverage();
}

// Line scans as a microscope writes them, one page of one row a frame, and
// the same samples in 200 pages of 1000 rows: 64 pixels of 16 bits (0) and
// 96 pixels of 8 bits (1), 200,000 frames each.
QString lineScan(int kind, bool asFrames)
{
    const int width = kind == 0 ? 64 : 96, bitDepth = kind == 0 ? 16 : 8;
    const int frames = 200000;
    const QString path = folder().filePath(QString("scan%1x%2_%3.tif").arg(width).arg(bitDepth).arg(asFrames ? "t" : "z"));
    if (QFileInfo::exists(path))
        return path;
    const bool written = asFrames ? benchsupport::writePages(path, width, 1, frames,
                                                             QString("ImageJ=1.11a\nimages=%1\nframes=%1\n")
                                                                 .arg(frames).toLatin1(), bitDepth)
                                  : benchsupport::writePages(path, width, frames / 200, 200, QByteArray(), bitDepth);
    return written ? path : QString();
}

// Seconds from the start of a load of `path` through the application's own
// loading thread, the GUI thread taking its events as the program's does
// (progress box, the stack added to the list, the stack manager and the
// view), until the stack is the application's; its time points (0 when it
// failed). The stack is closed afterwards.
double loadAsTheUserDoes(GelkApplication* app, const QString& path, int* timePoints)
{
    FileThread& thread = *app->fileThread;
    const int before = app->arrayCount();
    thread.reset();
    loadOneFile(thread, path);
    const auto start = std::chrono::steady_clock::now();
    thread.start();
    while (app->arrayCount() == before) {
        const bool ended = thread.wait(2);
        QCoreApplication::processEvents();
        if (ended && app->arrayCount() == before) {
            for (int i = 0; i < 10 && app->arrayCount() == before; ++i)
                QCoreApplication::processEvents();
            break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *timePoints = app->arrayCount() > before ? app->currentArray()->numberOfTimePoints() : 0;
    app->closeAll();
    QCoreApplication::processEvents();
    return seconds;
}

// Each iteration loads the line scan range(0) as the user does, and then
// the same samples in few pages as the reference; "ratio" is the line
// scan's time over the reference's, "per_time_point_ms" the line scan's per
// frame, "peak_MB" the largest resident memory of the process so far.
void BM_LineScanOverFewPages(benchmark::State& state)
{
    if (!haveGL()) {
        state.SkipWithError("no GL context");
        return;
    }
    const int kind = int(state.range(0));
    const QString scan = lineScan(kind, true), pages = lineScan(kind, false);
    if (scan.isEmpty() || pages.isEmpty()) {
        state.SkipWithError("the files could not be written");
        return;
    }
    benchsupport::QuietOutput quiet;
    GelkApplication* app = application();
    if (app->currentView == nullptr)
        app->initGL();
    if (app->fileThread == nullptr) {
        state.SkipWithError("no loading thread");
        return;
    }
    double scanSeconds = 0.0, pagesSeconds = 0.0;
    for (auto _ : state) {
        int held = 0;
        scanSeconds += loadAsTheUserDoes(app, scan, &held);
        if (held != 200000) {
            state.SkipWithError("the line scan did not load");
            break;
        }
        pagesSeconds += loadAsTheUserDoes(app, pages, &held);
        if (held != 1) {
            state.SkipWithError("the reference did not load");
            break;
        }
    }
    const double n = double(std::max<int64_t>(state.iterations(), 1));
    state.counters["line_scan_s"] = scanSeconds / n;
    state.counters["few_pages_s"] = pagesSeconds / n;
    state.counters["ratio"] = pagesSeconds > 0 ? scanSeconds / pagesSeconds : 0.0;
    state.counters["per_time_point_ms"] = scanSeconds / n / 200000 * 1000.0;
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["load"] = benchsupport::loadAverage();
}

// What the program prints (its standard output and its debug messages),
// kept whole and safe to read from the GUI thread while the loading thread
// writes: the last line tells the phase a load is in.
class PhaseLog : public std::streambuf
{
public:
    PhaseLog()
        : m_old(std::cout.rdbuf(this))
    {
        s_self = this;
        m_oldHandler = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            s_self->add(text.toStdString() + "\n");
        });
    }
    ~PhaseLog() override
    {
        qInstallMessageHandler(m_oldHandler);
        std::cout.rdbuf(m_old);
        s_self = nullptr;
    }
    std::string lastLine()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_last;
    }

protected:
    int overflow(int c) override
    {
        if (c != EOF)
            add(std::string(1, char(c)));
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize n) override
    {
        add(std::string(text, size_t(n)));
        return n;
    }

private:
    void add(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        for (char c : text) {
            if (c != '\n') {
                m_line += c;
            } else if (!m_line.empty()) {
                m_last = m_line;
                m_line.clear();
            }
        }
    }
    static inline PhaseLog* s_self = nullptr;
    std::streambuf* m_old;
    QtMessageHandler m_oldHandler = nullptr;
    std::mutex m_lock;
    std::string m_line, m_last;
};

// A stack of 512 16-bit slices of 1024 x 1024 (1 GiB), written once.
const QString& gibStack()
{
    static QString path = [] {
        const QString p = folder().filePath("gib.tif");
        if (!benchsupport::writePages(p, 1024, 1024, 512, QByteArray(), 16))
            return QString();
        return p;
    }();
    return path;
}

// Cancel during a load of the 1 GiB stack through the loading thread, at
// range(0) percent of the time the whole load takes (the reference, an
// uncancelled load from the page cache before the iterations): the early ones land in the
// read, the later ones in the statistics, the upload and the slice lists,
// whichever the machine reaches by then. "idle_ms" is the longest time from
// Cancel to the thread's end over the iterations, "ratio" that over the
// whole load's time; the label is what the load printed last before Cancel.
void BM_CancelToIdle(benchmark::State& state)
{
    if (!haveGL()) {
        state.SkipWithError("no GL context");
        return;
    }
    const QString path = gibStack();
    if (path.isEmpty()) {
        state.SkipWithError("the stack could not be written");
        return;
    }
    PhaseLog log;
    FileThread thread;
    // The first load after the file was written may read it from the disk;
    // the reference is a load from the page cache, as the iterations are.
    int held = 0;
    loadOnce(thread, path, &held);
    const double whole = loadOnce(thread, path, &held);
    if (held != 1) {
        state.SkipWithError("the stack did not load");
        return;
    }
    const auto at = std::chrono::duration<double>(whole * double(state.range(0)) / 100.0);
    double longest = 0.0;
    std::string phase;
    for (auto _ : state) {
        Swallow swallow;
        loadOneFile(thread, path);
        const auto start = std::chrono::steady_clock::now();
        thread.start();
        while (!thread.wait(2) && std::chrono::steady_clock::now() - start < at)
            QCoreApplication::processEvents();
        std::chrono::steady_clock::time_point cancelled;
        if (!thread.isFinished()) {
            phase = log.lastLine();
            cancelled = std::chrono::steady_clock::now();
            thread.cancel();
            while (!thread.wait(1))
                QCoreApplication::processEvents();
            longest = std::max(longest,
                               std::chrono::duration<double>(std::chrono::steady_clock::now() - cancelled).count());
        } else {
            phase = "(ended before Cancel)";
        }
        QCoreApplication::processEvents();
        state.PauseTiming();
        swallow.dropArrays();
        state.ResumeTiming();
    }
    state.SetLabel(phase);
    state.counters["idle_ms"] = longest * 1000.0;
    state.counters["whole_load_s"] = whole;
    state.counters["ratio"] = whole > 0 ? longest / whole : 0.0;
    state.counters["load"] = benchsupport::loadAverage();
}

} // namespace

BENCHMARK(BM_LoadThroughThread)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_TimerWithoutLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_LoadDirect)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ManyTimePointsOverOneStack)->Arg(200)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_TinyPagesThroughThread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_TimeLapseOverOneStack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CalculateMemory)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ProbeHeader)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CatBigTiff)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CancelToIdle)->Arg(5)->Arg(20)->Arg(40)->Arg(60)->Arg(80)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_LoadWhileViewTurns)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
// Last: it starts the program's window and view as BM_LoadWhileViewTurns does.
BENCHMARK(BM_LineScanOverFewPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

int main(int argc, char** argv)
{
    return benchsupport::runWith<GelkApplication>(argc, argv, true);
}
