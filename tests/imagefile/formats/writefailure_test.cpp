// Writes the system refuses half-way (a full disk): every writer the stack's
// own write reaches fails, names the file and the system's reason, keeps the
// files that were there before and leaves nothing new behind.
#include "imagefile/imagefile.h"
#include "tests/imagefile/tifftools.h"
#include "tests/support/filesizelimit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

QStringList filesIn(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

TEST(WriteFailure, ACutOffWriteKeepsTheOldFilesAndSaysWhy)
{
    struct Case
    {
        ImageFileType type;
        int channels;
        const char* name;        // as given to the write
        QStringList written;     // the files the writer makes of it
    };
    const Case cases[] = {
        {MTIFF, 1, "stack.tif", {"stack.tif"}},
        {TIFF, 1, "plane.tif", {"plane.tif"}},
        {METAMORPH, 1, "stack.stk", {"stack.stk"}},
        {BIORAD, 1, "stack.pic", {"stack.pic"}},
        {BIORAD, 2, "q.pic", {"q_c00.pic", "q_c01.pic"}}, // one file per channel
        {UNKNOWN, 1, "stack.raw", {"stack.raw"}},
        {ZEISS, 2, "stack.lsm", {"test 0.raw", "test 1.raw"}}, // the first plane of each channel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString name = tmp.filePath(c.name);
        // One plane for the single-page TIFF writer, a few for the others;
        // small enough that the whole file can wait in a write buffer.
        const int z = c.type == TIFF ? 1 : 4;
        const int bytes = 32 * 32 * z * c.channels;
        const auto stack = [&] {
            auto image = std::make_unique<ImageFile>(new unsigned char[size_t(bytes)], 32, 32, z, c.channels, 8);
            std::memset(image->stack(), 7, size_t(bytes));
            return image;
        };

        // With room enough the write succeeds and says nothing.
        const auto whole = stack();
        ASSERT_TRUE(whole->write({name}, c.type, 8, true)) << qPrintable(whole->messages().join('\n'));
        EXPECT_TRUE(whole->messages().isEmpty()) << qPrintable(whole->messages().join('\n'));
        ASSERT_EQ(filesIn(tmp), c.written);
        const qint64 size = QFileInfo(tmp.filePath(c.written.last())).size();
        ASSERT_GE(size, 32 * 32); // a plane at least

        // Refused early, and refused at the very last byte (of the last
        // file, after the files before it were complete); over old files and
        // where there were none.
        for (const bool oldFiles : {true, false}) {
            for (const qint64 room : {qint64(600), size - 1}) {
                SCOPED_TRACE(QString("room %1, old files %2").arg(room).arg(oldFiles).toStdString());
                for (const QString& w : c.written) {
                    QFile::remove(tmp.filePath(w));
                    if (oldFiles)
                        ASSERT_TRUE(tifftools::writeBytes(tmp.filePath(w), "old " + w.toUtf8()));
                }
                const auto image = stack();
                bool ok = true;
                {
                    const testsupport::FileSizeLimit limit{rlim_t(room)};
                    ok = image->write({name}, c.type, 8, true);
                }
                EXPECT_FALSE(ok);
                const QString messages = image->messages().join('\n');
                EXPECT_TRUE(messages.contains("Cannot write " + tmp.filePath(c.written.last()) + ": File too large")
                            || messages.contains("Cannot write " + tmp.filePath(c.written.first()) + ": File too large"))
                    << qPrintable(messages);
                if (oldFiles) {
                    for (const QString& w : c.written)
                        EXPECT_EQ(tifftools::readBytes(tmp.filePath(w)), "old " + w.toUtf8()) << qPrintable(w);
                    EXPECT_EQ(filesIn(tmp), c.written);
                } else {
                    EXPECT_TRUE(filesIn(tmp).isEmpty()) << qPrintable(filesIn(tmp).join(", "));
                }
            }
        }
    }
}
