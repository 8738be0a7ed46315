// The arithmetic of a frame's boxes and overlays: crop outline, nearest
// corner, scale bar length and label, overlay positions and font sizes, and
// where the watermark stands beside the time label.
#include "render/scene/glmatrix.h"
#include "render/view/framedrawing.h"
#include "render/volume/voxelarray.h"

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>
#include <cmath>

using namespace framedrawing;

namespace {

VoxelArray* stackOf(int x, int y, int z, double dimX)
{
    auto* stack = new VoxelArray(x, y, z, false);
    stack->attributes->dimX = dimX;
    const int n[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        int p = 1;
        while (p < n[a])
            p *= 2;
        stack->paddedSize[a] = p;
    }
    return stack;
}

GLMatrix rotation(double degrees, double ax, double ay, double az)
{
    // Column-order rotation about a unit axis.
    const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180), t = 1 - c;
    GLMatrix m;
    m.setIdentity();
    const double r[3][3] = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                            {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                            {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            m.m[col * 4 + row] = float(r[row][col]);
    return m;
}

} // namespace

TEST(FrameDrawing, ScaleBarMeasuresInUnitsOfTheLongestPaddedAxis)
{
    struct Case
    {
        int x, y, z;
        double dimX, scaleX, length, micrometres;
        const char* label;
    };
    const Case cases[] = {
        {256, 256, 10, 0.5, 1, 0.3, 19.2, "19.2 \xb5m"},
        {256, 256, 10, 0.625, 1, 0.3, 24, "24 \xb5m"},
        // x is not the longest axis: the drawing unit is half of 512 voxels.
        {64, 512, 16, 1.0, 1, 0.5, 128, "128 \xb5m"},
        {100, 30, 300, 0.2, 2, 0.25, 6.4, "6.4 \xb5m"},
        {256, 256, 10, 0.5, 1, 0.31, 19.84, "19.8 \xb5m"},
        {256, 256, 10, 0.5, 1, 0.3005, 19.232, "19.2 \xb5m"},
        {256, 256, 10, 1.0, 1, 0.3008, 38.5024, "38.5 \xb5m"},
        {256, 256, 10, 1.0, 1, 0.3125, 40, "40 \xb5m"},
        {256, 256, 10, 1.0, 1, 0.3130, 40.064, "40 \xb5m"}, // within 0.1 of 40
    };
    for (const Case& c : cases) {
        std::unique_ptr<VoxelArray> stack(stackOf(c.x, c.y, c.z, c.dimX));
        stack->scale[0] = c.scaleX;
        const double um = scaleBarMicrometres(*stack, c.length);
        EXPECT_NEAR(um, c.micrometres, 1e-4) << c.x << " " << c.y << " " << c.length;
        EXPECT_EQ(scaleBarLabel(um), QString::fromLatin1(c.label)) << c.micrometres;
    }
}

TEST(FrameDrawing, ScaleBarWithoutVoxelWidthOrScaleIsUnknown)
{
    std::unique_ptr<VoxelArray> stack(stackOf(64, 64, 8, -1));
    EXPECT_LT(scaleBarMicrometres(*stack, 0.3), 0);
    stack->attributes->dimX = 0.5;
    stack->scale[0] = 0;
    EXPECT_LT(scaleBarMicrometres(*stack, 0.3), 0);
}

TEST(FrameDrawing, ScaleBarCorners)
{
    struct Case
    {
        int corner, mode;
        float x, y;
    };
    const Case cases[] = {{1, 0, -0.9f, 0.9f},        {2, 0, 0.9f - 0.3f, 0.9f}, {3, 0, -0.9f, -0.9f},
                          {4, 0, 0.9f - 0.3f, -0.9f}, {7, 0, -0.9f, -0.9f},      {2, 4, 2 * (0.9f - 0.3f), 1.8f}};
    for (const Case& c : cases) {
        float x = 0, y = 0;
        scaleBarOrigin(c.corner, 0.3, c.mode, x, y);
        EXPECT_FLOAT_EQ(x, c.x) << c.corner << " " << c.mode;
        EXPECT_FLOAT_EQ(y, c.y) << c.corner << " " << c.mode;
    }
}

TEST(FrameDrawing, CropOutlineRunsFromTheBoundsOfTheCropBox)
{
    std::unique_ptr<VoxelArray> stack(stackOf(100, 50, 10, 1)); // padded 128, 64, 16
    const int whole[6] = {0, 99, 0, 49, 0, 9};
    std::copy(whole, whole + 6, stack->cropBox);
    CropOutline o = cropOutline(*stack);
    EXPECT_DOUBLE_EQ(o.x0, -100.0 / 128);
    EXPECT_DOUBLE_EQ(o.x1, 100.0 / 128);
    EXPECT_DOUBLE_EQ(o.y1, 50.0 / 128);
    EXPECT_DOUBLE_EQ(o.y0, -50.0 / 128);
    EXPECT_DOUBLE_EQ(o.z1, 10.0 / 128);
    EXPECT_DOUBLE_EQ(o.z0, -10.0 / 128);
    const int part[6] = {10, 59, 5, 24, 2, 3};
    std::copy(part, part + 6, stack->cropBox);
    o = cropOutline(*stack);
    EXPECT_DOUBLE_EQ(o.x0, (20.0 - 100) / 128);
    EXPECT_DOUBLE_EQ(o.x1, (118.0 - 100 + 2) / 128);
    EXPECT_DOUBLE_EQ(o.y1, (50.0 - 10) / 128);
    EXPECT_DOUBLE_EQ(o.y0, (50.0 - 48 - 2) / 128);
    EXPECT_DOUBLE_EQ(o.z1, (10.0 - 4) / 128);
    EXPECT_DOUBLE_EQ(o.z0, (10.0 - 6 - 2) / 128);
}

TEST(FrameDrawing, NearestCornerFollowsTheRotation)
{
    struct Case
    {
        double degrees, ax, ay, az;
        int x, y, z;
    };
    const Case cases[] = {
        {0, 1, 0, 0, -1, 1, 1},    // ties in x and y
        {180, 0, 1, 0, -1, 1, -1}, // back to front; x tie
        {30, 0, 1, 0, -1, 1, 1},   // turned right: the left side comes forward
        {-30, 0, 1, 0, 1, 1, 1},
        {30, 1, 0, 0, -1, 1, 1},   // tipped forward: the top comes closer
        {-30, 1, 0, 0, -1, -1, 1}, // tipped back: the bottom comes closer
    };
    for (const Case& c : cases) {
        const Corner corner = nearestCorner(rotation(c.degrees, c.ax, c.ay, c.az));
        EXPECT_EQ(corner.x, c.x) << c.degrees << " about " << c.ax << c.ay << c.az;
        EXPECT_EQ(corner.y, c.y) << c.degrees << " about " << c.ax << c.ay << c.az;
        EXPECT_EQ(corner.z, c.z) << c.degrees << " about " << c.ax << c.ay << c.az;
    }
}

TEST(FrameDrawing, OverlayPositionsAndSizes)
{
    EXPECT_EQ(overlayFontSize(1.0, 12), 12);
    EXPECT_EQ(overlayFontSize(1.5, 12), 18);
    EXPECT_EQ(overlayFontSize(1.26, 10), 13);
    EXPECT_EQ(overlayFontSize(0.5, 10), 5);
    // The time label keeps 11 pixels a character and 10 to the right edge
    // while the drawn text fits in that; a wider font moves it in to end at
    // the edge, and it never starts closer than 10 to the left edge.
    const struct {
        int width, drawnWidth, expected;
    } labels[] = {
        {400, 60, 400 - (11 * 8 + 10)},  // narrower than the rule: the rule
        {400, 98, 400 - (11 * 8 + 10)},  // ends exactly at the edge
        {400, 105, 400 - 105},           // wider: ends at the edge
        {100, 150, 10},                  // wider than the frame
    };
    for (const auto& l : labels)
        EXPECT_EQ(timeLabelX(l.width, QStringLiteral("00:00:00"), l.drawnWidth), l.expected) << l.drawnWidth;
    EXPECT_EQ(timeLabelX(400, QString(100, QLatin1Char('x')), 50), 10);
    // A watermark that fits stands where seven pixels a character centre
    // it, never closer than 10 to the left edge, 5 pixels above the bottom.
    const QFont mark = overlayFont(1.0, 12, 75);
    EXPECT_EQ(watermarkOrigin(400, 300, QStringLiteral("Gelk"), mark, QRect()), QPoint(200 - 14, 295));
    EXPECT_EQ(watermarkOrigin(401, 300, QStringLiteral("Gelk2"), mark, QRect()), QPoint(200 - 17, 295));
    EXPECT_EQ(watermarkOrigin(100, 80, QString(20, QLatin1Char('i')), overlayFont(0.5, 12, 75), QRect()),
              QPoint(10, 75));
    EXPECT_EQ(frameRateText(0), QStringLiteral("Ludicrous speed GO!"));
    EXPECT_EQ(frameRateText(0.04), QStringLiteral("25.0  fps"));
    EXPECT_EQ(frameRateText(1e-4), QStringLiteral("10000.0fps"));
}

// A long watermark in frames of every shape, with the overlay fonts of
// snapshots and movie frames: it keeps its size where it fits, is made
// smaller where it does not, and stands inside the frame, clear of the time
// label.
TEST(FrameDrawing, WatermarkStaysInsideTheFrameAndClearOfTheTimeLabel)
{
    const QString texts[] = {QStringLiteral("WWW MMM Watermark Lab 2026"), QStringLiteral("Gelk2"),
                             QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM")};
    const QSize frames[] = {{1024, 768}, {320, 240}, {640, 480}, {300, 600}, {2048, 1536}, {120, 90}};
    const double scales[] = {0.625, 1.0, 1.171875, 2.0, 4.0};
    const QString labels[] = {QString(), QStringLiteral("00:00:00"), QStringLiteral("t = 1234.5 s, day 3"),
                              QStringLiteral("Day 3, 14:05:30 after fertilisation, 488 nm and 561 nm, embryo 12")};
    for (const QSize& frame : frames) {
        const int W = frame.width(), H = frame.height();
        for (const double scale : scales) {
            // The time label as it is drawn: made smaller where it would
            // not fit, like the watermark, and then inside the frame.
            for (const QString& label : labels) {
                if (label.isEmpty())
                    continue;
                SCOPED_TRACE(testing::Message() << W << " x " << H << ", scale " << scale << ", time label \""
                                                << label.toStdString() << "\"");
                const QFont full = overlayFont(scale, 16, 75);
                const QFont labelFont = timeLabelFont(scale, label, W);
                if (textWidth(label, full) <= W - 20)
                    EXPECT_EQ(labelFont.pointSize(), full.pointSize());
                const QRect box = textBox(timeLabelX(W, label, textWidth(label, labelFont)), H - 10, label, labelFont);
                EXPECT_GE(box.left(), 10);
                EXPECT_LE(box.right(), W - 1) << "runs off the right edge by " << box.right() - (W - 1);
            }
            for (const QString& text : texts) {
                SCOPED_TRACE(testing::Message() << W << " x " << H << ", scale " << scale << ", \""
                                                << text.toStdString() << "\"");
                const QFont full = overlayFont(scale, 12, 75);
                const QFont markFont = watermarkFont(scale, text, W);
                if (textWidth(text, full) <= W - 20) {
                    EXPECT_EQ(markFont.pointSize(), full.pointSize());
                } else {
                    EXPECT_LT(markFont.pointSize(), full.pointSize());
                    EXPECT_LE(textWidth(text, markFont), W - 20) << "at " << markFont.pointSize() << " points";
                }
                for (const QString& label : labels) {
                    SCOPED_TRACE(testing::Message() << "time label \"" << label.toStdString() << "\"");
                    const QFont labelFont = timeLabelFont(scale, label, W);
                    const QRect labelBox = label.isEmpty()
                                               ? QRect()
                                               : textBox(timeLabelX(W, label, textWidth(label, labelFont)), H - 10,
                                                         label, labelFont);
                    const QPoint at = watermarkOrigin(W, H, text, markFont, labelBox);
                    const QRect box = textBox(at.x(), at.y(), text, markFont);
                    EXPECT_GE(box.left(), 10);
                    EXPECT_LE(box.right(), W - 1) << "runs off the right edge by " << box.right() - (W - 1);
                    EXPECT_LE(box.bottom(), H - 1);
                    // The time label, where the frame has room beside or above it.
                    if (!labelBox.isEmpty() && labelBox.left() >= 0 && labelBox.top() > box.height()) {
                        EXPECT_FALSE(box.intersects(labelBox)) << "over the time label " << labelBox.left() << ".."
                                                               << labelBox.right() << ", watermark " << box.left()
                                                               << ".." << box.right();
                    }
                    // Without a label: at the bottom, 5 pixels up, or just
                    // high enough for what the font draws below the line.
                    if (label.isEmpty()) {
                        EXPECT_EQ(at.y(), std::min(H - 5, H - QFontMetrics(markFont).descent()));
                    }
                }
            }
        }
    }
    // Wider than the frame even at its smallest: it starts at the left edge,
    // where the start of it shows.
    const QFont tiny = overlayFont(1.0, 12, 75);
    const QString wide(60, QLatin1Char('M'));
    EXPECT_EQ(watermarkOrigin(100, 80, wide, tiny, QRect()).x(), 0);
}
