// Test entry for programs that open windows or GL contexts. They run under an
// X server (xvfb-run in test.sh). Listing the tests needs no display; without
// a reachable display the program ends at once with its own exit code.
#include "tests/support/displaycheck.h"
#include "tests/support/earlyexit.h"

#include <gtest/gtest.h>
#include <QApplication>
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
    std::unique_ptr<QApplication> app;
    if (!listing) {
        testsupport::requireDisplay();
    testsupport::printStackOnCrash();
        testsupport::DisplayConnectionWatch watch;
        app = std::make_unique<QApplication>(argc, argv);
    }
    return testsupport::testsEnded(RUN_ALL_TESTS());
}
