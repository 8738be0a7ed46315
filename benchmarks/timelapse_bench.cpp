// Opening a long time-lapse as the user waits for it: a TIFF of N time
// points of 10 slices of 32 x 32 (a TZYX hyperstack) beside the same pages as
// one stack (ZYX), each opened by a process of its own, the two in turn:
//   command_line  the real gelk2 with the file on its command line, from
//                 launch to its log line "Made it to stack Loaded!!!";
//   loading_thread  this program started again with --open FILE: the real
//                 start-up (main window, view, render thread), then the file
//                 opened through the loading thread as the stack-open dialog
//                 opens it, with the application's own progress handling,
//                 from launch until the stack is added.
// Per row (N = 50, 200, 1000, 2000): the medians of the time-lapse's and the
// one stack's seconds, ratio = their quotient (per iteration, then the
// median), per_time_point_ms and extra_per_time_point_ms (the time-lapse's
// time beyond the one stack's, per time point), and the peak resident
// memory of each process in MiB (from the kernel's accounting of the ended
// child) with memory_ratio their quotient.
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/timelapse_bench
#include "benchmarks/benchsupport.h"

#include "app/gelkapp.h"
#include "app/startupevent.h"
#include "threads/filethread.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    return dir;
}

constexpr int SlicesPerTimePoint = 10, Side = 32;

// The hyperstack of `timePoints` time points, or the one stack of the same
// pages, written once per count.
QString timeLapse(int timePoints, bool asTimePoints)
{
    const QString path = folder().filePath(QString("%1%2.tif").arg(asTimePoints ? "tzyx" : "zyx").arg(timePoints));
    if (!QFileInfo::exists(path)) {
        if (!benchsupport::writeTimeLapse(path, timePoints, SlicesPerTimePoint, Side, asTimePoints))
            return QString();
    }
    return path;
}

struct Run
{
    bool ok = false;
    double seconds = 0.0;
    double peakMiB = 0.0;
};

// Starts program with args and times it until its standard output shows
// marker; then ends it and takes its peak resident memory.
Run launchUntil(const std::string& program, const std::vector<std::string>& args, const char* marker)
{
    Run run;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return run;
    const std::string config = folder().filePath("config").toStdString();
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, STDERR_FILENO);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    if (child < 0) {
        close(pipeEnds[0]);
        return run;
    }
    std::string out;
    char buffer[4096];
    ssize_t n;
    while (out.find(marker) == std::string::npos && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, size_t(n));
    run.seconds = double(timer.nsecsElapsed()) * 1e-9;
    run.ok = out.find(marker) != std::string::npos;
    kill(child, SIGKILL);
    close(pipeEnds[0]);
    int status = 0;
    struct rusage usage;
    std::memset(&usage, 0, sizeof usage);
    wait4(child, &status, 0, &usage);
    run.peakMiB = double(usage.ru_maxrss) / 1024.0;
    return run;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2.0;
}

std::string programDir()
{
    return QCoreApplication::applicationDirPath().toStdString();
}

void openBoth(benchmark::State& state, bool commandLine)
{
    const int T = int(state.range(0));
    const QString lapse = timeLapse(T, true), stack = timeLapse(T, false);
    if (lapse.isEmpty() || stack.isEmpty()) {
        state.SkipWithError("could not write the files");
        return;
    }
    const std::string program = commandLine ? programDir() + "/gelk2" : QCoreApplication::applicationFilePath().toStdString();
    const char* marker = commandLine ? "Made it to stack Loaded!!!" : "opened";
    const auto open = [&](const QString& path) {
        std::vector<std::string> args;
        if (!commandLine)
            args.push_back("--open");
        args.push_back(path.toStdString());
        return launchUntil(program, args, marker);
    };
    std::vector<double> lapseSeconds, stackSeconds, ratios, lapseMiB, stackMiB;
    for (auto _ : state) {
        const Run a = open(lapse);
        const Run b = open(stack);
        if (!a.ok || !b.ok) {
            state.SkipWithError("the program did not open the file");
            return;
        }
        state.SetIterationTime(a.seconds);
        lapseSeconds.push_back(a.seconds);
        stackSeconds.push_back(b.seconds);
        ratios.push_back(a.seconds / b.seconds);
        lapseMiB.push_back(a.peakMiB);
        stackMiB.push_back(b.peakMiB);
    }
    state.counters["time_lapse_s"] = median(lapseSeconds);
    state.counters["one_stack_s"] = median(stackSeconds);
    state.counters["ratio"] = median(ratios);
    state.counters["per_time_point_ms"] = median(lapseSeconds) / T * 1000.0;
    // What a time point costs beyond its pages in one stack.
    state.counters["extra_per_time_point_ms"] = (median(lapseSeconds) - median(stackSeconds)) / T * 1000.0;
    state.counters["time_lapse_MiB"] = median(lapseMiB);
    state.counters["one_stack_MiB"] = median(stackMiB);
    state.counters["memory_ratio"] = median(stackMiB) > 0 ? median(lapseMiB) / median(stackMiB) : 0.0;
}

void BM_TimeLapseByCommandLine(benchmark::State& state)
{
    openBoth(state, true);
}
BENCHMARK(BM_TimeLapseByCommandLine)->Arg(50)->Arg(200)->Arg(1000)->Arg(2000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TimeLapseByLoadingThread(benchmark::State& state)
{
    openBoth(state, false);
}
BENCHMARK(BM_TimeLapseByLoadingThread)->Arg(50)->Arg(200)->Arg(1000)->Arg(2000)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

// The program started as gelk2 starts, opening one file as the stack-open
// dialog does; prints "opened" once the stack is added.
int openThroughLoadingThread(int argc, char** argv)
{
    createApplication(argc, argv);
    GelkApplication* app = application();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    app->initGL();
    QApplication::postEvent(app, new StartupEvent());
    QCoreApplication::processEvents();
    FileThread* thread = app->fileThread;
    if (thread == nullptr)
        return 1;
    thread->setFiles({QStringList{QString::fromLocal8Bit(argv[2])}});
    thread->setChannels(1);
    thread->setTimePoints(1);
    thread->setUseRange(false);
    if (!thread->start())
        return 1;
    QElapsedTimer waited;
    waited.start();
    while (app->arrayCount() == 0 && waited.elapsed() < 600000) {
        const bool ended = !thread->isRunning();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (ended)
            break; // what it posted has arrived
    }
    if (app->arrayCount() == 0)
        return 1;
    std::printf("opened\n");
    std::fflush(stdout);
    app->stopThreads();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0)
        return openThroughLoadingThread(argc, argv);
    return benchsupport::runWith<QApplication>(argc, argv);
}
