// The palette editor's operations on a palette (no GL context needed).
#include <gtest/gtest.h>

#include "imagefile/channelstatistics.h"
#include "app/gelkapp.h"
#include "render/palette/palette.h"

#include <QColor>

#include <cmath>
#include <initializer_list>

namespace {

std::vector<double> iota(size_t n, double start = 0.0)
{
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = start + double(i);
    return v;
}

// A grey palette with the given groups selected.
struct Selected
{
    bool r = false, g = false, b = false, a = false;
    bool h = false, s = false, v = false, ha = false;
};

void select(Palette& p, const Selected& s)
{
    p.editRed = s.r;
    p.editGreen = s.g;
    p.editBlue = s.b;
    p.editAlpha = s.a;
    p.editHue = s.h;
    p.editSaturation = s.s;
    p.editValue = s.v;
    p.editHsvAlpha = s.ha;
}

// Selects exactly the flags named, e.g. select(p, {&Selected::g, &Selected::a}).
void select(Palette& p, std::initializer_list<bool Selected::*> flags)
{
    Selected s;
    for (bool Selected::*flag : flags)
        s.*flag = true;
    select(p, s);
}

Selected allRgb()
{
    Selected s;
    s.r = s.g = s.b = s.a = true;
    return s;
}

ChannelStatistics statisticsWith(const ChannelStatistics::Histogram& histogram, quint32 mode)
{
    ChannelStatistics statistics(nullptr);
    statistics.histogram = histogram;
    statistics.mode = mode;
    return statistics;
}

} // namespace

TEST(PaletteOps, PointEditsChangeOnlySelectedArraysAndMarkModified)
{
    Palette p(QStringLiteral("grey"), 8);
    select(p, {&Selected::r, &Selected::b});
    p.setRgba(10, 200, 1, 50, 1);
    EXPECT_EQ(p.red[10], 200.0);
    EXPECT_EQ(p.green[10], 10.0);
    EXPECT_EQ(p.blue[10], 50.0);
    EXPECT_EQ(p.alpha[10], 10.0);
    EXPECT_EQ(p.value[10], 200.0); // HSV view follows
    EXPECT_GE(p.hue[10], 0.0);
    EXPECT_TRUE(p.modified);

    Palette q(QStringLiteral("grey"), 8);
    select(q, {&Selected::h, &Selected::s, &Selected::ha});
    q.setHsva(20, 85, 255, 1, 99); // value is not selected: stays 20
    EXPECT_EQ(q.hue[20], 85.0);
    EXPECT_EQ(q.saturation[20], 255.0);
    EXPECT_EQ(q.value[20], 20.0);
    EXPECT_EQ(q.alpha[20], 99.0);
    EXPECT_EQ(q.green[20], 20.0); // pure green at value 20
    EXPECT_EQ(q.red[20], 0.0);
    EXPECT_TRUE(q.modified);

    // Indices outside the table change nothing.
    Palette r(QStringLiteral("grey"), 8);
    select(r, allRgb());
    r.setRgba(256, 1, 1, 1, 1);
    r.setRgba(-1, 1, 1, 1, 1);
    r.incrementRgba(1000);
    r.decrementHsva(-5);
    EXPECT_FALSE(r.modified);
}

TEST(PaletteOps, StepsMoveSelectedArraysByOneWithoutMarkingModified)
{
    Palette p(QStringLiteral("grey"), 8);
    Selected s;
    s.ha = true; // only the HSV group's alpha
    select(p, s);
    p.incrementHsva(40);
    EXPECT_EQ(p.alpha[40], 41.0);
    EXPECT_EQ(p.value[40], 40.0);
    EXPECT_EQ(p.red[40], 40.0);
    s.v = true;
    select(p, s);
    p.incrementHsva(40);
    EXPECT_EQ(p.alpha[40], 42.0);
    EXPECT_EQ(p.value[40], 41.0);
    EXPECT_EQ(p.red[40], 41.0); // synchronised back from HSV
    p.decrementHsva(40);
    EXPECT_EQ(p.value[40], 40.0);

    select(p, {&Selected::g});
    p.incrementRgba(7);
    p.incrementRgba(7);
    p.decrementRgba(8);
    EXPECT_EQ(p.green[7], 9.0);
    EXPECT_EQ(p.green[8], 7.0);
    EXPECT_EQ(p.red[7], 7.0);
    EXPECT_EQ(p.value[7], 9.0);
    EXPECT_FALSE(p.modified);
}

TEST(PaletteOps, RampsUseTheIndexDividedByTableSizeOver256)
{
    Palette p(QStringLiteral("p"), 8);
    select(p, allRgb());
    p.rampRgba(10);
    EXPECT_EQ(p.red[0], -10.0); // kept negative; uploads as 0
    EXPECT_EQ(p.alpha[10], 0.0);
    EXPECT_EQ(p.blue[255], 245.0);
    EXPECT_EQ(p.value[0], 0.0);
    EXPECT_EQ(p.value[255], 245.0);

    Palette deep(QStringLiteral("deep"), 12);
    select(deep, {&Selected::v});
    deep.rampHsva(0);
    EXPECT_EQ(deep.value[4095], 255.0);
    EXPECT_EQ(deep.value[33], 2.0);
    EXPECT_EQ(deep.red[33], 2.0); // grey: value becomes the colour

    Palette c(QStringLiteral("c"), 8);
    select(c, {&Selected::g, &Selected::a});
    c.rampToColor(QColor(10, 255, 10));
    EXPECT_EQ(c.green[255], 254.0);
    EXPECT_EQ(c.red[255], 255.0); // not selected
    EXPECT_EQ(c.alpha[100], 100.0);
}

TEST(PaletteOps, PowerCurves)
{
    Palette p(QStringLiteral("p"), 8);
    select(p, allRgb());
    p.applyPowerCurveRgb(1, 2, 0);
    EXPECT_EQ(p.red[0], 0.0);
    EXPECT_EQ(p.red[127], 63.0);
    EXPECT_EQ(p.green[255], 255.0);
    EXPECT_EQ(p.alpha[200], std::floor(255.0 * std::pow(200.0 / 255.0, 2)));

    p.applyPowerCurveRgb(1, 1, 100);
    for (int i : {0, 50, 99, 100})
        EXPECT_EQ(p.red[i], 0.0) << i;
    EXPECT_EQ(p.red[101], 1.0);

    p.applyPowerCurveRgb(3, 1, 0); // scaled past the top: clamped
    EXPECT_EQ(p.red[255], 255.0);
    EXPECT_EQ(p.red[10], 30.0);

    Palette h(QStringLiteral("h"), 12);
    select(h, {&Selected::v});
    h.applyPowerCurveHsv(1, 0.5, 0);
    EXPECT_EQ(h.value[4095], 255.0);
    EXPECT_EQ(h.value[1023], std::floor(255.0 * std::sqrt(1023.0 / 4095.0)));
    EXPECT_EQ(h.blue[1023], h.value[1023]);
}

TEST(PaletteOps, ShiftLeftAndRightRestoreTheTableFromTheirHistory)
{
    const std::vector<double> ramp = iota(256);
    {
        Palette p(QStringLiteral("p"), 8);
        select(p, allRgb());
        p.shiftLeftRgb(3);
        EXPECT_EQ(p.red[0], 3.0);
        EXPECT_EQ(p.red[252], 255.0);
        for (int i : {253, 254, 255})
            EXPECT_EQ(p.red[i], 255.0);
        EXPECT_EQ(p.leftOverflow[Palette::Red], (std::vector<double>{0, 1, 2}));
        p.shiftRightRgb(3);
        EXPECT_EQ(p.red, ramp);
        EXPECT_EQ(p.alpha, ramp);
        EXPECT_EQ(p.value, ramp);
    }
    {
        Palette p(QStringLiteral("p"), 8);
        select(p, allRgb());
        p.shiftRightRgb(2);
        p.shiftRightRgb(2);
        EXPECT_EQ(p.green[0], 0.0); // no history: the old edge value repeats
        EXPECT_EQ(p.green[4], 0.0);
        EXPECT_EQ(p.green[5], 1.0);
        p.shiftLeftRgb(4);
        EXPECT_EQ(p.green, ramp);
    }
    {
        // History that runs out part way: the rest repeat the deepest value.
        Palette p(QStringLiteral("p"), 8);
        select(p, {&Selected::r});
        p.shiftRightRgb(2);  // right history 255, 254
        p.shiftLeftRgb(5);   // takes 254 then 255, then repeats 255
        EXPECT_EQ(p.red[250], 253.0);
        EXPECT_EQ(p.red[251], 254.0);
        EXPECT_EQ(p.red[252], 255.0);
        EXPECT_EQ(p.red[253], 255.0);
        EXPECT_EQ(p.red[255], 255.0);
        EXPECT_EQ(p.green, ramp); // not selected
    }
}

TEST(PaletteOps, ShiftCountsBeyondTheTableVacateEveryEntry)
{
    Palette p(QStringLiteral("p"), 8);
    select(p, {&Selected::b});
    p.shiftLeftRgb(1000);
    for (int i : {0, 128, 255})
        EXPECT_EQ(p.blue[i], 255.0);
    EXPECT_EQ(p.leftOverflow[Palette::Blue].size(), 256u);
    p.shiftRightRgb(100000);
    EXPECT_EQ(p.blue, iota(256));
    p.shiftLeftRgb(0);
    p.shiftLeftRgb(-4);
    EXPECT_EQ(p.blue, iota(256));
}

TEST(PaletteOps, HsvShiftsMoveTheHsvArraysAndSyncTheColour)
{
    Palette p(QStringLiteral("p"), 8);
    select(p, {&Selected::v});
    p.shiftLeftHsv(10);
    EXPECT_EQ(p.value[0], 10.0);
    EXPECT_EQ(p.red[0], 10.0);
    EXPECT_EQ(p.alpha[0], 0.0);
    p.shiftRightHsv(10);
    EXPECT_EQ(p.red, iota(256));
    EXPECT_TRUE(p.leftOverflow[Palette::Value].empty());
}

TEST(PaletteOps, ShiftUpAndDownMoveTheHistoryOfTheWholeGroup)
{
    Palette p(QStringLiteral("p"), 8);
    select(p, allRgb());
    p.shiftLeftRgb(2); // red, green, blue, alpha histories hold 0, 1
    select(p, {&Selected::g});
    p.shiftUpRgb(10);
    EXPECT_EQ(p.green[0], 12.0);
    EXPECT_EQ(p.green[255], 265.0); // kept past 255
    EXPECT_EQ(p.red[0], 2.0);
    for (Palette::Component c : {Palette::Red, Palette::Green, Palette::Blue, Palette::Alpha})
        EXPECT_EQ(p.leftOverflow[c], (std::vector<double>{10, 11})) << c;
    p.shiftDownRgb(20);
    EXPECT_EQ(p.green[0], -8.0);
    EXPECT_EQ(p.leftOverflow[Palette::Red], (std::vector<double>{-10, -9}));

    Palette h(QStringLiteral("h"), 8);
    select(h, {&Selected::s});
    h.shiftUpHsv(5);
    EXPECT_EQ(h.saturation[100], 5.0);
    EXPECT_EQ(h.red[100], 100.0); // value 100, saturation 5, hue 0: a faint red
    EXPECT_LT(h.blue[100], 100.0);
    EXPECT_EQ(h.green[100], h.blue[100]);
}

TEST(PaletteOps, EqualizeFollowsTheCumulativeHistogram)
{
    ChannelStatistics::Histogram histogram(256, 0);
    histogram[10] = 50; // mode
    histogram[20] = 10;
    histogram[30] = 30;
    histogram[40] = 20;
    const ChannelStatistics statistics = statisticsWith(histogram, 10);

    struct Case { int kind; int start; double at30; };
    // kind 2 starts at 2 x mode = 20: total 60; kind 0 at mode + 1 = 11: total 60;
    // kind 1 at 0: total 110.
    for (const Case& c : {Case{2, 20, std::floor(255.0 * 40 / 60)},
                          Case{0, 11, std::floor(255.0 * 40 / 60)},
                          Case{1, 0, std::floor(255.0 * 90 / 110)}}) {
        SCOPED_TRACE(c.kind);
        Palette p(QStringLiteral("p"), 8);
        select(p, allRgb());
        p.equalize(c.kind, statistics);
        for (int i = 0; i < c.start; ++i)
            ASSERT_EQ(p.red[i], 0.0) << i;
        EXPECT_EQ(p.green[30], c.at30);
        EXPECT_EQ(p.alpha[39], c.at30);
        EXPECT_EQ(p.blue[40], 255.0); // the last bin with a count
        EXPECT_EQ(p.blue[255], 255.0);
        EXPECT_EQ(p.value[40], 255.0);
    }
}

// Histograms have maxValue + 1 bins, often fewer than the table has entries;
// counts reach past 32 bits on large stacks; a range without counts has a
// total of 0. None of these may read past the histogram, overflow or divide by 0.
TEST(PaletteOps, EqualizeStaysInsideTheHistogramAndIsExactForLargeCounts)
{
    {
        ChannelStatistics::Histogram histogram(100, 0); // maxValue 99
        histogram[50] = 1;
        histogram[99] = 1;
        Palette p(QStringLiteral("p"), 8);
        select(p, allRgb());
        p.equalize(1, statisticsWith(histogram, 50));
        EXPECT_EQ(p.red[49], 0.0);
        EXPECT_EQ(p.red[50], 127.0);
        EXPECT_EQ(p.red[98], 127.0);
        EXPECT_EQ(p.red[99], 255.0);
        EXPECT_EQ(p.red[255], 255.0); // past the last bin: the top of the ramp
    }
    {
        ChannelStatistics::Histogram histogram(256, 0);
        histogram[0] = 3000000000ull; // each bin alone overflows a 32-bit int
        histogram[1] = 3000000000ull;
        histogram[2] = 6000000000ull;
        Palette p(QStringLiteral("p"), 8);
        select(p, allRgb());
        p.equalize(1, statisticsWith(histogram, 2));
        EXPECT_EQ(p.red[0], 63.0);
        EXPECT_EQ(p.red[1], 127.0);
        EXPECT_EQ(p.red[2], 255.0);
    }
    {
        ChannelStatistics::Histogram histogram(256, 0);
        histogram[5] = 100; // mode 5, nothing from bin 10 on
        Palette p(QStringLiteral("p"), 8);
        select(p, allRgb());
        const std::vector<double> before = p.red;
        p.equalize(2, statisticsWith(histogram, 5));
        EXPECT_EQ(p.red, before);
        p.equalize(0, statisticsWith(ChannelStatistics::Histogram(), 0)); // no bins at all
        EXPECT_EQ(p.red, before);
        p.equalize(7, statisticsWith(histogram, 5)); // no such kind
        EXPECT_EQ(p.red, before);
    }
    {
        // Counts only past the table (a 16-bit histogram, an 8-bit palette):
        // nothing to equalise, the table stays.
        ChannelStatistics::Histogram histogram(65536, 0);
        histogram[60000] = 5;
        Palette p(QStringLiteral("p"), 8);
        select(p, allRgb());
        p.equalize(2, statisticsWith(histogram, 30000));
        EXPECT_EQ(p.red, iota(256));
    }
}

TEST(PaletteOps, EqualizeOnATwelveBitTableUsesItsBins)
{
    ChannelStatistics::Histogram histogram(4096, 0);
    histogram[1000] = 1;
    histogram[3000] = 3;
    Palette p(QStringLiteral("p"), 12);
    select(p, {&Selected::r});
    p.equalize(1, statisticsWith(histogram, 3000));
    EXPECT_EQ(p.red[999], 0.0);
    EXPECT_EQ(p.red[1000], 63.0);
    EXPECT_EQ(p.red[3000], 255.0);
    EXPECT_EQ(p.green[3000], double(3000 / 16)); // not selected
}

TEST(PaletteOps, UndoAndRedoRestoreColoursAndRecomputeHsv)
{
    Palette p(QStringLiteral("p"), 8);
    const std::vector<double> ramp = iota(256);
    p.undo(); // empty history: nothing
    p.redo();
    EXPECT_EQ(p.red, ramp);

    select(p, allRgb());
    p.pushUndo();
    p.setRgba(5, 255, 0, 0, 9);
    const std::vector<double> edited = p.red;
    p.undo();
    EXPECT_EQ(p.red, ramp);
    EXPECT_EQ(p.alpha[5], 5.0);
    EXPECT_EQ(p.hue[5], -1.0); // recomputed: grey again
    p.redo();
    EXPECT_EQ(p.red, edited);
    EXPECT_EQ(p.alpha[5], 9.0);
    EXPECT_EQ(p.hue[5], 0.0);
    p.redo(); // nothing more to redo
    EXPECT_EQ(p.red, edited);

    // A new state pushed after an undo drops what could be redone.
    p.undo();
    p.pushUndo();
    EXPECT_TRUE(p.redoStack[0].empty());
    p.undo();
    EXPECT_EQ(p.red, ramp);
}

TEST(PaletteOps, IsGrayComparesAllFourComponents)
{
    Palette p(QStringLiteral("p"), 8);
    EXPECT_TRUE(p.isGray());
    p.alpha[3] = 0;
    EXPECT_FALSE(p.isGray());
    Palette c(QColor(255, 0, 0), 8);
    EXPECT_FALSE(c.isGray());
}
