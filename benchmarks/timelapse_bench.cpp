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
//
// The road most users take beside the command line: per row (N = 50, 1000,
// 2000 time points of the hyperstack, and 0 for one stack of 200 MiB, 200
// slices of 1024 x 1024 bytes), each in a process of its own, in turn:
//   command_line  the real gelk2 with the file on its command line, from
//                 launch to "Made it to stack Loaded!!!";
//   dialog        this program started again with --dialog FILE: the real
//                 start-up, then File > Load > Stack... as the user takes
//                 it on the GUI thread (the file question answered with
//                 FILE, the stack-open form shown, Open pressed) until the
//                 stack manager has the stack's row, from the menu.
// Counters: the medians of command_line_s, dialog_s and form_s (menu to the
// form shown), ratio = dialog_s / command_line_s (per iteration, then the
// median), and how often each road described the file (the reader's
// "exit readAttributes" log lines). The loads alone, split where the log
// shows their parts: the command line from its last description, the dialog
// from Open, each until its row (line_load_s, open_load_s, load_ratio their
// quotient, load_ratio_max the largest of an iteration), each as *_read_s
// until the first upload ("better encode"), *_uploads_s from the first
// upload to the last, and *_rest_s from there to the row.
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/timelapse_bench
#include "benchmarks/benchsupport.h"

#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/startupevent.h"
#include "threads/filethread.h"
#include "ui/main/stackopenform.h"

#include <QPushButton>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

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

// One stack of 200 MiB: 200 slices of 1024 x 1024 bytes, written once.
QString largeStack()
{
    const QString path = folder().filePath("zyx200MiB.tif");
    if (!QFileInfo::exists(path) && !benchsupport::writePages(path, 1024, 1024, 200, QByteArray()))
        return QString();
    return path;
}

struct Run
{
    bool ok = false;
    double seconds = 0.0;
    double peakMiB = 0.0;
    std::string out; // what the program wrote to its standard output until then
    // Seconds since the launch at which each line of the output arrived.
    std::vector<std::pair<std::string, double>> lines;

    // When the first (or last) line containing `text` arrived; -1 if none did.
    double at(const char* text, bool last = false) const
    {
        double when = -1.0;
        for (const auto& line : lines)
            if (line.first.find(text) != std::string::npos) {
                when = line.second;
                if (!last)
                    break;
            }
        return when;
    }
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
    size_t lineStart = 0;
    while (out.find(marker) == std::string::npos && (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        const double now = double(timer.nsecsElapsed()) * 1e-9;
        out.append(buffer, size_t(n));
        for (size_t end = out.find('\n', lineStart); end != std::string::npos; end = out.find('\n', lineStart)) {
            run.lines.emplace_back(out.substr(lineStart, end - lineStart), now);
            lineStart = end + 1;
        }
    }
    run.seconds = double(timer.nsecsElapsed()) * 1e-9;
    run.ok = out.find(marker) != std::string::npos;
    run.out = out;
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

// Descriptions the reader logged in `out` from `from` on.
int descriptionsIn(const std::string& out, size_t from = 0)
{
    int n = 0;
    for (size_t at = out.find("exit readAttributes", from); at != std::string::npos;
         at = out.find("exit readAttributes", at + 1))
        ++n;
    return n;
}

// The parts of one road's load, in seconds: before the first upload (the
// command line: from its last description; the dialog: from Open), the
// uploads (first to last "better encode"), and from the last upload until
// the stack manager has the row.
struct Split
{
    bool ok = false;
    double before = 0.0, uploads = 0.0, rest = 0.0;
    double total() const { return before + uploads + rest; }
};

Split splitOf(const Run& run, double from, double row)
{
    Split s;
    const double first = run.at("better encode"), last = run.at("better encode", true);
    s.ok = from >= 0.0 && first >= from && last >= first && row >= last;
    if (s.ok) {
        s.before = first - from;
        s.uploads = last - first;
        s.rest = row - last;
    }
    return s;
}

// One road's loads over the iterations, each split as its log shows it;
// reported as <road>_load_s, <road>_read_s, <road>_uploads_s and
// <road>_rest_s, the medians.
struct Splits
{
    std::vector<double> load, before, uploads, rest;

    void add(const Split& s)
    {
        load.push_back(s.total());
        before.push_back(s.before);
        uploads.push_back(s.uploads);
        rest.push_back(s.rest);
    }
    void report(benchmark::State& state, const std::string& road) const
    {
        state.counters[road + "_load_s"] = median(load);
        state.counters[road + "_read_s"] = median(before);
        state.counters[road + "_uploads_s"] = median(uploads);
        state.counters[road + "_rest_s"] = median(rest);
    }
};

void dialogBesideCommandLine(benchmark::State& state)
{
    const int T = int(state.range(0));
    const QString file = T > 0 ? timeLapse(T, true) : largeStack();
    if (file.isEmpty()) {
        state.SkipWithError("could not write the file");
        return;
    }
    const std::string path = file.toStdString();
    std::vector<double> lineSeconds, dialogSeconds, formSeconds, ratios, loadRatios;
    Splits lineLoads, openLoads;
    int lineDescriptions = 0, dialogDescriptions = 0;
    for (auto _ : state) {
        const Run line = launchUntil(programDir() + "/gelk2", {path}, "Made it to stack Loaded!!!");
        const Run dialog =
            launchUntil(QCoreApplication::applicationFilePath().toStdString(), {"--dialog", path}, "dialog-end");
        double form = 0.0, total = 0.0;
        const size_t menu = dialog.out.find("menu-start");
        const size_t said = dialog.out.rfind("dialog ");
        if (!line.ok || !dialog.ok || menu == std::string::npos || said == std::string::npos
            || std::sscanf(dialog.out.c_str() + said, "dialog %lf %lf", &form, &total) != 2) {
            state.SkipWithError("a road did not open the file");
            return;
        }
        // The command line from its last description, the dialog from Open.
        const Split a = splitOf(line, line.at("exit readAttributes", true), line.at("Made it to stack Loaded"));
        const Split b = splitOf(dialog, dialog.at("open-pressed"), dialog.at("dialog-end"));
        if (!a.ok || !b.ok) {
            state.SkipWithError("a road's log lacks its descriptions, uploads or row");
            return;
        }
        state.SetIterationTime(total);
        lineSeconds.push_back(line.seconds);
        dialogSeconds.push_back(total);
        formSeconds.push_back(form);
        ratios.push_back(total / line.seconds);
        lineLoads.add(a);
        openLoads.add(b);
        loadRatios.push_back(b.total() / a.total());
        lineDescriptions = descriptionsIn(line.out);
        dialogDescriptions = descriptionsIn(dialog.out, menu);
    }
    state.counters["command_line_s"] = median(lineSeconds);
    state.counters["dialog_s"] = median(dialogSeconds);
    state.counters["form_s"] = median(formSeconds);
    state.counters["ratio"] = median(ratios);
    // The loads alone: the command line from its last description to the
    // row, the dialog from Open to the row, and their parts.
    lineLoads.report(state, "line");
    openLoads.report(state, "open");
    state.counters["load_ratio"] = median(loadRatios);
    // The slowest iteration's: whether the dialog keeps up in every one.
    if (!loadRatios.empty())
        state.counters["load_ratio_max"] = *std::max_element(loadRatios.begin(), loadRatios.end());
    state.counters["command_line_descriptions"] = lineDescriptions;
    state.counters["dialog_descriptions"] = dialogDescriptions;
}

// N time points of the hyperstack; 0: the one stack of 200 MiB.
void BM_OpenByDialogBesideCommandLine(benchmark::State& state)
{
    dialogBesideCommandLine(state);
}
BENCHMARK(BM_OpenByDialogBesideCommandLine)->Arg(50)->Arg(1000)->Arg(2000)->Arg(0)->UseManualTime()
    ->Unit(benchmark::kMillisecond)->Iterations(3);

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

// The application started as gelk2 starts it without a file named on its
// command line (the file this program is given is opened by the caller),
// its messages dropped.
GelkApplication* startAsTheProgramStarts(int argc, char** argv)
{
    createApplication(argc, argv);
    GelkApplication* app = application();
    app->setCommandLineArguments({QString::fromLocal8Bit(argv[0])});
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    app->initGL();
    QApplication::postEvent(app, new StartupEvent());
    QCoreApplication::processEvents();
    return app;
}

// Keeps the GUI thread answering until the load has added its stack or
// ended without one (at most ten minutes since `timer` started). It sleeps
// between events as the program's event loop does, woken every `slice` ms
// to look, instead of spinning beside the loading thread.
void waitForTheStack(GelkApplication* app, const QElapsedTimer& timer, int slice)
{
    QTimer wake;
    wake.start(slice);
    while (app->arrayCount() == 0 && timer.elapsed() < 600000) {
        const bool ended = !app->fileThread->isRunning();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (ended)
            break; // what it posted has arrived
    }
}

// The program started as gelk2 starts, opening one file as the stack-open
// dialog does; prints "opened" once the stack is added.
int openThroughLoadingThread(int argc, char** argv)
{
    GelkApplication* app = startAsTheProgramStarts(argc, argv);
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
    waitForTheStack(app, waited, 20);
    if (app->arrayCount() == 0)
        return 1;
    std::printf("opened\n");
    std::fflush(stdout);
    app->stopThreads();
    return 0;
}

// The program started as gelk2 starts; then File > Load > Stack... as the
// user takes it: the file question answered with the file, the form shown,
// Open pressed, until the stack manager has its row. Prints "menu-start",
// then "dialog <menu to form> <menu to row> dialog-end" in seconds.
int openThroughTheDialog(int argc, char** argv)
{
    GelkApplication* app = startAsTheProgramStarts(argc, argv);
    if (app->stackForm == nullptr || app->fileThread == nullptr)
        return 1;
    Prompter::Script script;
    script.queue(Prompter::Answer::file(QString::fromLocal8Bit(argv[2])));
    std::printf("menu-start\n");
    std::fflush(stdout);
    QElapsedTimer timer;
    timer.start();
    app->loadStack();
    const double form = double(timer.nsecsElapsed()) * 1e-9;
    if (!app->stackForm->isVisible())
        return 1;
    std::printf("open-pressed\n");
    std::fflush(stdout);
    app->stackForm->btnOpen->click();
    waitForTheStack(app, timer, 5);
    const double total = double(timer.nsecsElapsed()) * 1e-9;
    if (app->arrayCount() == 0 || !script.asked().value(1).caption.isEmpty())
        return 1;
    std::cout.flush();
    std::printf("dialog %f %f dialog-end\n", form, total);
    std::fflush(stdout);
    app->stopThreads();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0)
        return openThroughLoadingThread(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--dialog") == 0)
        return openThroughTheDialog(argc, argv);
    return benchsupport::runWith<QApplication>(argc, argv);
}
