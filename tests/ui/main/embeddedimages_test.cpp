// The dialog pictures: the collection's records, decoding by exact name,
// the pixels that the names promise, and the factory's store, which decodes
// each picture once.
#include "ui/main/embeddedimages.h"

#include <QColor>
#include <gtest/gtest.h>

TEST(EmbeddedImages, SixtyEightRecordsThenATerminator)
{
    int n = 0;
    // The loop ends on a null data pointer, not on a known count, so a table without its
    // terminator would be read past its end.
    while (embeddedImages[n].data != nullptr) {
        const EmbeddedImage& r = embeddedImages[n];
        EXPECT_EQ(r.depth, 32) << r.name;
        EXPECT_EQ(r.colorCount, 0) << r.name;
        EXPECT_EQ(r.colorTable, nullptr) << r.name;
        // Every record decodes to its own size.
        const QImage image = findEmbeddedImage(QString::fromUtf8(r.name));
        // A name that fails to decode gives a null image of size 0 x 0, which fails here. The
        // lookup goes by name, so two records sharing a name but not a size would also fail for
        // one of them.
        EXPECT_EQ(image.size(), QSize(r.width, r.height)) << r.name;
        ++n;
    }
    EXPECT_EQ(n, 68);
    // Records count from 0, so entry 68 is the one right after the 68 pictures, where the loop
    // above has to stop.
    const EmbeddedImage& end = embeddedImages[68];
    EXPECT_EQ(end.width, 0);
    EXPECT_EQ(end.name, nullptr);
    EXPECT_EQ(end.compressedSize, 0ul);
}

TEST(EmbeddedImages, IntensityIsAGreyRampAndColorAHueStrip)
{
    const QImage ramp = findEmbeddedImage("intensity.png");
    ASSERT_EQ(ramp.size(), QSize(256, 15));
    EXPECT_FALSE(ramp.hasAlphaChannel());
    // The top, middle and bottom of the 15 rows stand for the whole height.
    for (int y : {0, 7, 14})
        for (int x = 0; x < 256; ++x) {
            // The grey level equals the column: x = 128 must be (128, 128, 128).
            const QRgb p = ramp.pixel(x, y);
            // A fatal check stops at the first wrong pixel instead of reporting up to 768 of them.
            ASSERT_TRUE(qRed(p) == x && qGreen(p) == x && qBlue(p) == x) << x << "," << y;
        }

    const QImage strip = findEmbeddedImage("color.png");
    ASSERT_EQ(strip.size(), QSize(15, 256));
    EXPECT_FALSE(strip.hasAlphaChannel());
    EXPECT_EQ(QColor(strip.pixel(7, 0)), QColor(255, 0, 0));
    // Red at the top, then magenta, blue, cyan, green, yellow.
    int last = 360;
    // Row 0 is checked apart because its pure red has hue 0. From row 1 on the hue falls from near
    // 360, so starting the comparison at row 0 would fail the next row.
    for (int y = 1; y < 256; ++y) {
        const QColor c(strip.pixel(0, y));
        EXPECT_EQ(c.saturation(), 255) << y;
        EXPECT_EQ(QColor(strip.pixel(14, y)), c) << y;
        // Equal neighbours are allowed because hue() is a whole number. Full saturation, checked
        // above, rules out greys, whose hue is -1.
        EXPECT_LE(c.hue(), last) << y;
        last = c.hue();
    }
    // 360 degrees over 256 rows is about 1.4 a row, so row 85 has 360 - 119.5 = 240.5, near blue
    // at 240.
    EXPECT_NEAR(QColor(strip.pixel(0, 85)).hue(), 240, 3); // blue a third down
}

TEST(EmbeddedImages, AlphaOnlyWhereTheRecordSaysSo)
{
    const QImage camera = findEmbeddedImage("camera.png");
    EXPECT_EQ(camera.size(), QSize(32, 32));
    // hasAlphaChannel() tells only about the pixel format, so the two pixels below show that the
    // alpha really varies.
    EXPECT_TRUE(camera.hasAlphaChannel());
    EXPECT_EQ(qAlpha(camera.pixel(0, 0)), 0); // a transparent corner
    EXPECT_EQ(qAlpha(camera.pixel(16, 17)), 255);
    EXPECT_FALSE(findEmbeddedImage("secretsquirrel.png").hasAlphaChannel());
    EXPECT_EQ(findEmbeddedImage("secretsquirrel.png").size(), QSize(200, 150));
    EXPECT_TRUE(findEmbeddedImage("fileopen").hasAlphaChannel());
}

TEST(EmbeddedImages, NumberedDrawingsOfOneIconAreEqual)
{
    for (const char* icon : {"filenew", "print", "searchfind"}) {
        const QImage first = findEmbeddedImage(QString::fromLatin1(icon) + "_1");
        // Two null images compare equal, so without this check a set of missing drawings would
        // pass the loop below.
        ASSERT_FALSE(first.isNull()) << icon;
        EXPECT_NE(first, findEmbeddedImage(QString::fromLatin1(icon))) << icon;
        for (int k = 2; k <= 5; ++k)
            EXPECT_EQ(findEmbeddedImage(QString::fromLatin1(icon) + "_" + QString::number(k)), first) << icon;
    }
}

TEST(EmbeddedImages, NamesMatchExactly)
{
    // Each non-empty name misses a real one narrowly or names nothing: wrong case, a trailing
    // blank, no extension, or a number past the last drawing, 5.
    for (const char* name : {"", "FileOpen", "fileopen ", "Camera.png", "camera", "nothing.png", "fileopen_6"})
        EXPECT_TRUE(findEmbeddedImage(QString::fromLatin1(name)).isNull()) << name;
    EXPECT_TRUE(findEmbeddedImage(QString()).isNull());
    // Without one name that is found, a lookup that failed for everything would pass this test.
    EXPECT_FALSE(findEmbeddedImage("fileopen").isNull());
}

TEST(EmbeddedImages, TheFactoryDecodesEachPictureOnce)
{
    EmbeddedImageFactory factory;
    // The counter is not tied to this factory, so the test compares differences from this reading
    // and not absolute values.
    const int before = embeddedImageDecodeCount();
    const QImage* first = factory.data("fileopen");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->size(), QSize(22, 22));
    EXPECT_EQ(embeddedImageDecodeCount(), before + 1);
    // The same pointer, not just an equal picture: the second request is answered from the store.
    EXPECT_EQ(factory.data("fileopen"), first);
    EXPECT_EQ(embeddedImageDecodeCount(), before + 1);
    ASSERT_NE(factory.data("camera.png"), nullptr);
    EXPECT_EQ(embeddedImageDecodeCount(), before + 2);

    // Unknown, empty and wrong-case names store nothing.
    EXPECT_EQ(factory.data("Fileopen"), nullptr);
    EXPECT_EQ(factory.data(""), nullptr);
    EXPECT_EQ(factory.data(QString()), nullptr);
    // Only fileopen and camera.png count; the failed requests leave no null entries behind.
    EXPECT_EQ(factory.storedCount(), 2);
}

TEST(EmbeddedImages, TheProgramsFactoryGivesPixmaps)
{
    ASSERT_NE(embeddedImageFactory(), nullptr);
    const QPixmap camera = embeddedPixmap("camera.png");
    EXPECT_EQ(camera.size(), QSize(32, 32));
    // Read after the first pixmap, so it doesn't matter whether that call had to decode; only the
    // repeat must add nothing.
    const int decoded = embeddedImageDecodeCount();
    EXPECT_EQ(embeddedPixmap("camera.png").size(), QSize(32, 32));
    EXPECT_EQ(embeddedImageDecodeCount(), decoded);
    EXPECT_TRUE(embeddedPixmap("").isNull());
    EXPECT_TRUE(embeddedPixmap("no such picture").isNull());
}

// The stack rows' player buttons: four 16 x 16 pictures of opaque black
// figures on transparent, each different, the first and last mirrored in
// their bars (left for first, right for last).
TEST(EmbeddedImages, PlayerPicturesAreBlackFiguresOnTransparent)
{
    std::vector<QImage> images;
    for (int i = 0; i < 4; ++i) {
        const QImage image = playerImage(i);
        ASSERT_EQ(image.size(), QSize(16, 16)) << i;
        ASSERT_TRUE(image.hasAlphaChannel()) << i;
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 255) {
                    // The mask drops the alpha byte, so opaque black 0xff000000 becomes 0.
                    EXPECT_EQ(p & 0xffffffu, 0u) << i << " at " << x << "," << y;
                    ++opaque;
                } else {
                    // Alpha is either 255 or 0; a smoothed, half-transparent edge would fail.
                    EXPECT_EQ(qAlpha(p), 0) << i << " at " << x << "," << y;
                }
            }
        EXPECT_GT(opaque, 20) << i;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << i; // a transparent border
        images.push_back(image);
    }
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b)
            EXPECT_NE(images[size_t(a)], images[size_t(b)]) << a << " " << b;
    // The bar of "first" stands left of the middle, the bar of "last" right.
    const auto column = [](const QImage& image, int x) {
        int n = 0;
        for (int y = 0; y < 16; ++y)
            n += qAlpha(image.pixel(x, y)) == 255;
        return n;
    };
    // Columns 3 and 12 mirror each other in a width of 16 (15 - 3 = 12), and each bar is ten
    // pixels high.
    EXPECT_EQ(column(images[0], 3), 10);
    EXPECT_EQ(column(images[3], 12), 10);
    EXPECT_TRUE(playerImage(4).isNull());
    EXPECT_TRUE(playerImage(-1).isNull());
}
