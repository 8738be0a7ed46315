// Leica description reader: the file test, the fields of a text description,
// the binary signature, and a read that refuses instead of claiming samples.
#include "imagefile/imagefile.h"
#include "imagefile/formats/leicaio.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using stackfixtures::writeFile;

namespace {

QByteArray description(const QByteArray& scanner, const QByteArray& images)
{
    return "Leica Microsystems Heidelberg GmbH\n"
           "[EXPERIMENT INFORMATION]\nName: x\n"
           "[DIMENSION DESCRIPTION]\n"
           "[HARDWARE PARAMETER]\n"
           "[SCANNER INFORMATION]\n" + scanner +
           "[TIME INFORMATION]\n"
           "[LUT DESCRIPTION]\n"
           "[SERIES INFORMATION]\n"
           "[IMAGES INFORMATION]\n" + images;
}

const QByteArray signature("\x49\x49\x49\x49\xF0\x33\x60\x01\x00\x00\x00\x20", 12);

} // namespace

TEST(LeicaIO, FileTest)
{
    QTemporaryDir dir;
    struct Row { const char* name; QByteArray bytes; bool accepted; };
    const Row rows[] = {
        {"lower-case first line only", "made by leica microsystems\nnothing else\n", true},
        {"signature", signature + QByteArray(100, '\0'), true},
        {"signature one byte off", QByteArray(signature).replace(5, 1, "\x34") + QByteArray(10, '\0'), false},
        {"mark on the second line", "hello\nLeica Microsystems\n", false},
        {"empty", "", false},
    };
    int i = 0;
    for (const Row& row : rows)
        EXPECT_EQ(LeicaIO::canRead(writeFile(dir, QString("l%1.txt").arg(i++), row.bytes)), row.accepted) << row.name;
    EXPECT_FALSE(LeicaIO::canRead(dir.filePath("missing.txt")));
    EXPECT_FALSE(LeicaIO::canRead(dir.path()));
}

TEST(LeicaIO, DescriptionGivesSizesChannelsAndVoxelSize)
{
    QTemporaryDir dir;
    const QString path = writeFile(
        dir, "d.txt",
        description("Channels  2\nVoxel-Width [um] 0.25\nVoxel-Height [um] 0.3\nVoxel-Depth [um] 1.5\n"
                    "Zoom 4\n",
                    "Image Width:  512\nIamge Length:  256\nNumber of Images:  40\nBits per Sample:  8\n"));
    EXPECT_EQ(ImageFile::detectFileType(path), LEICA);
    ImageFile owner;
    LeicaIO io(&owner, {path});
    const StackAttributes& a = owner.attributes();
    EXPECT_EQ(a.fileType, LEICA);
    EXPECT_EQ(a.channels, 2);
    EXPECT_DOUBLE_EQ(a.dimX, 0.25);
    EXPECT_DOUBLE_EQ(a.dimY, 0.3);
    // The last scanner line is not a voxel line: the sizes found earlier stay.
    EXPECT_DOUBLE_EQ(a.dimZ, 1.5);
    EXPECT_EQ(a.fileX, 512);
    EXPECT_EQ(a.fileY, 256); // "Iamge" is accepted as well
    EXPECT_EQ(a.fileZ, 40);
    EXPECT_EQ(a.bitDepth, 8);
    EXPECT_EQ(a.x, 0);
}

TEST(LeicaIO, SignatureAndBareMarkGiveDefaultSizes)
{
    QTemporaryDir dir;
    for (const QByteArray& bytes : {signature + QByteArray(64, '\1'), QByteArray("LEICA MICROSYSTEMS\n")}) {
        const QString path = writeFile(dir, "s.lei", bytes);
        ImageFile owner;
        LeicaIO io(&owner, {path});
        EXPECT_EQ(owner.attributes().fileType, LEICA);
        EXPECT_EQ(owner.attributes().fileX, -1);
        EXPECT_EQ(owner.attributes().channels, 0);
    }
    const QString other = writeFile(dir, "o.txt", "plain text\n");
    ImageFile owner;
    LeicaIO io(&owner, {other});
    EXPECT_EQ(owner.attributes().fileType, UNKNOWN);
}

// Reading used to claim success without filling the buffer, so statistics
// and textures were made from no samples: the read now refuses.
TEST(LeicaIO, ReadingSamplesFailsWithAMessage)
{
    QTemporaryDir dir;
    const QString path = writeFile(
        dir, "d.txt",
        description("Channels 1\n", "Image Width: 4\nImage Length: 4\nNumber of Images: 2\nBits per Sample: 8\n"));
    ImageFile stack(QStringList{path});
    EXPECT_EQ(stack.attributes().fileType, LEICA);
    EXPECT_FALSE(stack.readAll());
    EXPECT_EQ(stack.stack(), nullptr);
    bool found = false;
    for (const QString& m : stack.messages())
        found |= m.startsWith("Leica samples cannot be read");
    EXPECT_TRUE(found);
    // The description stays for the caller to show.
    EXPECT_EQ(stack.attributes().fileX, 4);
}
