// Test entry for the rendering, application, thread and dialog tests: the
// program's own application object, so that application() is never null.
// Tests without a display run on the offscreen platform; GL tests run under
// an X server (xvfb-run in test.sh). Listing the tests needs neither.
#include <gtest/gtest.h>
#include "app/gelkapp.h"
#include <cstdlib>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();
    if (!std::getenv("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    GelkApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
