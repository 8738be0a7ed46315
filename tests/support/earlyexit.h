#pragma once
// A test program that ends through exit() before its tests have all run
// (code under test quitting the process, or a test calling exit) would report
// the status it was given, often 0, and ctest would count the unfinished test
// as passed. Once called at the start of main, such an end fails the program
// instead. Children forked by death tests end as their statements say.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace testsupport {

inline bool& testsFinished()
{
    static bool finished = false;
    return finished;
}

inline pid_t& testProcess()
{
    static pid_t pid = 0;
    return pid;
}

inline void failOnEarlyExit()
{
    testProcess() = getpid();
    std::atexit([] {
        if (!testsFinished() && getpid() == testProcess()) {
            std::fputs("The test program ended before its tests had all run: exit() was called during a test.\n",
                       stderr);
            std::fflush(stderr);
            _exit(3);
        }
    });
}

// Called with RUN_ALL_TESTS's result: the program may end now.
inline int testsEnded(int status)
{
    testsFinished() = true;
    return status;
}

} // namespace testsupport
