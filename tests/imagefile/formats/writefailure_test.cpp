// Writes the system refuses half-way (a full disk): every writer the stack's
// own write reaches fails, names the file, and the TIFF-based writers keep
// the file that was there before.
#include "imagefile/imagefile.h"
#include "tests/imagefile/tifftools.h"
#include "tests/support/filesizelimit.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

TEST(WriteFailure, ACutOffFileIsAFailureNamingTheFile)
{
    struct Case
    {
        ImageFileType type;
        const char* name;    // as given to the write
        const char* written; // the file the writer makes of it
        bool keepsOldFile;
    };
    const Case cases[] = {
        {MTIFF, "stack.tif", "stack.tif", true},
        {TIFF, "plane.tif", "plane.tif", true},
        {METAMORPH, "stack.stk", "stack.stk", true},
        {BIORAD, "stack.pic", "stack.pic", false},
        {UNKNOWN, "stack.raw", "stack.raw", false},
        {ZEISS, "stack.lsm", "test 0.raw", false}, // the first plane of each channel
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        const QString name = tmp.filePath(c.name);
        const QString written = tmp.filePath(c.written);
        // One plane for the single-page TIFF writer, a few for the others;
        // small enough that the whole file can wait in a write buffer.
        const int z = c.type == TIFF ? 1 : 4;
        const auto stack = [z] {
            auto image = std::make_unique<ImageFile>(new unsigned char[32 * 32 * z], 32, 32, z, 1, 8);
            std::memset(image->stack(), 7, size_t(32 * 32 * z));
            return image;
        };

        // With room enough the write succeeds and says nothing.
        const auto whole = stack();
        ASSERT_TRUE(whole->write({name}, c.type, 8, true)) << qPrintable(whole->messages().join('\n'));
        EXPECT_TRUE(whole->messages().isEmpty()) << qPrintable(whole->messages().join('\n'));
        const qint64 size = QFileInfo(written).size();
        ASSERT_GE(size, 32 * 32); // a plane at least

        // Refused early, and refused at the very last byte.
        for (const qint64 room : {qint64(600), size - 1}) {
            SCOPED_TRACE(room);
            ASSERT_TRUE(tifftools::writeBytes(written, "old contents"));
            const auto image = stack();
            bool ok = true;
            {
                const testsupport::FileSizeLimit limit{rlim_t(room)};
                ok = image->write({name}, c.type, 8, true);
            }
            EXPECT_FALSE(ok);
            const QString messages = image->messages().join('\n');
            EXPECT_TRUE(messages.contains(written)) << qPrintable(messages);
            if (c.keepsOldFile) {
                EXPECT_EQ(tifftools::readBytes(written), QByteArray("old contents"));
                EXPECT_EQ(QDir(tmp.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
            }
        }
    }
}
