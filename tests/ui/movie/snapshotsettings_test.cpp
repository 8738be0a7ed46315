// The snapshot dialog's arithmetic: names, numbering, units, resolution and
// the channel grid; and the composites built from a fake capture.
#include "ui/movie/snapshotcomposer.h"
#include "ui/movie/snapshotsettings.h"

#include <QImage>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

using namespace snapshotsettings;

TEST(SnapShotNaming, ExtensionFollowsTheFormat)
{
    struct Case
    {
        const char* name;
        int format;
        const char* fixed;
        const char* next;
    } cases[] = {
        {"", SnapTiff, ".tif", "0000.tif"},
        {"gelk0000.tif", SnapTiff, "gelk0000.tif", "gelk0001.tif"},
        {"cells.tif", SnapPng, "cells.png", "cells0000.png"},
        {"  cells.raw ", SnapTiff, "cells.tif", "cells0000.tif"},
        {"cells0041.PNG", SnapPng, "cells0041.PNG", "cells0042.png"},
        {"cells.PNG", SnapTiff, "cells.tif", "cells0000.tif"},
        {"shot.Jpg", SnapPng, "shot.png", "shot0000.png"},
        {"shot.jpg", SnapRaw, "shot.raw", "shot0000.raw"},
        {"scan0007.tif", SnapTiff, "scan0007.tif", "scan0008.tif"},
        {"scan9999.tif", SnapTiff, "scan9999.tif", "scan10000.tif"},
        {"scan10000.tif", SnapTiff, "scan10000.tif", "scan10001.tif"},
        {"gelk0003.tif", SnapPrinter, "gelk0003", "gelk0004"},
        {"dir/a0012.TIF", SnapTiff, "dir/a0012.TIF", "dir/a0013.tif"},
        // ".tiff" is a TIFF's own extension too; ".jpeg" is replaced as ".jpg" is.
        {"stack.tiff", SnapTiff, "stack.tiff", "stack0000.tiff"},
        {"stack0009.TIFF", SnapTiff, "stack0009.TIFF", "stack0010.tiff"},
        {"stack.tiff", SnapPng, "stack.png", "stack0000.png"},
        {"stack.TIFF", SnapRaw, "stack.raw", "stack0000.raw"},
        {"shot.jpeg", SnapTiff, "shot.tif", "shot0000.tif"},
        {"shot.JPEG", SnapPng, "shot.png", "shot0000.png"},
    };
    for (const Case& c : cases) {
        const QString fixed = fixFileName(QString::fromLatin1(c.name), c.format);
        EXPECT_EQ(fixed, QString::fromLatin1(c.fixed)) << c.name;
        EXPECT_EQ(nextFileName(fixed, c.format), QString::fromLatin1(c.next)) << c.name;
    }
    // The format a name asks for by its extension, in any letter case; none
    // for names without one a snapshot is written as.
    const struct
    {
        const char* name;
        int format;
    } asked[] = {{"a.png", SnapPng}, {" a.raw ", SnapRaw}, {"dir.png/a.tif", SnapTiff}, {"a.PNG", SnapPng},
                 {"a.Raw", SnapRaw}, {"a.TIF", SnapTiff},  {"a.tiff", SnapTiff},        {"a.TIFF", SnapTiff},
                 {"a.jpg", -1},      {"a.JPG", -1},        {"a.jpeg", -1},              {"a", -1},
                 {"a.png.txt", -1},  {"a.tiffs", -1}};
    for (const auto& a : asked)
        EXPECT_EQ(formatOfName(QString::fromLatin1(a.name)), a.format) << a.name;
    // The numbering ignores letter case; the extension's dot is any character.
    EXPECT_EQ(nextFileName("A0001.TIF", SnapTiff), "A0002.tif");
    EXPECT_EQ(nextFileName("a0001xtif", SnapTiff), "a0002.tif");
    EXPECT_EQ(formatExtension(SnapPrinter), "");
    EXPECT_EQ(formatExtension(7), "");
    bool ok = true;
    EXPECT_EQ(formatFilter(SnapPng, &ok), "PNG (*.png);; All Files (*)");
    EXPECT_EQ(formatFilter(SnapRaw, &ok), "Raw (*.raw);; All Files (*)");
    EXPECT_EQ(formatFilter(SnapTiff, &ok), "Tiff (*.tif);; All Files (*)");
    EXPECT_TRUE(ok);
    formatFilter(SnapPrinter, &ok);
    EXPECT_FALSE(ok);
}

TEST(SnapShotUnits, SizesResolutionAndUnitChanges)
{
    EXPECT_EQ(dotsPerInch(100, 0), 254);
    EXPECT_EQ(dotsPerInch(72, 1), 72);
    EXPECT_EQ(dotsPerInch(1, 0), 2);
    // 512 pixels at 72 per inch shown in inches, held by the spin box as
    // whole hundredths (floor), give 511 pixels back; shown in pixels again, 512.
    const double inches = convertUnit(512, SnapPixels, SnapLengthUnit, 72);
    EXPECT_NEAR(inches, 7.1111, 1e-4);
    const double held = std::floor(inches / 0.01) * 0.01;
    EXPECT_EQ(toPixels(held, SnapLengthUnit, 72), 511);
    EXPECT_EQ(convertUnit(held, SnapLengthUnit, SnapPixels, 72), 512);
    EXPECT_EQ(toPixels(640, SnapPixels, 300), 640);
    EXPECT_DOUBLE_EQ(fromPixels(300, SnapLengthUnit, 100), 3.0);
    EXPECT_DOUBLE_EQ(fromPixels(300, SnapPixels, 100), 300.0);
    EXPECT_EQ(convertUnit(7.5, SnapLengthUnit, SnapLengthUnit, 72), 7.5);
}

TEST(SnapShotGrid, OtherSideAndEntries)
{
    EXPECT_EQ(otherSide(4, 2, 5), 2);
    EXPECT_EQ(otherSide(1, 2, 5), 5);
    EXPECT_EQ(otherSide(9, 3, 5), 1);
    EXPECT_EQ(gridEntries(5), (QStringList{"0", "1", "2", "3", "All", "Off"}));
    EXPECT_EQ(gridEntries(2), (QStringList{"0", "All", "Off"}));
    EXPECT_EQ(initialEntry(3, 5), 3);
    EXPECT_EQ(initialEntry(4, 5), 4);
    EXPECT_EQ(initialEntry(7, 5), 5);
}

namespace {

// Captures a W x H frame whose colour tells what the view showed: red =
// the channels on (bit c), green = the rotation about x + 128, blue = the
// rotation about y + 128; the stereo angle in red instead when set.
class FakeHost : public SnapShotHost
{
public:
    int W = 0, H = 0;
    std::vector<int> states;
    double rotation[3] = {0, 0, 0};
    double stereo = 0;
    std::vector<std::vector<int>> seenStates;
    std::vector<double> seenStereo;
    int dirty = 0;
    bool failing = false;

    bool capture(QImage& frame) override
    {
        if (failing)
            return false;
        frame = QImage(W, H, QImage::Format_RGB32);
        int on = 0;
        for (size_t c = 0; c < states.size(); ++c)
            on |= states[c] == 0 ? 1 << c : 0;
        const int red = stereo != 0 ? int(stereo * 10 + 100) : on;
        frame.fill(qRgb(red, int(rotation[0]) + 128, int(rotation[1]) + 128));
        seenStates.push_back(states);
        seenStereo.push_back(stereo);
        return true;
    }
    std::vector<int> channelStates() override { return states; }
    void setChannelStates(const std::vector<int>& s) override { states = s; }
    void markRenderListDirty() override { ++dirty; }
    void rotate(double x, double y, double z) override
    {
        rotation[0] = x;
        rotation[1] = y;
        rotation[2] = z;
    }
    void setStereoPairAngle(double degrees) override { stereo = degrees; }
};

} // namespace

TEST(SnapShotComposite, GridCellsShowTheirChannels)
{
    FakeHost host;
    host.W = 20;
    host.H = 10;
    host.states = {0, 2}; // channel 1 flashing: its own state comes back
    SnapShotComposer composer;
    // 2 x 2 for two channels: 0, 1, All, Off.
    ASSERT_TRUE(composer.channelSeparate(host, 20, 10, 2, 2, {0, 1, 2, 3}, 2));
    const QImage g = composer.result();
    ASSERT_EQ(g.size(), QSize(40, 20));
    EXPECT_EQ(qRed(g.pixel(5, 5)), 1);   // channel 0 alone
    EXPECT_EQ(qRed(g.pixel(25, 5)), 2);  // channel 1 alone
    EXPECT_EQ(qRed(g.pixel(5, 15)), 3);  // both
    EXPECT_EQ(g.pixel(25, 15), qRgb(0, 0, 0)); // off: black, not captured
    EXPECT_EQ(host.seenStates.size(), 3u);
    EXPECT_EQ(host.states, (std::vector<int>{0, 2}));
    EXPECT_GE(host.dirty, 3);

    // Read against a stack with other channels: a larger entry captures
    // every channel off; a missing cell is off.
    host.seenStates.clear();
    ASSERT_TRUE(composer.channelSeparate(host, 20, 10, 3, 1, {7}, 2));
    ASSERT_EQ(host.seenStates.size(), 1u);
    EXPECT_EQ(host.seenStates[0], (std::vector<int>{1, 1}));
    EXPECT_EQ(composer.result().size(), QSize(60, 10));

    // A capture of another size (from the view) is cut at the edges.
    host.W = 30;
    host.H = 30;
    ASSERT_TRUE(composer.channelSeparate(host, 20, 10, 2, 1, {0, 1}, 2));
    EXPECT_EQ(composer.result().size(), QSize(40, 10));
    EXPECT_EQ(qRed(composer.result().pixel(39, 9)), 2);
}

TEST(SnapShotComposite, OrthographicLayoutAndPlacement)
{
    // Top and Right at 512 x 512 of a 512 x 512 x 64 stack.
    const OrthographicLayout o = SnapShotComposer::orthographicLayout(512, 512, 512, 64, true, false, true, false);
    EXPECT_EQ(o.tW, 74);
    EXPECT_EQ(o.tH, 74);
    EXPECT_EQ(o.oW, 219);
    EXPECT_EQ(o.oH, 219);
    EXPECT_EQ(o.canvas, QSize(591, 591));
    EXPECT_EQ(o.x0, 0);
    EXPECT_EQ(o.y0, 79);
    const QSize g(512, 512);
    EXPECT_EQ(SnapShotComposer::orthographicSource(o, SnapShotComposer::Top, g), QRect(0, 219, 512, 74));
    EXPECT_EQ(SnapShotComposer::orthographicTarget(o, SnapShotComposer::Top, g), QPoint(0, 0));
    EXPECT_EQ(SnapShotComposer::orthographicSource(o, SnapShotComposer::Right, g), QRect(219, 0, 74, 512));
    EXPECT_EQ(SnapShotComposer::orthographicTarget(o, SnapShotComposer::Right, g), QPoint(517, 79));
    EXPECT_EQ(SnapShotComposer::orthographicTarget(o, -1, g), QPoint(0, 79));

    // Thicker than wide: slabs as thick as the output.
    const OrthographicLayout thick = SnapShotComposer::orthographicLayout(100, 80, 50, 60, false, true, false, true);
    EXPECT_EQ(thick.tW, 100);
    EXPECT_EQ(thick.oW, 0);
    EXPECT_EQ(thick.tH, 80);
    EXPECT_EQ(thick.canvas, QSize(205, 165));
    EXPECT_EQ(thick.x0, 105);
    EXPECT_EQ(thick.y0, 0);

    FakeHost host;
    host.W = host.H = 512;
    host.rotation[0] = 30.7;
    SnapShotComposer composer;
    const bool sides[4] = {true, false, true, false};
    const double saved[3] = {30, -12, 0};
    ASSERT_TRUE(composer.orthographic(host, 512, 512, 512, 64, sides, saved));
    const QImage c = composer.result();
    ASSERT_EQ(c.size(), QSize(591, 591));
    EXPECT_EQ(c.pixel(100, 10), qRgb(0, 90 + 128, 128));     // top slab: turned 90 about x
    EXPECT_EQ(c.pixel(550, 300), qRgb(0, 128, -90 + 128));   // right slab: -90 about y
    EXPECT_EQ(c.pixel(256, 300), qRgb(0, 128, 128));         // main view straight on
    EXPECT_EQ(c.pixel(514, 300), qRgb(255, 255, 255));       // the 5-pixel gap stays white
    EXPECT_EQ(c.pixel(530, 20), qRgb(255, 255, 255));        // the corner stays white
    EXPECT_EQ(host.rotation[0], 30);
    EXPECT_EQ(host.rotation[1], -12);

    // No side checked: the straight-on view alone.
    const bool none[4] = {false, false, false, false};
    ASSERT_TRUE(composer.orthographic(host, 64, 32, 512, 64, none, saved));
    EXPECT_EQ(composer.result().size(), QSize(64, 32));
}

TEST(SnapShotComposite, StereoHalvesFollowTheDominantEye)
{
    FakeHost host;
    host.W = 16;
    host.H = 8;
    SnapShotComposer composer;
    ASSERT_TRUE(composer.crossEyeStereo(host, 16, 8, 7, true));
    EXPECT_EQ(host.seenStereo, (std::vector<double>{-3.5, 3.5}));
    EXPECT_EQ(host.stereo, 0.0);
    QImage c = composer.result();
    ASSERT_EQ(c.size(), QSize(32, 8));
    EXPECT_EQ(qRed(c.pixel(3, 3)), 65);   // -3.5 on the left
    EXPECT_EQ(qRed(c.pixel(20, 3)), 135); // +3.5 on the right
    ASSERT_TRUE(composer.crossEyeStereo(host, 16, 8, 7, false));
    c = composer.result();
    EXPECT_EQ(qRed(c.pixel(3, 3)), 135);
    EXPECT_EQ(qRed(c.pixel(20, 3)), 65);
}

TEST(SnapShotComposite, FailuresAreReported)
{
    FakeHost host;
    host.W = host.H = 8;
    host.failing = true;
    SnapShotComposer composer;
    EXPECT_FALSE(composer.crossEyeStereo(host, 8, 8, 7, true));
    EXPECT_FALSE(composer.errorString().isEmpty());
    EXPECT_EQ(host.stereo, 0.0);
    // A composite too large to allocate: refused before any capture.
    host.failing = false;
    EXPECT_FALSE(composer.channelSeparate(host, 100000, 100000, 5, 5, {0, 1}, 2));
    EXPECT_TRUE(composer.errorString().contains("could not be allocated"));
    EXPECT_TRUE(host.seenStates.empty());
    EXPECT_TRUE(composer.result().isNull());
}
