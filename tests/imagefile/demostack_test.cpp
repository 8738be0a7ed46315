// The demo stack that ./run.sh opens when no file is named must be a stack
// our own reader takes as it is.
#include "imagefile/imagefile.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

TEST(DemoStack, ScriptWritesABioradStackWeRead)
{
    if (!QFileInfo::exists(testpaths::python()))
        GTEST_SKIP() << "no python at " << qPrintable(testpaths::python());
    QTemporaryDir dir;
    const QString out = dir.filePath("demo.pic");
    QProcess script;
    script.start(testpaths::python(),
                 QStringList() << testpaths::sourceDir() + "/scripts/make_demo_stack.py" << out);
    ASSERT_TRUE(script.waitForFinished(60000));
    ASSERT_EQ(script.exitCode(), 0) << script.readAllStandardError().constData();

    EXPECT_EQ(ImageFile::detectFileType(out), BIORAD);
    ImageFile stack(QStringList() << out);
    const StackAttributes& a = stack.attributes();
    EXPECT_EQ(a.fileX, 128);
    EXPECT_EQ(a.fileY, 128);
    EXPECT_EQ(a.fileZ, 48);
    EXPECT_EQ(a.channels, 1);
    EXPECT_EQ(a.bitDepth, 8);
    EXPECT_DOUBLE_EQ(a.dimX, 0.2);
    EXPECT_DOUBLE_EQ(a.dimY, 0.2);
    EXPECT_DOUBLE_EQ(a.dimZ, 0.5);
    EXPECT_EQ(a.lens, 60);
    ASSERT_TRUE(stack.readAll());

    // Bright cells on a dark background.
    const ChannelStatistics& s = stack.statistics(0);
    EXPECT_LT(s.min, 20);
    EXPECT_GT(s.max, 150);
    EXPECT_LT(s.mean, 40.0);
    EXPECT_LT(s.mode, 20u);
}
