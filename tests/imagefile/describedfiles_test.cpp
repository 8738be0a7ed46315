// Descriptions kept for their next use: the same files unchanged on disk are
// served the one description; files written anew, and other files, are
// described again.
#include "imagefile/describedfiles.h"
#include "imagefile/imagefile.h"

#include "tests/support/patternstack.h"
#include "tests/support/rewriteinplace.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

QString write(const QTemporaryDir& dir, const char* name, int x, int z)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(testsupport::writeStack({path}, MTIFF, x, 8, z));
    return path;
}

} // namespace

TEST(DescribedFiles, ServesOneDescriptionUntilTheFilesChange)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = write(dir, "a.tif", 12, 5);
    const QString b = dir.filePath("b.tif");
    ASSERT_TRUE(testsupport::writeStack({b}, MTIFF, 12, 8, 5, 1, 8, 100));
    DescribedFiles kept;

    const qint64 before = DescribedFiles::descriptionsMade();
    const std::shared_ptr<ImageFile> first = kept.of({a});
    EXPECT_EQ(kept.of({a}), first);
    EXPECT_EQ(kept.held({a}), first);
    EXPECT_EQ(DescribedFiles::descriptionsMade() - before, 1);
    EXPECT_EQ(first->attributes().fileZ, 5);

    // Files read together are a description of their own, read through
    // their channels' descriptions, which are kept too: a is not described
    // again, b once.
    const std::shared_ptr<ImageFile> pair = kept.of({a, b});
    EXPECT_NE(pair, first);
    EXPECT_EQ(pair->attributes().channels, 2);
    EXPECT_EQ(kept.of({a, b}), pair);
    EXPECT_EQ(DescribedFiles::descriptionsMade() - before, 2);
    ASSERT_NE(kept.held({b}), nullptr);
    // Each channel's samples reach the stack of the pair, not the kept
    // descriptions that share their readers.
    ASSERT_TRUE(pair->readAll());
    EXPECT_EQ(pair->voxelValue(3, 2, 4, 0), (3 + 4 + 12) & 0xff);
    EXPECT_EQ(pair->voxelValue(3, 2, 4, 1), (100 + 3 + 4 + 12) & 0xff);
    EXPECT_EQ(first->stack(), nullptr);
    EXPECT_EQ(kept.held({b})->stack(), nullptr);

    // Written anew (another size, another file under the name): described
    // again, and the old description is no longer served.
    ASSERT_TRUE(QFile::remove(a));
    write(dir, "a.tif", 12, 7);
    EXPECT_EQ(kept.held({a}), nullptr);
    const std::shared_ptr<ImageFile> again = kept.of({a});
    EXPECT_NE(again, first);
    EXPECT_EQ(again->attributes().fileZ, 7);
    EXPECT_EQ(first->attributes().fileZ, 5); // a taker of the old one keeps it whole

    // A missing file is never taken for the one described.
    ASSERT_TRUE(QFile::remove(b));
    EXPECT_EQ(kept.held({a, b}), nullptr);

    kept.clear();
    EXPECT_EQ(kept.held({a}), nullptr);
    EXPECT_EQ(again->attributes().fileZ, 7);
}

// A file rewritten in place at the same size, its modification time put
// back, is not the file described: its description is not served, and the
// change is told.
TEST(DescribedFiles, AFileRewrittenInPlaceWithItsTimesPutBackIsDescribedAgain)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString a = write(dir, "a.tif", 12, 5);
    const QString other = dir.filePath("other.tif");
    ASSERT_TRUE(testsupport::writeStack({other}, MTIFF, 12, 8, 5, 1, 8, 100));
    QFile source(other);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray bytes = source.readAll();
    ASSERT_EQ(bytes.size(), QFileInfo(a).size());

    DescribedFiles kept;
    const std::shared_ptr<ImageFile> first = kept.of({a});
    EXPECT_TRUE(kept.changed({a}).isEmpty());
    ASSERT_TRUE(testsupport::rewriteInPlace(a, bytes));
    EXPECT_EQ(kept.changed({a}), QStringList{a});
    EXPECT_EQ(kept.held({a}), nullptr);
    const std::shared_ptr<ImageFile> again = kept.of({a});
    EXPECT_NE(again, first);
    EXPECT_TRUE(kept.changed({a}).isEmpty());
    EXPECT_TRUE(kept.changed({other}).isEmpty()); // never described here
    // The old description refuses to read what the file holds now.
    EXPECT_FALSE(first->readAll());
    EXPECT_TRUE(first->messages().join(' ').contains("a.tif changed on disk")) << qPrintable(first->messages().join('\n'));
    ASSERT_TRUE(again->readAll());
    EXPECT_EQ(again->voxelValue(3, 2, 4, 0), (100 + 3 + 4 + 12) & 0xff);
}

// Only the newest descriptions are kept: a dialog the user keeps choosing
// files in holds a few, not one per file ever chosen.
TEST(DescribedFiles, KeepsTheNewest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList files;
    for (size_t i = 0; i <= DescribedFiles::Kept; ++i)
        files << write(dir, qPrintable(QString("f%1.tif").arg(i)), 8, 2);
    DescribedFiles kept;
    for (const QString& f : files)
        kept.of({f});
    EXPECT_EQ(kept.held({files.front()}), nullptr);
    EXPECT_NE(kept.held({files.back()}), nullptr);
    EXPECT_NE(kept.held({files[1]}), nullptr);
}
