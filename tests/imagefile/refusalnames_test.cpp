// A refused file is named as it is on disk, also when its name holds place
// markers such as "%1": a user must find the file the message names.
#include "imagefile/imagefile.h"

#include "tests/imagefile/stackfixtures.h"
#include "tests/support/patternstack.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using stackfixtures::writeFile;

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The first 500 bytes of a big-endian DeltaVision header of 4 x 3 pixels
// and 2 sections of bytes: a header cut short.
QByteArray cutDeltaVisionHeader()
{
    QByteArray bytes(500, '\0');
    auto* p = reinterpret_cast<uchar*>(bytes.data());
    qToBigEndian<quint32>(4, p + 0);      // columns
    qToBigEndian<quint32>(3, p + 4);      // rows
    qToBigEndian<quint32>(2, p + 8);      // sections
    qToBigEndian<quint16>(0xC0A0, p + 96); // identifier
    return bytes;
}

} // namespace

// Damaged files of several formats, files that cannot be read together and
// a slice range beyond a file: each refusal names the file exactly. Every
// name holds markers that a message built by filling one marker after
// another would fill with a later figure.
TEST(ImageFile, RefusalsNameFilesAsTheyAreOnDisk)
{
    QTemporaryDir dir;
    const auto written = [&](const QString& name, ImageFileType type, int z, int channels = 1) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::writeStack({path}, type, 4, 3, z, channels)) << name.toStdString();
        return path;
    };

    // Bio-Rad PIC: one byte of the samples missing.
    const QString pic = written("50%1 a%2.pic", BIORAD, 2);
    ASSERT_TRUE(QFile::resize(pic, 76 + 4 * 3 * 2 - 1));
    // MetaMorph: the first image directory said to lie past the end.
    const QString stk = written("100%2 dye.stk", METAMORPH, 2);
    QByteArray moved = contents(stk);
    const qint64 stkSize = moved.size();
    qToLittleEndian<quint32>(quint32(stkSize + 100), reinterpret_cast<uchar*>(moved.data()) + 4);
    writeFile(dir, "100%2 dye.stk", moved);
    // DeltaVision: the header cut short.
    writeFile(dir, "%1%2%3.dv", cutDeltaVisionHeader());
    // VFF: 23 bytes of samples where 24 are needed.
    const QString vff =
        writeFile(dir, "b%2.vff", QByteArray("ncaa\nsize=4 3 2;\nbits=8;\n\x0c\n") + QByteArray(23, '\0'));
    const QString first = written("first.tif", MTIFF, 2);

    const struct
    {
        QStringList files;
        int last; // the last slice read, counted from 0; -1 reads them all
        QString message;
    } cases[] = {
        {{pic}, -1,
         "Bio-Rad PIC file 50%1 a%2.pic is cut short: its 2 sections of 4 x 3 pixels of 8 bits end at byte 100, the "
         "file holds 99 bytes"},
        {{stk}, -1,
         QString("Bad offset: the first image directory of 100%2 dye.stk is said to lie at offset ")
             + QString::number(stkSize + 100) + " of a file of " + QString::number(stkSize) + " bytes"},
        {{dir.filePath("%1%2%3.dv")}, -1,
         "DeltaVision header of %1%2%3.dv is cut short: the file holds 500 bytes of the header's 1024"},
        {{vff}, -1,
         "Invalid offset in file: b%2.vff holds 23 bytes after its header, fewer than 4 x 3 x 2 samples of 1 bytes"},
        {{first, written("two%1.tif", MTIFF, 2, 2)}, -1,
         "two%1.tif holds 2 channels: files given together must hold one channel each"},
        {{written("7%1.tif", MTIFF, 2)}, 99, "slices 1 to 100 are asked for, 7%1.tif has 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        ImageFile stack(c.files);
        const bool read = c.last < 0 ? stack.readAll() : stack.read(0, c.last, 1);
        const QString all = stack.messages().join('\n');
        EXPECT_FALSE(read);
        EXPECT_TRUE(all.contains(c.message)) << all.toStdString();
    }
}
