/*
 * Ends a test program with NoDisplayExitCode when no X server answers, at two points.
 * requireDisplay probes with a bare xcb connection before Qt starts; a DisplayConnectionWatch then
 * listens to Qt's messages for a refusal during Qt's own connection. Separately, printStackOnCrash
 * installs signal handlers that write a backtrace.
 */
#include "tests/support/displaycheck.h"

#include <execinfo.h>
#include <unistd.h>

#include <csignal>

#include <QMessageLogContext>
#include <QString>
#include <QtGlobal>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testsupport {

namespace {

// The xcb error of a connection to `name`; 0 when it is open.
int connectionError(const char* name)
{
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const int error = xcb_connection_has_error(connection);
    // xcb_connect returns an object even on failure, which must be released too.
    xcb_disconnect(connection);
    return error;
}

// From the latest attempt, for requireDisplay's message; stays 0 when DISPLAY is unset or empty.
int lastError = 0;

// The message handler is a plain function, so its state is global and serves one watch at a time.
QtMessageHandler previousHandler = nullptr;
bool platformRefused = false;

void stopOnRefusedConnection(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // The xcb platform warns "could not connect to display", then Qt stops
    // with a fatal message because no platform could be made.
    if (message.contains(QLatin1String("could not connect to display")))
        platformRefused = true;
    // Other fatal messages go on to the previous handler.
    if (type == QtFatalMsg && platformRefused) {
        std::fprintf(stderr, "the platform could not connect to the display: this test needs an X server\n");
        std::fflush(stderr);
        std::_Exit(NoDisplayExitCode);
    }
    if (previousHandler != nullptr)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

bool displayReachable()
{
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0')
        return false;
    // The waits are 200, 400, 600 and 800 ms, so giving up takes at least two seconds.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(200 * attempt));
        lastError = connectionError(name);
        if (lastError == 0)
            return true;
    }
    return false;
}

namespace {

void crashed(int signal)
{
    static const char header[] = "\n*** crashed; the stack of the crashing thread:\n";
    (void)!write(2, header, sizeof header - 1);
    void* frames[64];
    const int count = backtrace(frames, 64);
    // Writes straight to the descriptor without malloc, since the heap may be damaged.
    backtrace_symbols_fd(frames, count, 2);
    // Restored before raising, so that the signal ends the process instead of entering this
    // handler again.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void printStackOnCrash()
{
    void* warm[1];
    backtrace(warm, 1); // loads the unwinder now, not inside the handler
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        std::signal(s, crashed);
}

void requireDisplay()
{
    if (displayReachable())
        return;
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr,
                 "cannot open the display \"%s\" (xcb error %d): this test needs an X server (run it under xvfb-run)\n",
                 name ? name : "", lastError);
    std::fflush(stderr);
    std::_Exit(NoDisplayExitCode);
}

DisplayConnectionWatch::DisplayConnectionWatch()
{
    platformRefused = false;
    previousHandler = qInstallMessageHandler(&stopOnRefusedConnection);
}

DisplayConnectionWatch::~DisplayConnectionWatch()
{
    // Leaves a handler that someone installed meanwhile in place.
    const QtMessageHandler current = qInstallMessageHandler(previousHandler);
    // Qt reveals the current handler only by replacing it, so a foreign one is put back
    // afterwards.
    if (current != &stopOnRefusedConnection)
        qInstallMessageHandler(current);
}

} // namespace testsupport
