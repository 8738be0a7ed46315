// Test entry for the rendering, application, thread and dialog tests: the
// program's own application object, so that application() is never null.
// Built twice: the tests that need no display run on the offscreen platform;
// the GL and window tests (GELK_TEST_NEEDS_DISPLAY) run under an X server
// (xvfb-run in test.sh) and end at once with their own exit code when it
// cannot be reached. Listing the tests needs neither.
#include <gtest/gtest.h>
#include "app/gelkapp.h"
#include "render/gl/driverfence.h"
#include "tests/support/earlyexit.h"
#ifdef GELK_TEST_NEEDS_DISPLAY
#include "tests/support/displaycheck.h"
#endif
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    testsupport::failOnEarlyExit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return testsupport::testsEnded(RUN_ALL_TESTS());
#ifdef GELK_TEST_NEEDS_DISPLAY
    testsupport::requireDisplay();
    testsupport::printStackOnCrash();
    auto watch = std::make_unique<testsupport::DisplayConnectionWatch>();
#else
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
#endif
    // A thread that waits for the driver fence while it holds the list mutex
    // fails the test that made it wait, whether or not a frame was waiting.
    DriverFence::setOrderBreachHandler(
        [] { ADD_FAILURE() << "waited for the driver fence while holding the list mutex"; });
    GelkApplication app(argc, argv);
#ifdef GELK_TEST_NEEDS_DISPLAY
    watch.reset();
#endif
    return testsupport::testsEnded(RUN_ALL_TESTS());
}
