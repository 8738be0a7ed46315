// Still-image output of a captured frame: PNG with its resolution, TIFF of
// one slice (grey or RGB) read back by tifffile and tiffinfo, packed RGB
// bytes, the printed square, and what happens to files when a write fails.
#include "app/stillimagewriter.h"
#include "tests/imagefile/tifftools.h"
#include "tests/support/filesizelimit.h"

#include <QFile>
#include <QFileDevice>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>

namespace {

// A 32-bit frame whose pixel (x, y) is (x, y, x + y) & 0xff, or grey x + y.
QImage frame(int w, int h, bool grey)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The mask wraps the values at 256, so a frame larger than that still has defined
            // samples: in a 640 x 480 frame pixel (639, 479) is (127, 223, 94), the last from 1118
            // - 4 * 256.
            const int v = (x + y) & 0xff;
            image.setPixel(x, y, grey ? qRgb(v, v, v) : qRgb(x & 0xff, y & 0xff, v));
        }
    return image;
}

class StillImageWriterTest : public ::testing::Test
{
protected:
    // A failed assertion here keeps the test's body from running, so nothing is written to an
    // invalid folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    // Each test gets a fixture of its own and with it an empty folder, which is why tests may
    // count the files in it.
    QTemporaryDir dir;
    StillImageWriter writer;
};

} // namespace

TEST_F(StillImageWriterTest, PngKeepsPixelsAndRecordsResolution)
{
    struct Case
    {
        // The density is dpi / 0.0254 rounded to the nearest integer: 72 gives 2834.6 and so 2835,
        // which cutting off would miss, and 1 gives 39.37 and so 39, which rounding up would miss.
        int dpi, dotsPerMetre;
    } cases[] = {{72, 2835}, {300, 11811}, {254, 10000}, {1, 39}};
    const QImage image = frame(33, 17, false);
    for (const Case& c : cases) {
        EXPECT_EQ(StillImageWriter::dotsPerMetre(c.dpi), c.dotsPerMetre) << c.dpi;
        const QString name = path("shot.png");
        ASSERT_TRUE(writer.writePng(image, name, c.dpi)) << qPrintable(writer.errorString());
        QImageReader reader(name);
        EXPECT_EQ(QString::fromLatin1(reader.format()), "png");
        const QImage back = reader.read();
        EXPECT_EQ(back.dotsPerMeterX(), c.dotsPerMetre);
        EXPECT_EQ(back.dotsPerMeterY(), c.dotsPerMetre);
        ASSERT_EQ(back.size(), image.size());
        // QImage equality also compares the format, and the PNG reader may choose another one than
        // the frame's, so the picture is converted before the comparison.
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB32), image);
    }
}

TEST_F(StillImageWriterTest, RawIsPackedRgbTopRowFirst)
{
    const QImage image = frame(640, 480, false);
    const QString name = path("shot.raw");
    ASSERT_TRUE(writer.writeRaw(image, name));
    const QByteArray bytes = tifftools::readBytes(name);
    // 640 * 480 * 3 bytes: no header and no padding at the end of a row.
    ASSERT_EQ(bytes.size(), 921600);
    // (x, y) = (0, 0), (5, 0), (3, 2), (639, 479)
    const int points[][2] = {{0, 0}, {5, 0}, {3, 2}, {639, 479}};
    for (const auto& p : points) {
        // Three bytes a pixel, row by row: (3, 2) starts at 3 * (2 * 640 + 3) = 3849, and (639,
        // 479) at 921597, the last three bytes of the file.
        const int at = 3 * (p[1] * 640 + p[0]);
        const QRgb want = image.pixel(p[0], p[1]);
        // QByteArray holds plain char, which is signed on many platforms: without the cast the
        // green 223 of the last point would read as -33.
        EXPECT_EQ(quint8(bytes[at]), qRed(want));
        EXPECT_EQ(quint8(bytes[at + 1]), qGreen(want));
        EXPECT_EQ(quint8(bytes[at + 2]), qBlue(want));
    }
}

TEST_F(StillImageWriterTest, TiffIsGreyOnlyForGreyFramesWithoutBox)
{
    if (!tifftools::havePythonTiff())
        GTEST_SKIP() << "python tifffile not present";
    struct Case
    {
        // The first two rows differ in the box alone, so they show that the box by itself turns a
        // grey frame into three samples a pixel. Shapes are given rows first: a frame 30 wide and
        // 20 high is (20, 30).
        bool grey, box;
        const char* shape;
    } cases[] = {{true, false, "(20, 30) uint8"}, {true, true, "(20, 30, 3) uint8"}, {false, false, "(20, 30, 3) uint8"}};
    for (const Case& c : cases) {
        const QImage image = frame(30, 20, c.grey);
        const QString name = path("shot.tif");
        ASSERT_TRUE(writer.writeTiff(image, name, 72, c.box)) << qPrintable(writer.errorString());
        tifftools::expectTiffinfoClean(name);
        // Shape, and the pixels as (row, column[, rgb]); the resolution as dots per inch.
        const QString out = tifftools::python(
            QStringLiteral("t = tifffile.TiffFile(sys.argv[1]); p = t.pages[0]; a = p.asarray()\n"
                           "x = p.tags['XResolution'].value; u = p.tags['ResolutionUnit'].value\n"
                           "print(a.shape, a.dtype, a[7, 11].tolist(), round(x[0] / x[1], 3), int(u))\n"),
            {name});
        // The array is indexed row first, so a[7, 11] in the script is pixel (11, 7) here.
        const QRgb px = image.pixel(11, 7);
        // Must match Python's print of the value: 18 for the grey slice, [18, 18, 18] for the grey
        // frame with the box and [11, 7, 18] for the coloured one.
        const QString pixel = c.grey && !c.box ? QString::number(qBlue(px))
                                               : QStringLiteral("[%1, %2, %3]").arg(qRed(px)).arg(qGreen(px)).arg(qBlue(px));
        EXPECT_TRUE(out.startsWith(QString::fromLatin1(c.shape) + " " + pixel)) << qPrintable(out);
        // 72 dpi: a voxel of 352.777... micrometres, recorded as 72 per inch
        // or 28.346 per centimetre.
        EXPECT_TRUE(out.endsWith("72.0 2") || out.endsWith("28.346 3")) << qPrintable(out);
    }
}

TEST_F(StillImageWriterTest, FailedWritesLeaveTheOldFileAndNameIt)
{
    const QString name = path("keep.tif");
    ASSERT_TRUE(tifftools::writeBytes(name, "old contents"));
    // Nothing captured: nothing written in any format.
    EXPECT_FALSE(writer.writeTiff(QImage(), name, 72, false));
    EXPECT_TRUE(writer.errorString().contains(name)) << qPrintable(writer.errorString());
    EXPECT_FALSE(writer.writePng(QImage(), name, 72));
    EXPECT_FALSE(writer.writeRaw(QImage(), name));
    // All three formats were aimed at this one name, so a single look at its contents covers them.
    EXPECT_EQ(tifftools::readBytes(name), QByteArray("old contents"));

    // A folder that cannot be written (a file stands where the folder
    // should be, which holds for every user): each format fails, names the
    // file and leaves nothing behind.
    const QString blocked = path("blocked");
    ASSERT_TRUE(tifftools::writeBytes(blocked, "a file, not a folder"));
    const QImage image = frame(8, 8, false);
    const QString target = blocked + "/shot";
    EXPECT_FALSE(writer.writePng(image, target + ".png", 72));
    EXPECT_TRUE(writer.errorString().contains(target + ".png"));
    EXPECT_FALSE(writer.writeRaw(image, target + ".raw"));
    EXPECT_TRUE(writer.errorString().contains(target + ".raw"));
    EXPECT_FALSE(writer.writeTiff(image, target + ".tif", 72, false));
    EXPECT_TRUE(writer.errorString().contains(target + ".tif"));
    EXPECT_EQ(tifftools::readBytes(blocked), QByteArray("a file, not a folder"));
    // The two are keep.tif and blocked. Hidden files are listed as well, so that a temporary file
    // with a leading dot would be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
}

// A write the system refuses half-way (a full disk, a size limit), early or
// at the very last byte: each format fails with the system's reason for the
// file the user named (not a temporary one), keeps an old file as it was
// and leaves nothing else behind.
TEST_F(StillImageWriterTest, RefusedWritesKeepTheOldFileAndSayWhy)
{
    const QImage image = frame(30, 20, false);
    struct Case
    {
        const char* name;
        // The lambdas below hold the frame and the fixture's writer by reference, so they are only
        // good inside this test.
        std::function<bool(const QString&)> write;
    };
    const Case cases[] = {
        {"shot.png", [&](const QString& n) { return writer.writePng(image, n, 72); }},
        {"shot.raw", [&](const QString& n) { return writer.writeRaw(image, n); }},
        {"shot.tif", [&](const QString& n) { return writer.writeTiff(image, n, 72, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = path(c.name);
        ASSERT_TRUE(c.write(name)) << qPrintable(writer.errorString());
        // The size of a complete write sets the second limit below: with size - 1 everything fits
        // but the last byte. The raw file, for one, has 30 * 20 * 3 = 1800 bytes and is stopped at
        // 1799.
        const qint64 size = QFileInfo(name).size();
        ASSERT_GT(size, 100);
        for (const bool oldFile : {true, false}) {
            for (const qint64 room : {qint64(40), size - 1}) {
                SCOPED_TRACE(QString("room %1, old file %2").arg(room).arg(oldFile).toStdString());
                // Removes what the complete write or the previous round left, so each round starts
                // with the old file or with none.
                QFile::remove(name);
                if (oldFile) {
                    ASSERT_TRUE(tifftools::writeBytes(name, "old contents"));
                }
                bool ok = true;
                {
                    // The scope keeps the limit to this one write. The checks and the preparation
                    // of the next round, which writes files too, come after it has ended.
                    testsupport::FileSizeLimit limit{rlim_t(room)};
                    ok = c.write(name);
                }
                EXPECT_FALSE(ok);
                // The whole message is compared, so the name of a temporary file in it would fail
                // the test. "File too large" is the system's text for EFBIG.
                EXPECT_EQ(writer.errorString(), "Cannot write " + name + ": File too large");
                const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
                if (oldFile) {
                    EXPECT_EQ(tifftools::readBytes(name), QByteArray("old contents"));
                    EXPECT_EQ(left, QStringList{c.name});
                } else {
                    EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join(", "));
                }
            }
        }
        // The listings above expect no file but the case's own, so the next format has to start in
        // an empty folder even if an expectation failed here.
        QFile::remove(name);
    }
}

TEST_F(StillImageWriterTest, ExistingFilesAreReplacedWithoutLeftovers)
{
    const QImage image = frame(12, 9, false);
    for (const char* n : {"a.png", "a.raw", "a.tif"}) {
        const QString name = path(n);
        // Far longer than what replaces it (the raw file has 324 bytes), so writing over the start
        // without cutting the rest would show in the sizes below.
        ASSERT_TRUE(tifftools::writeBytes(name, QByteArray(100000, 'x')));
    }
    ASSERT_TRUE(writer.writePng(image, path("a.png"), 72));
    ASSERT_TRUE(writer.writeRaw(image, path("a.raw")));
    ASSERT_TRUE(writer.writeTiff(image, path("a.tif"), 72, false));
    EXPECT_EQ(QImage(path("a.png")).convertToFormat(QImage::Format_RGB32), image);
    EXPECT_EQ(QFileInfo(path("a.raw")).size(), 12 * 9 * 3);
    // The byte order mark of a little-endian TIFF; the old contents began with "xx".
    EXPECT_EQ(tifftools::readBytes(path("a.tif")).left(2), QByteArray("II"));
    EXPECT_LT(QFileInfo(path("a.tif")).size(), 100000);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

// Every snapshot file gets the mode a new file gets under the umask.
TEST_F(StillImageWriterTest, FilesTakeTheModeOfNewFiles)
{
    const QImage image = frame(8, 6, false);
    // umask returns the previous mask as it sets the new one; it is kept to be put back at the
    // end.
    const mode_t saved = ::umask(022);
    // The modes to expect are 0666 without the mask's bits: 0644, 0640 and 0664.
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(002)}) {
        SCOPED_TRACE(testing::Message() << "umask 0" << std::oct << mask);
        ::umask(mask);
        // The files of the previous mask go first, so that each mode comes from a file newly made
        // under this mask and not from one that was replaced.
        for (const char* n : {"m.png", "m.raw", "m.tif"})
            QFile::remove(path(n));
        ASSERT_TRUE(writer.writePng(image, path("m.png"), 72));
        ASSERT_TRUE(writer.writeRaw(image, path("m.raw")));
        ASSERT_TRUE(writer.writeTiff(image, path("m.tif"), 72, false));
        for (const char* n : {"m.png", "m.raw", "m.tif"}) {
            struct stat st = {};
            ASSERT_EQ(::stat(QFile::encodeName(path(n)).constData(), &st), 0) << n;
            // st_mode also holds the file type, which 0777 masks out.
            EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << n << " has mode 0" << std::oct << (st.st_mode & 0777);
        }
    }
    ::umask(saved);
}

TEST_F(StillImageWriterTest, PrintedSquareIsCentredAlongTheLongerSide)
{
    struct Case
    {
        // The side is the shorter length and the offset half the difference, rounded down: 201 x
        // 100 gives (201 - 100) / 2 = 50, leaving 50 columns on the left and 51 on the right.
        int w, h;
        QRect square;
    } cases[] = {{300, 200, QRect(50, 0, 200, 200)},
                 {200, 300, QRect(0, 50, 200, 200)},
                 {250, 250, QRect(0, 0, 250, 250)},
                 {201, 100, QRect(50, 0, 100, 100)}};
    // Twice as wide as high, so an image that kept its proportions would leave part of the square
    // white; one colour throughout, so scaling cannot change the expected pixels.
    QImage red(4, 2, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    for (const Case& c : cases) {
        EXPECT_EQ(StillImageWriter::printTarget(c.w, c.h), c.square) << c.w << "x" << c.h;
        // Painted on a page: red exactly in the square (the image is stretched).
        QImage page(c.w, c.h, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        ASSERT_TRUE(writer.paint(red, painter, c.w, c.h));
        painter.end();
        const QRect s = c.square;
        EXPECT_EQ(page.pixel(s.left(), s.top()), qRgb(255, 0, 0));
        // QRect's right() and bottom() are the last column and row inside: 249 and 199 for the
        // square at (50, 0) of side 200.
        EXPECT_EQ(page.pixel(s.right(), s.bottom()), qRgb(255, 0, 0));
        // A square that touches the page's edge has no pixel outside it on that side to look at.
        if (s.left() > 0)
            EXPECT_EQ(page.pixel(s.left() - 1, s.center().y()), qRgb(255, 255, 255));
        if (s.top() > 0)
            EXPECT_EQ(page.pixel(s.center().x(), s.top() - 1), qRgb(255, 255, 255));
    }
    QImage page(10, 10, QImage::Format_RGB32);
    QPainter painter(&page);
    EXPECT_FALSE(writer.paint(QImage(), painter, 10, 10));
}
