// Every reader whose samples find no memory refuses the read with a
// sentence that names the file, ends nothing, and reads again once the
// memory is there.
#include "imagefile/imagefile.h"
#include "tests/support/allocationfailure.h"
#include "tests/support/patternstack.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each format's stack is written and its ImageFile opened while memory is still plentiful, so the
// shortage falls on readAll alone.
TEST(ReadWithoutMemory, EveryReaderRefusesNamingTheFileAndReadsAgainLater)
{
    QTemporaryDir tmp;
    const struct { ImageFileType type; QStringList names; } cases[] = {
        {BIORAD, {"cells.pic"}},
        {METAMORPH, {"cells.stk"}},
        {MTIFF, {"cells.tif"}},
        {TIFF, {"cells_z000.tif", "cells_z001.tif", "cells_z002.tif", "cells_z003.tif", "cells_z004.tif",
                "cells_z005.tif"}},
    };
    const int x = 64, y = 48, z = 6;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.names.first().toStdString());
        QStringList paths;
        for (const QString& name : k.names)
            paths << tmp.filePath(name);
        ASSERT_TRUE(testsupport::writeStack(paths, k.type, x, y, z, 1, 16, 5));
        ImageFile image(paths);
        ASSERT_EQ(image.attributes().fileType, k.type) << qPrintable(image.messages().join("; "));
        {
            // One 16-bit plane takes 64 * 48 * 2 = 6144 bytes, more than the 4096 given here. The
            // inner braces end this object's life, so the messages and the second read below run
            // without it.
            testsupport::LargeAllocationsFail noRoom(4096);
            EXPECT_FALSE(image.readAll());
            // Without this count, a read refused for some other reason would pass as well.
            EXPECT_GT(noRoom.refused(), 0);
        }
        const QStringList said = image.messages();
        ASSERT_FALSE(said.isEmpty());
        EXPECT_TRUE(said.last().contains(k.names.first())) << qPrintable(said.join("; "));
        ASSERT_TRUE(image.readAll()) << qPrintable(image.messages().join("; "));
        EXPECT_EQ(image.attributes().z, z);
        // For this voxel the sum is 5 + 3 + 4 + 12 = 24, times 16 gives 384; the 5 is the last
        // argument of writeStack.
        EXPECT_EQ(image.voxelValue(3, 2, 4, 0), ((5 + 3 + 2 * 2 + 3 * 4) & 0xff) * 16);
    }
}
