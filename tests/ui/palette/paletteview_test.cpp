// The editor's plain helpers: depth conversions, the view window with its
// zoom and histogram fit, the bottom-axis transform, and bar colours.
#include <gtest/gtest.h>

#include "render/palette/palette.h"
#include "ui/palette/depthscale.h"
#include "ui/palette/palettebarwidget.h"
#include "ui/palette/paletteview.h"

#include <cmath>

TEST(DepthScale, ConvertsBetweenPaletteEntriesAndStackValues)
{
    const DepthScale p8s12(8, 12), p12s8(12, 8), same(8, 8);
    EXPECT_EQ(p8s12.toStack(255), 4080);
    EXPECT_EQ(p8s12.toStack(256), 4096);
    EXPECT_EQ(p8s12.fromStack(4095), 255);
    EXPECT_EQ(p8s12.fromStack(160), 10);
    EXPECT_EQ(p12s8.toStack(4095), 255);
    EXPECT_EQ(p12s8.fromStack(255), 4080);
    EXPECT_EQ(p12s8.fromStack(10), 160);
    EXPECT_EQ(same.toStack(77.5), 77.5);
    EXPECT_EQ(DepthScale().fromStack(3), 3);
}

TEST(PaletteView, ZoomKeepsTheWindowInsideThePalette)
{
    PaletteView v;
    std::vector<unsigned> widths;
    for (int i = 0; i < 5; ++i) {
        v.zoomIn();
        widths.push_back(v.width);
    }
    EXPECT_EQ(widths, (std::vector<unsigned>{128, 64, 32, 16, 16}));
    EXPECT_FALSE(v.canZoomIn());

    v.width = 24;
    v.zoomIn();
    EXPECT_EQ(v.width, 16u);

    v.start = 200;
    v.width = 64;
    v.zoomOut(256);
    EXPECT_EQ(v.width, 128u);
    EXPECT_EQ(v.start, 128u);
    v.zoomOut(256);
    v.zoomOut(256);
    EXPECT_EQ(v.width, 256u);
    EXPECT_EQ(v.start, 0u);
    EXPECT_FALSE(v.canZoomOut(256));

    // A 4096-entry view from 3000 brought to a 256-entry palette.
    v.start = 3000;
    v.width = 512;
    v.fit(256);
    EXPECT_EQ(v.start, 0u);
    EXPECT_EQ(v.width, 256u);
}

TEST(PaletteView, FitsTheWindowToTheHistogram)
{
    QVector<quint64> h(256, 0);
    for (int v = 10; v <= 200; ++v)
        h[v] = 3;
    PaletteView v;
    ASSERT_TRUE(v.fitToHistogram(h, 10, 200, 100, 100, DepthScale(8, 8), 256));
    EXPECT_EQ(v.start, 10u);
    EXPECT_EQ(v.width, 191u);

    // The middle 80 %: walks stop where the shares are reached.
    ASSERT_TRUE(v.fitToHistogram(h, 10, 200, 90, 90, DepthScale(8, 8), 256));
    EXPECT_NEAR(double(v.start), 29, 1);
    EXPECT_NEAR(double(v.last()), 182, 1);
}

TEST(PaletteView, HistogramFitStaysInsideThePaletteAndAtLeastSixteenWide)
{
    // A 12-bit stack whose values sit in 4000..4010, over an 8-bit palette:
    // 11 stack values are less than one entry, and the top runs to the end.
    QVector<quint64> h(4096, 0);
    for (int v = 4000; v <= 4010; ++v)
        h[v] = 1000000000000ull; // sums past 32 bits
    PaletteView v;
    ASSERT_TRUE(v.fitToHistogram(h, 4000, 4010, 100, 100, DepthScale(8, 12), 256));
    EXPECT_EQ(v.width, 16u);
    EXPECT_LE(v.start + v.width, 256u);

    // A channel with no counts, or bounds past the histogram, change nothing.
    const PaletteView before = v;
    EXPECT_FALSE(v.fitToHistogram(QVector<quint64>(256, 0), 0, 255, 100, 100, DepthScale(), 256));
    EXPECT_FALSE(v.fitToHistogram(QVector<quint64>(), 0, 255, 100, 100, DepthScale(), 256));
    EXPECT_EQ(v.start, before.start);
    EXPECT_EQ(v.width, before.width);
    QVector<quint64> shortHistogram(100, 1);
    EXPECT_TRUE(v.fitToHistogram(shortHistogram, 0, 60000, 100, 100, DepthScale(), 256));
    EXPECT_LE(v.start + v.width, 256u);
}

TEST(PaletteView, AxisPositionsAndTheirInverse)
{
    std::vector<double> x;
    PaletteView::axisPositions(x, 256, false, 1.0, 2.0, 0.0);
    ASSERT_EQ(x.size(), 256u);
    EXPECT_EQ(x[128], 64);
    PaletteView::axisPositions(x, 256, false, 1.0, 0.33, 0.0);
    EXPECT_EQ(x[1], std::floor(255 * std::pow(1 / 255.0, 0.33)));
    EXPECT_EQ(x[128], std::floor(255 * std::pow(128 / 255.0, 0.33)));
    PaletteView::axisPositions(x, 256, true, 1.0, 1.0, 10.0);
    EXPECT_EQ(x[128], 138);
    // A negative base under a fractional power sits at 0.
    PaletteView::axisPositions(x, 256, false, 1.0, 0.5, -20.0);
    EXPECT_EQ(x[0], 0);
    EXPECT_EQ(x[19], 0);
    EXPECT_GT(x[21], 0);
    PaletteView::axisPositions(x, 4096, false, 1.0, 1.0, 0.0);
    EXPECT_EQ(x.size(), 4096u);
    EXPECT_EQ(x[4095], 4095);

    EXPECT_EQ(PaletteView::entryAtPosition(64, 256, 1.0, 2.0, 0.0), 127); // floor of 127.75
    EXPECT_EQ(PaletteView::entryAtPosition(138, 256, 1.0, 1.0, 10.0), 128);
    EXPECT_EQ(PaletteView::entryAtPosition(-5, 256, 1.0, 2.0, 0.0), -1);
    EXPECT_EQ(PaletteView::entryAtPosition(-5, 256, 1.0, 1.0, 0.0), -5);
}

TEST(PaletteBarWidget, ColumnColoursBlendNeighbouringEntries)
{
    Palette p(QStringLiteral("bar"), 8);
    for (int i = 0; i < 256; ++i) {
        p.red[size_t(i)] = i;
        p.green[size_t(i)] = 255 - i;
        p.blue[size_t(i)] = i / 2.0;
    }
    // Width 256 over 0..255: column c is entry c.
    EXPECT_EQ(PaletteBarWidget::columnColour(p, 0, 255, 256, 77), QColor(77, 178, 38));
    // Width 256 over 64..127: column 128 lies at 95.62, between 95 and 96.
    const double pos = 64 + 128 * 63.0 / 255;
    const double f = pos - 95;
    const QColor c = PaletteBarWidget::columnColour(p, 64, 127, 256, 128);
    EXPECT_EQ(c.red(), int(std::floor((1 - f) * 95 + f * 96)));
    EXPECT_EQ(PaletteBarWidget::columnColour(p, 64, 127, 256, 0).red(), 64);
    EXPECT_EQ(PaletteBarWidget::columnColour(p, 64, 127, 256, 255).red(), 127);
    // Width 512: only the ends show entries exactly.
    EXPECT_EQ(PaletteBarWidget::columnColour(p, 0, 255, 512, 511).red(), 255);
    EXPECT_EQ(PaletteBarWidget::columnColour(p, 0, 255, 512, 1).red(), 0); // 0.499

    // Values past 0..255 are held within it.
    p.red[3] = 300;
    p.green[3] = -40;
    EXPECT_EQ(PaletteBarWidget::columnColour(p, 0, 255, 256, 3), QColor(255, 0, 1));
}
