#pragma once
// A test program that ends through exit() before its tests have all run
// (code under test quitting the process, or a test calling exit) would report
// the status it was given, often 0, and ctest would count the unfinished test
// as passed. Once called at the start of main, such an end fails the program
// instead. Death tests run in a program started afresh for each (a child
// forked from a program whose worker threads wait on the image library's
// thread pool could inherit its locks held, and hang); such a child ends as
// its statement says.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Called at the start of main, before the test framework takes its flags
// from argv.
inline void failOnEarlyExit(int argc, char** argv)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0)
            return;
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
