// The paths a session stores: relative to the session file's folder, or
// absolute on another root.
#include "imagefile/sessionpaths.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

TEST(SessionPaths, RelativeToTheSessionFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath("s/sess/sub"));
    ASSERT_TRUE(QDir(root).mkpath("s/other"));
    const QDir session(root + "/s/sess");
    struct Case { const char* file; const char* stored; };
    const Case cases[] = {
        {"/s/sess/a.pic", "a.pic"},
        {"/s/sess/sub/a.pic", "sub/a.pic"},
        {"/s/other/a.pic", "../other/a.pic"},
        {"/a.pic", "../../a.pic"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativeFilePath(QFileInfo(root + c.file), session), QString(c.stored)) << c.file;
    // A relative file name is taken from the working folder, as a stored
    // path is read back.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root + "/s/other"));
    EXPECT_EQ(relativeFilePath(QFileInfo("a.pic"), session), QString("../other/a.pic"));
    QDir::setCurrent(before);
    EXPECT_EQ(relativeDirPath(session, session), QString());
    EXPECT_EQ(pathRoot(session), QString());
}

TEST(SessionPaths, OtherRootsStayAbsolute)
{
    struct Case { const char* target; const char* base; const char* result; };
    const Case cases[] = {
        {"C:\\data\\cells", "D:\\sessions", "C:\\data\\cells\\"},
        {"c:\\data", "C:\\sessions", "c:\\data\\"}, // another case is another root
        {"C:\\data\\cells", "C:\\sessions\\today", "..\\..\\data\\cells\\"},
        {"C:\\sessions", "C:\\sessions", ""},
        {"C:\\a\\b\\c", "C:\\a", "b\\c\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativeDirPathOf(c.target, c.base, '\\'), QString(c.result)) << c.target << " from " << c.base;
    EXPECT_EQ(pathRootOf("C:\\data", '\\'), QString("C:"));
    EXPECT_EQ(pathRootOf("/data/cells", '/'), QString());
    EXPECT_EQ(pathRootOf("data", '/'), QString("data"));
}
