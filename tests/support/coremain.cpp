// Test entry for programs that need no display: a QCoreApplication so that
// events, timers and QCoreApplication::applicationDirPath work.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include "tests/support/earlyexit.h"

int main(int argc, char** argv)
{
    testsupport::failOnEarlyExit(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return testsupport::testsEnded(RUN_ALL_TESTS());
}
