// VFF reader: header test and description, voxel size from spacing and
// element size, 8-bit and signed 16-bit samples, layer ranges, short files.
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/support/testpaths.h"
#include "imagefile/formats/vffio.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using stackfixtures::writeFile;
using stackfixtures::hasMessage;

namespace {

// A header made of the given lines, the form-feed line, then the samples.
QByteArray vffBytes(const QStringList& lines, const QByteArray& samples)
{
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += line.toLatin1() + '\n';
    // The samples start right after this line's newline, so anything added behind it would be
    // taken for sample data.
    bytes += "\x0c\n";
    return bytes + samples;
}

// Big-endian signed 16-bit samples.
QByteArray shorts(const std::vector<int>& values)
{
    QByteArray bytes;
    for (int v : values) {
        // Going through qint16 keeps the two's complement bits: -1000 becomes 0xFC18 and is stored
        // as FC 18.
        const quint16 u = quint16(qint16(v));
        bytes += char(u >> 8);
        bytes += char(u & 0xff);
    }
    return bytes;
}

} // namespace

// The header alone decides. The second row asks for 4 * 3 * 2 samples of 16 bits, 48 bytes, and is
// accepted although only 24 follow; a short file is refused later, by the read. Size and bits are
// required, and a value that cannot be understood refuses the file, except for an odd type.
TEST(VffIO, FileTestAcceptsAndRefusesHeaders)
{
    QTemporaryDir dir;
    struct Row { const char* name; QStringList lines; bool accepted; };
    const Row rows[] = {
        {"full header", {"ncaa", "rank=3;", "type=raster;", "size=4 3 2;", "bits=8;", "format=slice;"}, true},
        {"no ncaa line", {"size=4 3 2;", "bits=16;"}, true},
        {"size without ';'", {"size=4 3 2", "bits=8;"}, false},
        {"zero size", {"size=4 0 2;", "bits=8;"}, false},
        {"no bits", {"size=4 3 2;"}, false},
        {"no size", {"bits=8;"}, false},
        {"reverse order Yes", {"size=4 3 2;", "bits=8;", "reverse_order=Yes;"}, true},
        {"reverse order maybe", {"size=4 3 2;", "bits=8;", "reverse_order=maybe;"}, false},
        {"bad number", {"size=4 3 2;", "bits=8;", "water=lots;"}, false},
        {"strange type still passes", {"size=4 3 2;", "bits=8;", "type=odd;"}, true},
        {"spacing with a zero", {"size=4 3 2;", "bits=8;", "spacing=1 0 1;"}, false},
    };
    int i = 0;
    for (const Row& row : rows) {
        const QString path = writeFile(dir, QString("h%1.vff").arg(i++), vffBytes(row.lines, QByteArray(24, '\0')));
        EXPECT_EQ(VffIO::canRead(path), row.accepted) << row.name;
    }
    EXPECT_FALSE(VffIO::canRead(dir.filePath("missing.vff")));
}

// Constructing VffIO is enough to fill the owner's attributes; no layer is read here.
TEST(VffIO, DescriptionTakesSizesDateOrderAndNotes)
{
    QTemporaryDir dir;
    const QString path = writeFile(
        dir, "d.vff",
        vffBytes({"ncaa", "title=phantom;", "size=4 3 2;", "bits=8;", "date=2009-03-04T05:06:07;",
                  "reverse_order=yes;", "water=1000;", "unknownkey=5;"},
                 QByteArray(24, '\0')));
    ImageFile owner;
    VffIO io(&owner, {path});
    const StackAttributes& a = owner.attributes();
    EXPECT_EQ(a.fileType, VFF);
    EXPECT_EQ(a.fileX, 4);
    EXPECT_EQ(a.fileY, 3);
    EXPECT_EQ(a.fileZ, 2);
    EXPECT_EQ(a.bitDepth, 8);
    EXPECT_EQ(a.channels, 1);
    EXPECT_TRUE(a.reverseOrder);
    EXPECT_EQ(a.timestamp, QDateTime(QDate(2009, 3, 4), QTime(5, 6, 7)));
    // Notes keep the header lines with their newlines, in file order. Lines that went into a field
    // of their own (size, bits, date, order) are left out, and so is a key the reader does not
    // know.
    EXPECT_EQ(a.notes, QStringList({"ncaa\n", "title=phantom;\n", "water=1000;\n"}));
}

// The voxel size is spacing times element size on each axis: 0.5 * 0.2 = 0.1 for x and y, 1.0 *
// 0.2 = 0.2 for z. Spacing that is not given also counts as 1.
TEST(VffIO, VoxelSizeFromSpacingAndElementSize)
{
    QTemporaryDir dir;
    struct Row { QStringList extra; double x, y, z; };
    const Row rows[] = {
        {{"spacing=0.5 0.5 1.0;", "elementsize=0.2;"}, 0.1, 0.1, 0.2},
        // A missing element size counts as 1, so the known spacing stays positive.
        {{"spacing=0.5 0.5 1.0;"}, 0.5, 0.5, 1.0},
        {{"elementsize=0.2;"}, 0.2, 0.2, 0.2},
        {{}, 1.0, 1.0, 1.0},
    };
    int i = 0;
    for (const Row& row : rows) {
        const QString path = writeFile(dir, QString("v%1.vff").arg(i++),
                                       vffBytes(QStringList({"size=4 3 2;", "bits=8;"}) + row.extra, QByteArray(24, '\0')));
        ImageFile owner;
        VffIO io(&owner, {path});
        // The counter has already moved on, so the number printed on failure is one more than the
        // row's index.
        EXPECT_DOUBLE_EQ(owner.attributes().dimX, row.x) << i;
        EXPECT_DOUBLE_EQ(owner.attributes().dimY, row.y) << i;
        EXPECT_DOUBLE_EQ(owner.attributes().dimZ, row.z) << i;
    }
}

TEST(VffIO, Reads8BitLayersWithSteps)
{
    QTemporaryDir dir;
    QByteArray samples;
    // A layer has 12 samples, fewer than the 16 between layers, so no value occurs twice; the
    // largest is 5 * 16 + 11 = 91, which fits in a byte.
    for (int z = 0; z < 6; ++z)
        for (int i = 0; i < 4 * 3; ++i)
            samples += char(z * 16 + i);
    const QString path = writeFile(dir, "s.vff", vffBytes({"size=4 3 6;", "bits=8;", "spacing=1 1 2;"}, samples));
    ImageFile owner;
    VffIO io(&owner, {path});
    struct Row { int first, last, step, z; std::vector<int> layers; };
    // From 1 to 5 in steps of 2 gives (5 - 1 + 1) / 2 = 2 layers, 1 and 3; layer 5 is not read.
    // The last row repeats the one before it on the same reader: dimZ must be 2.0 * 2 = 4.0 again,
    // not 8.0 from multiplying an already stepped value.
    for (const Row& row : {Row{0, 5, 1, 6, {0, 1, 2, 3, 4, 5}}, Row{1, 5, 2, 2, {1, 3}}, Row{0, 5, 2, 3, {0, 2, 4}},
                           Row{0, 5, 2, 3, {0, 2, 4}}}) {
        ASSERT_TRUE(io.readLayers(row.first, row.last, row.step));
        const StackAttributes& a = owner.attributes();
        EXPECT_EQ(a.z, row.z);
        EXPECT_DOUBLE_EQ(a.dimZ, 2.0 * row.step); // the file's spacing times this read's step
        for (int k = 0; k < row.z; ++k) {
            EXPECT_EQ(owner.voxelValue(0, 0, k, 0), row.layers[k] * 16);
            // Voxel (3, 2) is sample 2 * 4 + 3 = 11, the last of its layer.
            EXPECT_EQ(owner.voxelValue(3, 2, k, 0), row.layers[k] * 16 + 11);
        }
    }
}

// Stored samples are signed, the stack's are not, so negative data is moved up until its lowest
// value is 0, which keeps the differences between samples.
TEST(VffIO, SignedShortsAreSwappedAndShiftedToZero)
{
    QTemporaryDir dir;
    const QStringList header{"size=2 2 1;", "bits=16;"};
    {
        // The lowest sample is -1000, so 1000 is added to each: 25 becomes 1025 and 300 becomes
        // 1300.
        const QString path = writeFile(dir, "neg.vff", vffBytes(header, shorts({-1000, 0, 25, 300})));
        ImageFile owner;
        VffIO io(&owner, {path});
        ASSERT_TRUE(io.readAll());
        EXPECT_EQ(owner.voxelValue(0, 0, 0, 0), 0);
        EXPECT_EQ(owner.voxelValue(1, 0, 0, 0), 1000);
        EXPECT_EQ(owner.voxelValue(0, 1, 0, 0), 1025);
        EXPECT_EQ(owner.voxelValue(1, 1, 0, 0), 1300);
    }
    {
        // With 0 as the lowest sample nothing moves. 258 is 0x0102 and would come out as 513 if
        // its bytes were not swapped.
        const QString path = writeFile(dir, "pos.vff", vffBytes(header, shorts({0, 1, 258, 4095})));
        ImageFile owner;
        VffIO io(&owner, {path});
        ASSERT_TRUE(io.readAll());
        EXPECT_EQ(owner.voxelValue(0, 0, 0, 0), 0);
        EXPECT_EQ(owner.voxelValue(1, 0, 0, 0), 1);
        EXPECT_EQ(owner.voxelValue(0, 1, 0, 0), 258);
        EXPECT_EQ(owner.voxelValue(1, 1, 0, 0), 4095);
    }
}

TEST(VffIO, BadFilesFailWithAMessageAndKeepTheStack)
{
    QTemporaryDir dir;
    struct Row { const char* name; QStringList header; QByteArray samples; const char* message; };
    // The second row's file is longer than 24 bytes thanks to its title, but only 10 bytes follow
    // the header, so comparing the size with the whole file would let it pass. The huge row's
    // product, 8e27 samples, overflows even 64 bits. The 12-bit and 32-bit rows hold enough data,
    // so only their depth can refuse them.
    const Row rows[] = {
        {"data shorter than the size", {"size=4 3 2;", "bits=8;"}, QByteArray(23, '\0'), "Invalid offset in file"},
        {"size reaching into the header", {"size=4 3 2;", "bits=8;", "title=padding padding padding;"},
         QByteArray(10, '\0'), "Invalid offset in file"},
        {"huge size", {"size=2000000000 2000000000 2000000000;", "bits=16;"}, QByteArray(8, '\0'), "Invalid offset in file"},
        {"12 bits", {"size=2 2 1;", "bits=12;"}, QByteArray(8, '\0'), "only 8 and 16 bits"},
        {"32 bits", {"size=2 2 1;", "bits=32;"}, QByteArray(16, '\0'), "only 8 and 16 bits"},
    };
    int i = 0;
    for (const Row& row : rows) {
        const QString path = writeFile(dir, QString("b%1.vff").arg(i++), vffBytes(row.header, row.samples));
        // The owner starts with a stack of its own, so a failed read can be seen to leave that
        // buffer in place.
        ImageFile owner(2, 2, 1, 1, 8);
        unsigned char* before = owner.stack();
        VffIO io(&owner, {path});
        EXPECT_FALSE(io.readAll()) << row.name;
        EXPECT_TRUE(hasMessage(owner, row.message)) << row.name;
        EXPECT_EQ(owner.stack(), before) << row.name;
    }
}

// The name ends in .dat, so only the header can lead to the VFF reader.
TEST(VffIO, DetectedByContentNotByName)
{
    QTemporaryDir dir;
    const QString path = writeFile(dir, "volume.dat", vffBytes({"ncaa", "size=2 2 1;", "bits=8;"}, QByteArray(4, '\7')));
    EXPECT_EQ(ImageFile::detectFileType(path), VFF);
    ImageFile stack(QStringList{path});
    ASSERT_TRUE(stack.readAll());
    EXPECT_EQ(stack.attributes().fileType, VFF);
    EXPECT_EQ(stack.voxelValue(1, 1, 0, 0), 7);
}

// Every cut of a valid 16-bit file is either read consistently or refused.
TEST(VffIO, CutCopiesAreReadSafelyOrRefused)
{
    QTemporaryDir dir;
    // 3 * 2 * 4 = 24 samples, all -7, so any complete read gives 0 after the shift.
    const QByteArray good = vffBytes({"ncaa", "size=3 2 4;", "bits=16;", "spacing=1 1 2;"},
                                     shorts(std::vector<int>(24, -7)));
    for (int cut = 0; cut <= good.size(); ++cut) {
        const QString path = writeFile(dir, QString("c%1.vff").arg(cut), good.left(cut));
        ImageFile stack(QStringList{path});
        // Cuts inside the header may leave a file that is no longer taken for VFF; those have
        // nothing more to check.
        if (stack.attributes().fileType != VFF)
            continue;
        if (stack.readAll()) {
            EXPECT_EQ(stack.voxelValue(2, 1, 3, 0), 0) << cut;
        } else {
            EXPECT_FALSE(stack.messages().isEmpty()) << cut;
        }
    }
}

namespace {

// Loads path with the address space limited to what the process holds now
// plus 1 GB; exits 0 when the statistics came out whole.
[[noreturn]] void loadUnderLimit(const QString& path)
{
    // The first number in statm is the process's total size in pages. If it cannot be read, the
    // limit below is 1 GB alone.
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(1) << 30);
    const rlimit r{limit, limit};
    // Soft and hard limit are both lowered, which an ordinary process cannot undo, so this must
    // run in a process that ends afterwards.
    setrlimit(RLIMIT_AS, &r);
    ImageFile s(QStringList{path});
    const bool ok = s.readAll() && s.statisticsList().size() == 1
        && s.statistics(0).sliceHistograms.size() == 20000 && s.statistics(0).histogram.size() == 65536
        && s.statistics(0).sliceHistograms[1].size() == 65536;
    // Every slice holds its one sample; the channel histogram all of them.
    quint64 counted = 0;
    for (quint64 c : s.statistics(0).histogram)
        counted += c;
    std::exit(ok && counted == 20000 ? 0 : 1);
}

} // namespace

// A stack of many one-voxel slices: its statistics take memory in
// proportion to its samples, not a 65536-bin histogram per slice (20000 of
// them would be 10 GB). Loaded in a child process whose address space is
// limited to what it holds now plus 1 GB.
TEST(VffIO, ManyOneVoxelSlicesLoadUnderAMemoryLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
#endif
    QTemporaryDir dir;
    // Even z give -20000 to -2 and odd z 32766 down to 12768. Shifted by 20000 they reach 52766,
    // so the histograms need bins well past 32767.
    std::vector<int> values;
    for (int z = 0; z < 20000; ++z)
        values.push_back(z % 2 ? 32767 - z : z - 20000); // the whole signed range
    const QString path = writeFile(dir, "column.vff", vffBytes({"ncaa", "size=1 1 20000;", "bits=16;"}, shorts(values)));
    // EXPECT_EXIT runs the load in a child process, so the limit does not touch the tests that
    // follow.
    EXPECT_EXIT(loadUnderLimit(path), testing::ExitedWithCode(0), "");
}

// The file test traces the lines it reads, each text once. A binary file
// (ten equal title lines, then a DeltaVision-like header and sample bytes)
// ends the test at its first binary line: nothing of it is traced.
TEST(VffIO, FileTestTracesPrintableTextOnce)
{
    QTemporaryDir dir;
    QByteArray bytes;
    for (int i = 0; i < 10; ++i)
        bytes += QByteArray("toxo 2 channels\n");
    // The length is given because the text contains a zero byte, where a plain C string would end.
    bytes += QByteArray("\x01\x80\x00\x02\xff\xfe binary\n", 14);
    // 37 is odd, so every run of 256 bytes takes each byte value once, newlines and printable
    // characters included.
    for (int i = 0; i < 20000; ++i)
        bytes += char(i * 37 % 256);
    const QString path = writeFile(dir, "titles.dv", bytes);
    // Static, because the handler is a plain function pointer and its lambda cannot capture a
    // local. It is cleared since it outlives one run of the test.
    static QStringList traced;
    traced.clear();
    const QtMessageHandler old = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& m) { traced << m; });
    EXPECT_FALSE(VffIO::canRead(path));
    // Put back before the checks, so that later messages do not end up in the list.
    qInstallMessageHandler(old);
    // The inner quotes belong to the traced message itself. Ten equal lines give one entry.
    EXPECT_EQ(traced, QStringList{QStringLiteral("\"toxo 2 channels\"")}) << qPrintable(traced.join("|"));
    for (const QString& m : traced)
        for (const QChar ch : m)
            EXPECT_TRUE(ch.unicode() >= 0x20 && ch.unicode() < 0x7f) << qPrintable(m);
    EXPECT_EQ(traced.size(), QSet<QString>(traced.begin(), traced.end()).size());
}

// A volume replaced or rewritten on disk after its header was read (a
// session that names it for several time points reads it once for each) is
// not read again through that header.
TEST(VffIO, AVolumeChangedOnDiskIsNotReadAgain)
{
    QTemporaryDir dir;
    const QStringList header{"size=4 3 2;", "bits=8;"};
    const QByteArray bytes = vffBytes(header, QByteArray(4 * 3 * 2, '\1'));
    // Same header and same length as the first version, with only the samples differing, so the
    // file size cannot give the change away.
    const QByteArray replacement = vffBytes(header, QByteArray(4 * 3 * 2, '\2'));
    for (const stackfixtures::DiskChange& change : stackfixtures::diskChanges()) {
        SCOPED_TRACE(change.name);
        const QString path = writeFile(dir, "volume.vff", bytes);
        ImageFile stack(QStringList{path});
        ASSERT_TRUE(stack.readAll()) << stack.messages().join("; ").toStdString();
        ASSERT_TRUE(change.apply(path, replacement));
        // The first read has to succeed before the change, and the second goes through a new
        // object taken from the same stack, as a session with several time points would do.
        std::unique_ptr<ImageFile> later = stack.atTimePoint(0);
        ASSERT_NE(later, nullptr);
        EXPECT_FALSE(later->readAll());
        // A refused read leaves no buffer behind, so old and new samples cannot be mixed.
        EXPECT_EQ(later->stack(), nullptr);
        EXPECT_TRUE(hasMessage(*later, "volume.vff changed on disk after it was opened"))
            << later->messages().join("; ").toStdString();
    }
}
