/*
 * Checks how Bio-Rad PIC files are recognised, read, written and refused, through BioradIO
 * directly and through ImageFile on top of it. Helpers lay out the 76-byte header and the 96-byte
 * notes by hand, so that reader and writer are measured against fixed bytes and not just against
 * each other. Tests that need files save them in a temporary directory of their own and open them
 * by path. Opening an ImageFile already parses headers and notes, so attributes and messages can
 * be checked before read or readAll fetches samples. The global thread pool is the one piece of
 * shared state a test alters, and it is set again right after each read.
 */
#include "imagefile/formats/bioradio.h"
#include "imagefile/imagefile.h"
#include "imagefile/threadpool.h"
#include "tests/imagefile/stackfixtures.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cstring>
#include <iostream>
#include <memory>

using stackfixtures::capturedStdout;

namespace {

// Stores the low 16 bits of v, low byte first: 12345 is 0x3039 and becomes the bytes 39 30. Higher
// bits are dropped without notice, so callers must keep sizes within 65535.
void put16(QByteArray& b, int at, int v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char((v >> 8) & 0xFF);
}

// Low byte first as in put16: 80 becomes 50 00 00 00.
void put32(QByteArray& b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Builds a header with width, height and section count at bytes 0, 2 and 4, the notes field at 10,
// the one-byte-sample flag at 14 and the file id 12345 at 54. Everything else stays zero. Tests
// with a note chain pass 80 for notes, which is where the first note starts after 76 header bytes
// and 4 sample bytes.
QByteArray header(int w, int h, int z, bool oneByte, quint32 notes = 0)
{
    QByteArray b(76, '\0');
    put16(b, 0, w);
    put16(b, 2, h);
    put16(b, 4, z);
    put32(b, 10, notes);
    b[14] = oneByte ? 1 : 0;
    put16(b, 54, 12345);
    return b;
}

// Builds one 96-byte note: a 16-byte head and 80 bytes of text. The 32-bit field at byte 2 says
// whether another note follows. Longer text is cut at 80 bytes, and text of exactly 80 bytes has
// no terminating zero.
QByteArray note(const QByteArray& text, bool more, int type = 20)
{
    QByteArray b(96, '\0');
    put16(b, 0, 0xFFFF);
    put32(b, 2, more ? 1 : 0);
    put16(b, 8, 1);
    put16(b, 10, type);
    std::memcpy(b.data() + 16, text.constData(), size_t(qMin(80, text.size())));
    return b;
}

// Truncate lets a test save different bytes under a name it has already used. The file is closed
// when f goes out of scope, so the bytes are on disk by the time the caller opens the path.
QString save(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path;
}

QByteArray load(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// An 8-bit stack of w x h x z whose sample (x, y, z, c) is (x + 3y + 7z + 50c) & 255.
std::unique_ptr<ImageFile> pattern(int w, int h, int z, int channels, int bitDepth)
{
    auto s = std::make_unique<ImageFile>(w, h, z, channels, bitDepth);
    for (int k = 0; k < z; ++k)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < channels; ++c) {
                    const int v = x + 3 * y + 7 * k + 50 * c;
                    // The factor 37 pushes deep samples beyond one byte, so both bytes of a word
                    // matter. In a 5 x 4 x 3 stack the largest v is 4 + 9 + 14 = 27, stored as
                    // 999, which still fits in 12 bits.
                    if (bitDepth > 8)
                        *s->shortVoxel(x, y, k, c) = quint16(v * 37);
                    else
                        *s->byteVoxel(x, y, k, c) = quint8(v);
                }
    return s;
}

} // namespace

TEST(BioradIO, RecognisesCompleteFilesWhateverTheirName)
{
    QTemporaryDir dir;
    // 4 x 3 x 2 samples of one byte need 24 bytes, so the file ends exactly where its header says,
    // at byte 100.
    const QByteArray exact = header(4, 3, 2, true) + QByteArray(24, '\1');
    EXPECT_TRUE(BioradIO::canRead(save(dir, "exact.pic", exact)));
    EXPECT_TRUE(BioradIO::canRead(save(dir, "named.tif", exact)));
    EXPECT_TRUE(BioradIO::canRead(save(dir, "notes.pic", exact + note("x", false))));
    // Cut inside its samples (half of its 16-bit ones): the reader refuses it.
    EXPECT_TRUE(BioradIO::canRead(save(dir, "words.pic", header(4, 3, 2, false) + QByteArray(24, 0))));
    QByteArray badId = exact;
    // Byte 55 is the high half of the id: clearing it turns 0x3039 into 0x0039.
    badId[55] = 0;
    EXPECT_FALSE(BioradIO::canRead(save(dir, "badid.pic", badId)));
    // 60 bytes still include the id at 54, so the refusal must come from the incomplete header.
    EXPECT_FALSE(BioradIO::canRead(save(dir, "tiny.pic", exact.left(60))));
    EXPECT_FALSE(BioradIO::canRead(dir.filePath("missing.pic")));
    EXPECT_FALSE(BioradIO::canRead(dir.path()));
    EXPECT_EQ(ImageFile::detectFileType(dir.filePath("named.tif")), BIORAD);
}

// A file cut inside its samples is a PIC file all the same: recognised from
// its header, then refused with its figures, alone or as a channel among
// whole ones. A TIFF file whose bytes happen to hold the PIC file id is no
// cut PIC file.
TEST(BioradIO, FilesCutInsideTheirSamplesAreRefusedWithTheirFigures)
{
    QTemporaryDir dir;
    // The whole file is 76 + 24 = 100 bytes and the cut one 99. The header-only file has 16-bit
    // samples and would need 76 + 48 = 124.
    const QByteArray whole = header(4, 3, 2, true) + QByteArray(24, '\1');
    const QString cut = save(dir, "cut.pic", whole.left(whole.size() - 1));
    const QString empty = save(dir, "headeronly.pic", header(4, 3, 2, false));
    const QString good = save(dir, "good.pic", whole);
    const struct
    {
        QStringList files;
        QString message;
    } cases[] = {
        {{cut}, "Bio-Rad PIC file cut.pic is cut short: its 2 sections of 4 x 3 pixels of 8 bits end at byte 100, the "
                "file holds 99 bytes"},
        {{empty}, "Bio-Rad PIC file headeronly.pic is cut short: its 2 sections of 4 x 3 pixels of 16 bits end at "
                  "byte 124, the file holds 76 bytes"},
        {{good, cut, good}, "Bio-Rad PIC file cut.pic is cut short: its 2 sections of 4 x 3 pixels of 8 bits end at "
                            "byte 100, the file holds 99 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.files.join(' ').toStdString());
        EXPECT_EQ(ImageFile::detectFileType(c.files.front()), BIORAD);
        ImageFile s(c.files);
        // The reader object exists even though the type is UNKNOWN: the file was recognised first
        // and refused while its attributes were read.
        ASSERT_NE(s.io, nullptr);
        EXPECT_EQ(s.attributes().fileType, UNKNOWN);
        // The whole list is compared, so the refusal must be the only message, even when intact
        // channel files surround the cut one.
        EXPECT_EQ(s.messages(), QStringList{c.message});
        EXPECT_FALSE(s.readAll());
        EXPECT_EQ(s.stack(), nullptr);
    }

    // Little- and big-endian TIFF headers whose sizes, read as a PIC
    // header's, lie far beyond the file, with the PIC id at its place.
    for (const QByteArray& signature : {QByteArray("II*\0", 4), QByteArray("MM\0*\1\0", 6)}) {
        QByteArray tiff = header(4, 3, 2, true) + QByteArray(200, '\0');
        // The signature replaces as many bytes as it holds, so the id stays at byte 54. For the
        // little-endian one the width reads as 0x4949 = 18761 and the height as 0x002A = 42, which
        // with 2 sections asks for 1575924 bytes of samples from a file of 276.
        tiff.replace(0, signature.size(), signature);
        const QString name = save(dir, "id.tif", tiff);
        EXPECT_FALSE(BioradIO::canRead(name)) << signature.toHex().constData();
    }
}

TEST(BioradIO, RoundTripKeepsSamplesSizesAndDescription)
{
    QTemporaryDir dir;
    for (int depth : {8, 12, 16}) {
        auto s = pattern(5, 4, 3, 1, depth);
        // The voxel sizes travel as text with six decimals, so they need few digits to come back
        // equal: 0.2 is written as 2.000000e-001.
        s->attributes().dimX = 0.2;
        s->attributes().dimY = 0.2;
        s->attributes().dimZ = 0.5;
        s->attributes().lens = 60;
        s->attributes().magnification = 1.5f;
        const QString name = dir.filePath(QString("round%1.pic").arg(depth));
        ASSERT_TRUE(BioradIO::write(QStringList() << name, s->attributes(), s->stack(), false).isEmpty());

        ImageFile back(QStringList() << name);
        ASSERT_NE(back.io, nullptr);
        const StackAttributes& a = back.attributes();
        EXPECT_EQ(a.fileType, BIORAD);
        EXPECT_EQ(a.fileX, 5);
        EXPECT_EQ(a.fileY, 4);
        EXPECT_EQ(a.fileZ, 3);
        EXPECT_EQ(a.channels, 1);
        EXPECT_EQ(a.bitDepth, depth == 8 ? 8 : 16); // 12-bit stacks come back as 16-bit
        EXPECT_DOUBLE_EQ(a.dimX, 0.2);
        EXPECT_DOUBLE_EQ(a.dimY, 0.2);
        EXPECT_DOUBLE_EQ(a.dimZ, 0.5);
        EXPECT_EQ(a.lens, 60);
        EXPECT_FLOAT_EQ(a.magnification, 1.5f);
        EXPECT_TRUE(a.hasNotes);
        // One note for each axis.
        EXPECT_EQ(a.notes.size(), 3);
        ASSERT_TRUE(back.readAll());
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 5; ++x)
                    ASSERT_EQ(back.voxelValue(x, y, k, 0), s->voxelValue(x, y, k, 0))
                        << depth << " bits at " << x << "," << y << "," << k;
        EXPECT_TRUE(back.io->isValid());
    }
}

// Stacks read in parts side by side: a single channel of tens of megabytes
// in several large reads, several channel files a range of sections at a
// time, every section or every third. The samples come back whole and in
// place whatever the number of threads.
TEST(BioradIO, StacksReadInPartsComeBackWholeWhateverTheThreads)
{
    QTemporaryDir dir;
    struct Case { const char* name; int x, y, z, channels, bits, step; };
    const Case cases[] = {
        {"35.8 MB: two full parts and a short one", 1024, 1000, 35, 1, 8, 1},
        {"three 16-bit channel files", 64, 50, 47, 3, 16, 1},
        {"two channel files, every third section", 33, 20, 62, 2, 8, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ImageFile s(k.x, k.y, k.z, k.channels, k.bits);
        // The samples are filled and compared as raw bytes, so 16-bit stacks count two bytes for
        // each sample.
        const qint64 bytes = s.sampleCount() * (k.bits > 8 ? 2 : 1);
        quint32 state = 7;
        for (qint64 i = 0; i < bytes; ++i) {
            // A linear congruential generator relying on unsigned wrap-around. The fixed start
            // value gives the same bytes on each run, and the irregular sequence makes a part that
            // lands in the wrong place show up.
            state = state * 1664525u + 1013904223u;
            s.stack()[i] = uchar(state >> 24);
        }
        const QString name = dir.filePath(QString("parts%1.pic").arg(&k - cases));
        const QStringList written = BioradIO::write(QStringList() << name, s.attributes(), s.stack(), false);
        ASSERT_TRUE(written.isEmpty()) << qPrintable(written.join("; "));
        QStringList names;
        for (int c = 0; c < k.channels; ++c)
            names << (k.channels == 1 ? name : name.chopped(4) + QString::asprintf("_c%.2d.pic", c));
        // Bytes of one section with all its channels: 64 x 50 pixels of 3 channels and 2 bytes
        // make 19200.
        const qint64 slice = bytes / k.z;
        for (int threads : {1, 3, 8}) {
            ThreadPool::global().setThreadCount(threads);
            ImageFile back(names);
            const bool read = back.read(0, k.z - 1, k.step);
            // The count is set again before the assertion, because a failing ASSERT leaves the
            // test at once and would otherwise leave this round's count in the shared pool.
            ThreadPool::global().setThreadCount(0);
            ASSERT_TRUE(read) << threads << " threads";
            // The division rounds down. For 62 sections and step 3 it gives 20, namely sections 0,
            // 3 and on to 57; section 60 is on the step too but is not read.
            const int sections = k.z / k.step;
            ASSERT_EQ(back.attributes().z, sections);
            ASSERT_EQ(back.attributes().channels, k.channels);
            // Section z of the result must equal section z * step of the original, so with step 3
            // section 2 is compared with section 6.
            for (int z = 0; z < sections; ++z)
                ASSERT_EQ(std::memcmp(back.stack() + z * slice, s.stack() + qint64(z) * k.step * slice,
                                      size_t(slice)),
                          0)
                    << threads << " threads, section " << z;
        }
    }
}

TEST(BioradIO, WritesHeaderAndNotesByteForByte)
{
    QTemporaryDir dir;
    auto s = pattern(2, 2, 1, 1, 8);
    s->attributes().dimX = 0.1524;
    s->attributes().dimY = 2.5;
    s->attributes().dimZ = 1000;
    s->attributes().lens = 0x1FF; // only the low byte is stored
    const QString name = dir.filePath("layout.pic");
    ASSERT_TRUE(BioradIO::write(QStringList() << name, s->attributes(), s->stack(), true).isEmpty());
    const QByteArray file = load(name);
    // 76 header bytes, 4 samples and three notes of 96 bytes make 368.
    ASSERT_EQ(file.size(), 76 + 4 + 3 * 96);

    // The notes field holds 80, the position of the first note. The whole header is compared, so a
    // nonzero byte in any other place fails the test as well.
    QByteArray expectedHeader = header(2, 2, 1, true, 76 + 4);
    expectedHeader[64] = char(0xFF);
    EXPECT_EQ(file.left(76).toHex(), expectedHeader.toHex());

    // The first number has a two-digit exponent and the second a three-digit one, and spaces pad
    // the text.
    const QByteArray texts[3] = {
        "AXIS_2 001 0.000000e+00 1.524000e-001 microns" + QByteArray(34, ' '),
        "AXIS_3 001 0.000000e+00 2.500000e+000 microns" + QByteArray(35, ' '),
        "AXIS_4 001 0.000000e+00 1.000000e+003 microns" + QByteArray(35, ' '),
    };
    // The visible text is 45 bytes long. With 34 spaces the AXIS_2 note stops one short of its
    // field and ends in a zero byte, while the other two fill all 80 bytes and have no terminator.
    EXPECT_EQ(texts[0].size(), 79);
    EXPECT_EQ(texts[1].size(), 80);
    for (int i = 0; i < 3; ++i) {
        const QByteArray n = file.mid(76 + 4 + 96 * i, 96);
        // The first two notes announce a successor and the third ends the chain. They start at
        // bytes 80, 176 and 272.
        EXPECT_EQ(n.toHex(), note(texts[i], i < 2).toHex()) << "note " << i;
        EXPECT_EQ(BioradIO::axisNoteText(i + 2, i == 0 ? 0.1524 : i == 1 ? 2.5 : 1000), texts[i]);
    }
}

TEST(BioradIO, UnknownVoxelSizeWritesNoNotes)
{
    QTemporaryDir dir;
    // Two known sizes are not enough: without dimZ the writer leaves out the notes of all three
    // axes, so dimX and dimY are lost on reading back.
    auto s = pattern(3, 3, 2, 1, 16);
    s->attributes().dimX = 0.3;
    s->attributes().dimY = 0.3; // dimZ stays -1
    const QString name = dir.filePath("plain.pic");
    ASSERT_TRUE(BioradIO::write(QStringList() << name, s->attributes(), s->stack(), true).isEmpty());
    const QByteArray file = load(name);
    // 18 samples of two bytes end the file at byte 112.
    EXPECT_EQ(file.size(), 76 + 3 * 3 * 2 * 2);
    EXPECT_EQ(file.mid(10, 4), QByteArray(4, '\0'));
    EXPECT_EQ(file[14], '\0');
    ImageFile back(QStringList() << name);
    EXPECT_FALSE(back.attributes().hasNotes);
    EXPECT_DOUBLE_EQ(back.attributes().dimX, -1.0);
    EXPECT_DOUBLE_EQ(back.attributes().dimY, -1.0);
    EXPECT_DOUBLE_EQ(back.attributes().dimZ, -1.0);
}

TEST(BioradIO, ChannelFileNames)
{
    // One name for several channels loses its ".pic", if it has one, and gains _c00.pic, _c01.pic
    // and so on. One name for one channel gains ".pic" unless it already ends so, in lower case.
    // With at least as many names as channels they are used in order and the surplus is ignored.
    struct Case { int channels; QStringList given; QStringList written; };
    const Case cases[] = {
        {3, {"cells.pic"}, {"cells_c00.pic", "cells_c01.pic", "cells_c02.pic"}},
        {3, {"cells"}, {"cells_c00.pic", "cells_c01.pic", "cells_c02.pic"}},
        {1, {"cells"}, {"cells.pic"}},
        {1, {"cells.PIC"}, {"cells.PIC.pic"}},
        {3, {"a.pic", "b", "c.pic", "d.pic"}, {"a.pic", "b.pic", "c.pic"}},
    };
    for (const Case& c : cases) {
        // A fresh directory for each case, so that the listing below shows just the files of this
        // write.
        QTemporaryDir dir;
        auto s = pattern(4, 4, 2, c.channels, 8);
        QStringList given;
        for (const QString& n : c.given)
            given << dir.filePath(n);
        ASSERT_TRUE(BioradIO::write(given, s->attributes(), s->stack(), false).isEmpty());
        QStringList expected = c.written;
        expected.sort();
        QStringList present = QDir(dir.path()).entryList(QDir::Files, QDir::Name);
        EXPECT_EQ(present, expected) << qPrintable(c.given.join(","));

        // The channel files read back as one stack equal to what was written.
        QStringList paths;
        for (const QString& n : c.written)
            paths << dir.filePath(n);
        // The order of the paths decides the channel numbers, hence c.written and not the sorted
        // list.
        ImageFile back(paths);
        ASSERT_TRUE(back.readAll());
        EXPECT_EQ(back.attributes().channels, c.channels);
        // Samples are 8-bit here, so the sample count is also the byte count.
        EXPECT_EQ(0, std::memcmp(back.stack(), s->stack(), size_t(s->sampleCount())));
    }
}

TEST(BioradIO, WriterRefusals)
{
    QTemporaryDir dir;
    auto s = pattern(2, 2, 2, 3, 8);
    const QString base = dir.filePath("cells");
    // A single name can be expanded for the channels, but two names for three channels fit neither
    // rule.
    EXPECT_EQ(BioradIO::write(QStringList() << base << base + "2", s->attributes(), s->stack(), true),
              QStringList() << "We have 2 names, we need 3");
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(BioradIO::write(QStringList() << base, s->attributes(), nullptr, true),
              QStringList() << "No image to write");
    EXPECT_EQ(BioradIO::write(QStringList(), s->attributes(), s->stack(), true),
              QStringList() << "Must write with at least one filename");
    StackAttributes none = s->attributes();
    none.channels = 0;
    EXPECT_EQ(BioradIO::write(QStringList() << base, none, s->stack(), true),
              QStringList() << "Can't write a zero channel file");
    // The header holds 16-bit sizes: a wider stack is refused, not truncated.
    StackAttributes wide = s->attributes();
    // The stack behind these attributes holds just 2 x 2 x 2 x 3 = 24 bytes, so the refusal has to
    // come before any sample is touched.
    wide.x = 70000;
    wide.channels = 1;
    EXPECT_EQ(BioradIO::write(QStringList() << base, wide, s->stack(), true).size(), 1);
    EXPECT_FALSE(QFileInfo::exists(base + ".pic"));
}

TEST(BioradIO, NeverReplacesAFileUnlessTold)
{
    QTemporaryDir dir;
    // The file in the way belongs to the middle channel. A writer that tested each name just
    // before writing it would already have created cells_c00.pic.
    save(dir, "cells_c01.pic", "keep me");
    auto s = pattern(2, 2, 2, 3, 8);
    const QStringList complaints =
        BioradIO::write(QStringList() << dir.filePath("cells.pic"), s->attributes(), s->stack(), false);
    EXPECT_EQ(complaints, QStringList() << "File " + dir.filePath("cells_c01.pic") + " exists");
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("cells_c00.pic"))); // no channel of a refused write
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("cells_c02.pic")));
    EXPECT_EQ(load(dir.filePath("cells_c01.pic")), QByteArray("keep me"));

    // The last argument permits replacing files, so the same call now succeeds.
    EXPECT_TRUE(BioradIO::write(QStringList() << dir.filePath("cells.pic"), s->attributes(),
                                s->stack(), true).isEmpty());
    EXPECT_NE(load(dir.filePath("cells_c01.pic")), QByteArray("keep me"));
}

TEST(BioradIO, SteppedReadsScaleSliceSpacingWithoutCompounding)
{
    QTemporaryDir dir;
    auto s = pattern(3, 2, 10, 1, 8);
    s->attributes().dimX = s->attributes().dimY = 0.2;
    s->attributes().dimZ = 0.5;
    const QString name = dir.filePath("steps.pic");
    ASSERT_TRUE(BioradIO::write(QStringList() << name, s->attributes(), s->stack(), true).isEmpty());

    ImageFile back(QStringList() << name);
    // Step 2 picks sections 0, 2, 4, 6 and 8, twice as far apart as in the file: 0.5 * 2 = 1.0.
    ASSERT_TRUE(back.read(0, 9, 2));
    EXPECT_EQ(back.attributes().z, 5);
    EXPECT_DOUBLE_EQ(back.attributes().dimZ, 1.0);
    // Section 2 of the stack is section 4 of the file. The pattern gives 1 + 3 + 28 = 32 there,
    // but 18 in file section 2, so a reader that ignored the step would be caught.
    EXPECT_EQ(back.voxelValue(1, 1, 2, 0), s->voxelValue(1, 1, 4, 0));
    // Reading the same range again keeps the spacing of that range.
    back.deleteStack();
    // The spacing must be worked out from the file's 0.5 each time. Scaling the current value
    // would give 2.0 here and 4.0 after the next reread.
    back.reread();
    EXPECT_DOUBLE_EQ(back.attributes().dimZ, 1.0);
    back.reread();
    EXPECT_DOUBLE_EQ(back.attributes().dimZ, 1.0);

    // 10 / 4 rounds down to two sections, 0 and 4, at a spacing of 0.5 * 4 = 2.0.
    ASSERT_TRUE(back.read(0, 9, 4));
    EXPECT_EQ(back.attributes().z, 2);
    EXPECT_DOUBLE_EQ(back.attributes().dimZ, 2.0);
    EXPECT_EQ(back.voxelValue(2, 0, 1, 0), s->voxelValue(2, 0, 4, 0));
    ASSERT_TRUE(back.readAll());
    EXPECT_DOUBLE_EQ(back.attributes().dimZ, 0.5);
}

TEST(BioradIO, ReadLayersRefusesIllogicalArguments)
{
    QTemporaryDir dir;
    auto s = pattern(2, 2, 4, 1, 8);
    const QString name = dir.filePath("args.pic");
    ASSERT_TRUE(BioradIO::write(QStringList() << name, s->attributes(), s->stack(), true).isEmpty());
    ImageFile back(QStringList() << name);
    // In turn: a zero step, a negative first section, a last section before the first, a negative
    // last section and a negative step.
    for (auto [first, last, step] : {std::tuple{0, 3, 0}, std::tuple{-1, 3, 1}, std::tuple{2, 1, 1},
                                     std::tuple{0, -1, 1}, std::tuple{0, 3, -2}}) {
        // The refusal also prints the arguments to standard output; capturing it keeps them out of
        // the test log and lets the next lines check for them.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(back.io->readLayers(first, last, step));
        EXPECT_NE(capturedStdout().find("First: "), std::string::npos);
        EXPECT_EQ(back.messages().last(), "Illogical arguments to readLayers");
    }
    // A section past the end of the file is not read, and nothing crashes.
    EXPECT_FALSE(back.io->readLayers(0, 7, 1));
    // The file has four sections, numbered 0 to 3. The range itself is logical, so the failure
    // comes from reading and has a different message.
    EXPECT_EQ(back.messages().last(), "File read error");
}

TEST(BioradIO, IncompatibleChannelFiles)
{
    QTemporaryDir dir;
    // Both files are complete for their own headers, so the complaint must be about the mismatch
    // and not about a cut file.
    const QString wide = save(dir, "wide.pic", header(512, 1, 1, true) + QByteArray(512, 0));
    const QString narrow = save(dir, "narrow.pic", header(256, 1, 1, true) + QByteArray(256, 0));
    ImageFile s(QStringList() << wide << narrow);
    // Channels counted from 1 and named by their files, as the user sees them.
    EXPECT_TRUE(s.messages().contains("narrow.pic (channel 2) has 256 x 1 x 1 voxels of 8 bits but wide.pic (channel 1) "
                                      "has 512 x 1 x 1 voxels of 8 bits: the files cannot be the channels of one stack"))
        << qPrintable(s.messages().join(" | "));
    EXPECT_TRUE(s.messages().contains("Files not compatible."));
    EXPECT_EQ(s.attributes().fileType, UNKNOWN);
    EXPECT_FALSE(s.io->isValid());

    struct Case { QByteArray second; QString message; };
    // Height, section count and sample width differ in turn while the rest matches wide.pic. Each
    // second file holds the 1024 bytes its header asks for.
    const Case cases[] = {
        {header(512, 2, 1, true) + QByteArray(1024, 0), "other.pic (channel 2) has 512 x 2 x 1 voxels of 8 bits but"},
        {header(512, 1, 2, true) + QByteArray(1024, 0), "other.pic (channel 2) has 512 x 1 x 2 voxels of 8 bits but"},
        {header(512, 1, 1, false) + QByteArray(1024, 0), "other.pic (channel 2) has 512 x 1 x 1 voxels of 16 bits but"},
    };
    for (const Case& c : cases) {
        ImageFile t(QStringList() << wide << save(dir, "other.pic", c.second));
        EXPECT_TRUE(t.messages().join('|').contains(c.message)) << qPrintable(c.message);
    }

    // A missing second file is reported by name and channel and makes the whole stack invalid,
    // although the first file is intact.
    ImageFile gone(QStringList() << wide << dir.filePath("absent.pic"));
    EXPECT_TRUE(gone.messages().contains("error opening file absent.pic (channel 2)"))
        << qPrintable(gone.messages().join(" | "));
    EXPECT_FALSE(gone.io->isValid());
}

TEST(BioradIO, DamagedFilesGiveMessages)
{
    QTemporaryDir dir;
    // 8 x 8 x 4 one-byte samples make 256 bytes, so this file is whole and the fault in each case
    // lies with channel 2.
    const QString good = save(dir, "good.pic", header(8, 8, 4, true) + QByteArray(256, 1));
    struct Case { QByteArray bytes; QString message; };
    // The bytes fail at successive stages: a header that is too short, a full header whose id
    // reads 0x7878, and a valid header whose samples would end at 76 + 2 * 65535 * 65535 * 65535.
    const Case cases[] = {
        {header(8, 8, 4, true).left(50), "error reading header from file bad.pic (channel 2): it holds 50 bytes, the "
                                         "header 76"},
        {QByteArray(76, 'x') + QByteArray(256, 1), "not a biorad: bad.pic (channel 2)"},
        // The header claims 65535 x 65535 x 65535 words in a file of 400 bytes.
        {header(65535, 65535, 65535, false) + QByteArray(324, 0),
         "Bio-Rad PIC file bad.pic is cut short: its 65535 sections of 65535 x 65535 pixels of 16 bits end at byte "
         "562924184010826, the file holds 400 bytes"},
    };
    for (const Case& c : cases) {
        const QString second = save(dir, "bad.pic", c.bytes);
        ImageFile s(QStringList() << good << second);
        EXPECT_EQ(s.attributes().fileType, UNKNOWN);
        bool found = false;
        for (const QString& m : s.messages())
            found = found || m.contains(c.message);
        EXPECT_TRUE(found) << qPrintable(c.message) << " in " << qPrintable(s.messages().join(" | "));
    }

    // A file cut short after it was opened: the read fails cleanly.
    ImageFile s(QStringList() << good);
    ASSERT_EQ(s.attributes().fileType, BIORAD);
    // The header stays the same but just 100 of the 256 sample bytes remain, so the attributes
    // held by s no longer match the file.
    save(dir, "good.pic", header(8, 8, 4, true) + QByteArray(100, 1));
    EXPECT_FALSE(s.readAll());
    EXPECT_EQ(s.stack(), nullptr);
    // A failed read also invalidates the attributes: the voxel count becomes -1.
    EXPECT_EQ(s.attributes().voxelCount(), -1);

    // Reading attributes must cope with having neither an ImageFile nor any file name.
    EXPECT_EQ(BioradIO(nullptr, QStringList()).readAttributes().fileType, UNKNOWN);
    ImageFile noFiles;
    BioradIO empty(&noFiles, QStringList());
    EXPECT_TRUE(noFiles.messages().contains("Less than 1 channel to read"));
}

// Damaged channel files whose headers ask for far more memory than they
// hold: the read through the stack ends before any buffer is allocated.
TEST(BioradIO, DamagedFilesAreRefusedBeforeAnyAllocation)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir dir;
    // 1024 x 1024 x 2 words are exactly 4 << 20 bytes, so the first channel is whole and the
    // refusal is due to the second.
    const QString good = save(dir, "good.pic", header(1024, 1024, 2, false) + QByteArray(4 << 20, 1));
    struct Case { const char* name; QByteArray second; const char* message; };
    const Case cases[] = {
        // 65535 x 65535 x 65535 words: 562 TB in 400 bytes.
        {"largest sizes", header(65535, 65535, 65535, false) + QByteArray(324, 0), "end at byte 562924184010826"},
        // The first channel's planes, but 65535 of them.
        {"sections past the end", header(1024, 1024, 65535, false) + QByteArray(4 << 20, 0),
         "end at byte 137436856396"},
        {"header cut short", header(1024, 1024, 2, false).left(50), "error reading header"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString second = save(dir, QString("bad-%1.pic").arg(&c - cases), c.second);
        // EXPECT_EXIT runs the call in a child process, so whatever it does to its memory limits
        // does not reach the other tests. It must end the child with exit code 0, since a plain
        // return counts as a failure. The last argument is 256 MiB, far above the 4 MiB the good
        // file holds and far below what the first two headers ask for.
        EXPECT_EXIT(stackfixtures::refusedWithoutAllocating(QStringList{good, second}, c.message,
                                                            qint64(256) << 20),
                    testing::ExitedWithCode(0), "");
    }
}

TEST(BioradIO, EndlessNoteChainStopsAtTheEndOfTheFile)
{
    QTemporaryDir dir;
    QByteArray bytes = header(2, 2, 1, true, 80) + QByteArray(4, 2);
    // Each note claims a successor, so the end of the file is all that stops the chain. The types
    // alternate between 1 and 20, and notes of both types must be kept.
    for (int i = 0; i < 50; ++i)
        bytes += note("NOTE " + QByteArray::number(i), true, i % 2 ? 20 : 1);
    // Only 40 of its 96 bytes are present, so this note is dropped without spoiling the 50 before
    // it or the samples.
    bytes += note("cut", true).left(40); // a note cut off by the end of the file
    ImageFile s(QStringList() << save(dir, "chain.pic", bytes));
    EXPECT_EQ(s.attributes().notes.size(), 50);
    EXPECT_EQ(s.attributes().notes.first(), "NOTE 0");
    ASSERT_TRUE(s.readAll());
}

TEST(BioradIO, AxisNotes)
{
    struct Case { const char* text; double size; };
    // The number before the unit is the size. Its sign is dropped, the case of the unit and
    // trailing spaces do not matter, and the space before the unit is optional. A text that does
    // not fit gives -1, the value for an unknown size.
    const Case cases[] = {
        {"AXIS_2 001 0.000000e+00 1.524000e-001 microns", 0.1524},
        {"AXIS_2 001 0 0.3 MICRONS", 0.3},
        {"AXIS_2 001 0 -0.3 microns", 0.3},
        {"AXIS_2 001 0 0.3 microns   ", 0.3},
        {"AXIS_2 001 0.0 5e-1microns", 0.5},
        {"AXIS_2 0.3 microns", 0.3},           // the first two groups are empty
        {"AXIS_2 microns", -1.0},              // so is the third
        {"AXIS_2 001 0 0.3 nm", -1.0},
        {"AXIS_2 001 0 + microns", -1.0},      // a group that is no number
        {"XX AXIS_2 001 0 0.3 microns", -1.0}, // must start the note
        {"AXIS_2 001 0 0.3 microns extra", -1.0},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(BioradIO::parseAxisNote(c.text), c.size) << c.text;
}

TEST(BioradIO, OnlyTheFirstNoteNamingAnAxisCounts)
{
    QTemporaryDir dir;
    QByteArray bytes = header(2, 2, 1, true, 80) + QByteArray(4, 0);
    bytes += note("axis_2 001 0 0.7 microns", true);          // not "AXIS_2": skipped
    // This note uses up the one chance for AXIS_2: the name appears in it, but not at the start,
    // so dimX stays -1 despite the valid note that follows.
    bytes += note("see AXIS_2 below", true);                  // names AXIS_2, does not match
    bytes += note("AXIS_2 001 0 0.9 microns", true);          // too late
    bytes += note("AXIS_3 001 0 0.25 microns", true);
    bytes += note("AXIS_4 001 0 1.5 microns", false);
    bytes += note("AXIS_4 001 0 9 microns", false);           // after the chain ended
    ImageFile s(QStringList() << save(dir, "axes.pic", bytes));
    EXPECT_DOUBLE_EQ(s.attributes().dimX, -1.0);
    EXPECT_DOUBLE_EQ(s.attributes().dimY, 0.25);
    EXPECT_DOUBLE_EQ(s.attributes().dimZ, 1.5);
    // Five of the six notes are kept: those that give no size still count, while the one behind
    // the end of the chain does not.
    EXPECT_EQ(s.attributes().notes.size(), 5);
}

TEST(BioradIO, MultiChannelStackFromSeveralFiles)
{
    QTemporaryDir dir;
    QByteArray c0 = header(2, 1, 2, false);
    QByteArray c1 = c0;
    // The values need both bytes: swapped bytes would turn 0x1234 into 0x3412, and 0xABCD would
    // turn negative if read as signed.
    const quint16 a[4] = {1, 2, 3, 0x1234};
    const quint16 b[4] = {10, 20, 30, 0xABCD};
    for (int i = 0; i < 4; ++i) {
        c0.append(char(a[i] & 0xFF)).append(char(a[i] >> 8));
        c1.append(char(b[i] & 0xFF)).append(char(b[i] >> 8));
    }
    ImageFile s(QStringList() << save(dir, "c0.pic", c0) << save(dir, "c1.pic", c1));
    EXPECT_EQ(s.name(), "c0.pic ... c1.pic");
    // Reads just the second section, so samples 2 and 3 of each file become section 0 of the
    // stack: 3 and 0x1234 from the first file, 30 and 0xABCD from the second.
    ASSERT_TRUE(s.read(1, 1, 1));
    EXPECT_EQ(s.attributes().z, 1);
    EXPECT_EQ(s.voxelValue(0, 0, 0, 0), 3);
    EXPECT_EQ(s.voxelValue(0, 0, 0, 1), 30);
    EXPECT_EQ(s.voxelValue(1, 0, 0, 0), 0x1234);
    EXPECT_EQ(s.voxelValue(1, 0, 0, 1), 0xABCD);
}

// A stack one of whose channel files was replaced or rewritten on disk after
// it was described (a session that names it for several time points reads
// it once for each) is not read again, and the file is named; with one
// channel file and with several, which are read through other handles.
TEST(BioradIO, AStackWithAFileChangedOnDiskIsNotReadAgain)
{
    QTemporaryDir dir;
    QByteArray bytes = header(4, 3, 2, true);
    for (int i = 0; i < 4 * 3 * 2; ++i)
        bytes.append(char(i));
    QByteArray replacement = bytes;
    // Starting at 76 keeps the header, so the replacement is a valid file of the same size. Each
    // sample v becomes 200 - v, which differs from v for 0 to 23, so the size gives no hint of the
    // change.
    for (int i = 76; i < replacement.size(); ++i)
        replacement[i] = char(200 - replacement[i]);
    for (int channels : {1, 2}) {
        for (const stackfixtures::DiskChange& change : stackfixtures::diskChanges()) {
            SCOPED_TRACE(QString("%1 channels, %2").arg(channels).arg(change.name).toStdString());
            QStringList names;
            // The files are saved afresh in each round, because the round before left the last one
            // changed.
            for (int c = 0; c < channels; ++c)
                names << save(dir, QString("c%1.pic").arg(c), bytes);
            ImageFile stack(names);
            ASSERT_EQ(stack.attributes().channels, channels);
            ASSERT_TRUE(stack.readAll()) << stack.messages().join("; ").toStdString();
            // Only the last channel's file is changed; with two channels the first stays as it
            // was, so the message has to name the right one.
            ASSERT_TRUE(change.apply(names.back(), replacement));
            // The second read goes through another ImageFile taken from the stack, which must
            // still notice that the file is not the one first described.
            std::unique_ptr<ImageFile> later = stack.atTimePoint(0);
            ASSERT_NE(later, nullptr);
            EXPECT_FALSE(later->readAll());
            EXPECT_EQ(later->stack(), nullptr);
            EXPECT_TRUE(stackfixtures::hasMessage(
                *later, QString("c%1.pic changed on disk after it was opened").arg(channels - 1)))
                << later->messages().join("; ").toStdString();
        }
    }
}
