// The palette table, its HSV view, its session element and the colour helpers.
// These run without a GL context: with no drawing path the upload is skipped.
#include <gtest/gtest.h>

#include "app/gelkapp.h"
#include "render/palette/palette.h"

#include <QColor>
#include <QDomDocument>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace {

std::vector<PaletteEntry> entriesOf(size_t count, quint16 r = 0, quint16 g = 0, quint16 b = 0,
                                    quint16 a = 0)
{
    return std::vector<PaletteEntry>(count, PaletteEntry(r, g, b, a));
}

} // namespace

TEST(Palette, UnnamedPalettesAreNumberedAndMarkedModified)
{
    // The counter is static and other tests may already have advanced it, so names are compared
    // relative to its present value.
    const int first = Palette::untitledCount;
    Palette a(QString(), 8);
    Palette b(entriesOf(256), 4, QString());
    Palette named(QStringLiteral("Fire"), 8);
    Palette colour(QColor(255, 0, 0), 8); // never named
    EXPECT_EQ(a.name(), QStringLiteral("untitled%1").arg(first));
    EXPECT_EQ(b.name(), QStringLiteral("untitled%1").arg(first + 1));
    EXPECT_EQ(colour.name(), QStringLiteral("untitled%1").arg(first + 2));
    EXPECT_TRUE(a.modified);
    EXPECT_TRUE(b.modified);
    EXPECT_TRUE(colour.modified);
    EXPECT_EQ(named.name(), QStringLiteral("Fire"));
    EXPECT_FALSE(named.modified);
    // Three of the four palettes took a number; the one given a name left the counter alone.
    EXPECT_EQ(Palette::untitledCount, first + 3);
}

TEST(Palette, NewPalettesStartWithNothingSelectedAndDefaultCurves)
{
    Palette p(QStringLiteral("grey"), 8);
    for (bool flag : {p.editRed, p.editGreen, p.editBlue, p.editAlpha, p.editHue, p.editSaturation,
                      p.editValue, p.editHsvAlpha})
        EXPECT_FALSE(flag);
    EXPECT_EQ(p.rgbOffset, 0.0);
    EXPECT_EQ(p.rgbPower, 1.0);
    EXPECT_EQ(p.rgbScale, 1.0);
    EXPECT_EQ(p.hsvOffset, 0.0);
    EXPECT_EQ(p.hsvPower, 1.0);
    EXPECT_EQ(p.hsvScale, 1.0);
    EXPECT_EQ(p.glObject, 0u);
    EXPECT_TRUE(p.directory.isEmpty());
}

TEST(Palette, GreyRampHasAlphaRisingWithValue)
{
    struct Case { int depth; int entries; int divisor; };
    // The divisor is the number of neighbouring entries that share one grey level: 4096 / 256 = 16
    // for a 12-bit table.
    for (const Case& c : {Case{8, 256, 1}, Case{12, 4096, 16}}) {
        SCOPED_TRACE(c.depth);
        Palette p(QStringLiteral("grey"), c.depth);
        ASSERT_EQ(p.size(), c.entries);
        EXPECT_EQ(p.depth, c.depth);
        for (int i : {0, 1, 17, c.entries / 2, c.entries - 1}) {
            // Integer division is intended, as the ramp rises in whole steps: in the 12-bit table
            // entry 17 gives 1 and entry 4095 gives 255.
            const double expected = i / c.divisor;
            EXPECT_EQ(p.red[i], expected) << i;
            EXPECT_EQ(p.green[i], expected) << i;
            EXPECT_EQ(p.blue[i], expected) << i;
            EXPECT_EQ(p.alpha[i], expected) << i;
            EXPECT_EQ(p.hue[i], -1.0) << i; // grey has no hue
            EXPECT_EQ(p.saturation[i], 0.0) << i;
            EXPECT_EQ(p.value[i], expected) << i;
        }
    }
}

// A dim stack's real bit depth (say 4) used to give a 16-entry table whose
// ramps divided by n div 256 = 0. A palette now has at least 256 entries.
TEST(Palette, DepthBelowEightGivesAFullEightBitTable)
{
    for (int depth : {4, 1, 0, -3}) {
        SCOPED_TRACE(depth);
        Palette p(QStringLiteral("dim"), depth);
        EXPECT_EQ(p.depth, 8);
        ASSERT_EQ(p.size(), 256);
        EXPECT_EQ(p.red[255], 255.0);
        // The ramp is applied to the selected channels, so red has to be selected first. With 256
        // entries the divisor is 1, and entry 200 gets 200.
        p.editRed = true;
        p.rampRgba(0.0); // divides by n div 256
        EXPECT_EQ(p.red[200], 200.0);
    }
    Palette colour(QColor(0, 0, 255), 2);
    EXPECT_EQ(colour.size(), 256);
    // Depth is limited at the top as well: 40 becomes 16, which gives 65536 entries.
    Palette huge(QStringLiteral("huge"), 40); // never 2^40 entries
    EXPECT_EQ(huge.depth, 16);
    EXPECT_EQ(huge.size(), 65536);
}

TEST(Palette, ColourRampGoesFromBlackToAlmostTheColour)
{
    // The colour is scaled by i / 256 and rounded to the nearest whole number. As i stops at 255,
    // the last entry stays just short of the full colour.
    Palette p(QColor(255, 0, 0), 8);
    EXPECT_EQ(p.red[0], 0.0);
    EXPECT_EQ(p.red[128], 128.0); // floor(255 * 128 / 256 + 0.5)
    EXPECT_EQ(p.red[255], 254.0); // floor(255 * 255 / 256 + 0.5)
    for (int i : {0, 100, 255}) {
        EXPECT_EQ(p.green[i], 0.0);
        EXPECT_EQ(p.blue[i], 0.0);
        // Alpha follows the index and not the colour, so it reaches 255 although red ends at 254.
        EXPECT_EQ(p.alpha[i], double(i));
    }
    EXPECT_EQ(p.hue[255], 0.0); // red
    EXPECT_EQ(p.hue[0], -1.0);  // black is achromatic

    // A 12-bit colour ramp reaches the same colour at its end as the 8-bit one.
    Palette deep(QColor(0, 200, 0), 12);
    // The index is first reduced to 8 bits, 4095 / 16 = 255, and then scaled: 200 * 255 / 256 +
    // 0.5 is about 199.7, which floors to 199.
    EXPECT_EQ(deep.green[4095], std::floor(200.0 * 255 / 256 + 0.5));
    EXPECT_EQ(deep.alpha[4095], 255.0);
    // Entries 16 to 31 all reduce to step 1 and so share one colour.
    EXPECT_EQ(deep.green[16], deep.green[31]);
}

TEST(Palette, EntryListSetsDepthFromItsLengthAndKeepsValuesUnclamped)
{
    struct Case { size_t count; int depth; };
    // The depth is the smallest that holds the list, but at least 8: 300 entries need 9 bits and
    // get a table of 512, while 16 entries or none get 256.
    for (const Case& c : {Case{256, 8}, Case{4096, 12}, Case{300, 9}, Case{16, 8}, Case{0, 8}}) {
        SCOPED_TRACE(c.count);
        std::vector<PaletteEntry> entries = entriesOf(c.count, 10, 20, 30, 40);
        if (c.count > 0)
            entries[0] = PaletteEntry(300, 0, 0, 1000); // above the nominal range
        Palette p(entries, 4, QStringLiteral("file.map"));
        EXPECT_EQ(p.depth, c.depth);
        ASSERT_EQ(p.size(), 1 << c.depth);
        if (c.count > 0) {
            EXPECT_EQ(p.red[0], 300.0);
            EXPECT_EQ(p.alpha[0], 1000.0);
            EXPECT_EQ(p.hue[0], 0.0);   // synchronised from the clamped colour (255, 0, 0)
            EXPECT_EQ(p.value[0], 255.0);
            // The last listed entry must be stored too, so that the zero filling starts exactly
            // after it: for 300 entries, index 299 has the colour and 300 is black.
            EXPECT_EQ(p.blue[c.count - 1], 30.0);
        }
        if (size_t(p.size()) > c.count) { // the tail past the list is black and clear
            EXPECT_EQ(p.red[c.count], 0.0);
            EXPECT_EQ(p.alpha[p.size() - 1], 0.0);
        }
        EXPECT_FALSE(p.modified);
    }
}

TEST(Palette, CopyIsDeepKeepsFlagsAndDropsHistory)
{
    Palette fire(QStringLiteral("Fire"), 8);
    fire.setDirectory(QStringLiteral("/palettes"));
    fire.editRed = true;
    fire.editValue = true;
    fire.rgbPower = 2.5;
    fire.hsvOffset = 7;
    // These calls give the source an undo step, shifted-out values and the modified flag, so that
    // their absence from the copy means something.
    fire.pushUndo();
    fire.setRgba(3, 100, 0, 0, 0);
    fire.shiftLeftRgb(2);
    ASSERT_TRUE(fire.modified);

    Palette copy(fire);
    EXPECT_EQ(copy.name(), QStringLiteral("Fire copy"));
    EXPECT_EQ(copy.directory, QStringLiteral("/palettes"));
    EXPECT_EQ(copy.depth, 8);
    EXPECT_TRUE(copy.editRed);
    EXPECT_FALSE(copy.editGreen);
    EXPECT_TRUE(copy.editValue);
    EXPECT_EQ(copy.rgbPower, 2.5);
    EXPECT_EQ(copy.hsvOffset, 7.0);
    EXPECT_FALSE(copy.modified);
    EXPECT_TRUE(copy.undoStack[0].empty());
    EXPECT_TRUE(copy.leftOverflow[Palette::Red].empty());
    EXPECT_EQ(copy.red, fire.red);
    EXPECT_EQ(copy.hue, fire.hue);
    // The tables are compared before this write. A copy that shared storage with its source would
    // now change both.
    copy.red[0] = 77;
    EXPECT_NE(fire.red[0], 77.0);
}

TEST(Palette, HsvViewFollowsTheColourAndBack)
{
    Palette p(QStringLiteral("p"), 8);
    struct Case { double r, g, b; double h, s, v; };
    // Hue is stored on a scale of 0 to 255 for the full circle, so 120 degrees is 120 * 255 / 360
    // = 85. The value -1 marks a colour without hue.
    const Case cases[] = {
        {255, 0, 0, 0, 255, 255},
        {0, 255, 0, 85, 255, 255},     // 120 degrees
        {0, 0, 255, 170, 255, 255},    // 240 degrees
        {128, 128, 128, -1, 0, 128},   // achromatic
        {300, -20, 0, 0, 255, 255},    // out of range: clamped before converting
        {12.9, 12.2, 12.7, -1, 0, 12}, // floors first: 12, 12, 12
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r << " " << c.g << " " << c.b);
        p.red[5] = c.r;
        p.green[5] = c.g;
        p.blue[5] = c.b;
        // Writing the colour fields directly does not update the HSV fields; whoever edits an
        // entry must call the sync for that index afterwards.
        p.syncHsvFromRgb(5);
        EXPECT_EQ(p.hue[5], c.h);
        EXPECT_EQ(p.saturation[5], c.s);
        EXPECT_EQ(p.value[5], c.v);
    }
    // Back from HSV: hue -1 is taken as 0, i.e. red for a saturated entry.
    p.hue[6] = -1;
    p.saturation[6] = 255;
    p.value[6] = 200;
    p.alpha[6] = 42;
    p.syncRgbFromHsv(6);
    EXPECT_EQ(p.red[6], 200.0);
    EXPECT_EQ(p.green[6], 0.0);
    EXPECT_EQ(p.blue[6], 0.0);
    EXPECT_EQ(p.alpha[6], 42.0); // alpha is never touched by the sync
    p.hue[6] = 85; // 85 * 360 / 255 = 120 degrees
    p.syncRgbFromHsv(6);
    EXPECT_EQ(p.green[6], 200.0);
    EXPECT_EQ(p.red[6], 0.0);
    // Indices outside the table are ignored.
    p.syncHsvFromRgb(-1);
    // The table has indices 0 to 255, so -1 and 256 are the nearest ones outside it. Without a
    // range check these calls would touch memory beyond the vectors.
    p.syncRgbFromHsv(256);
}

TEST(Palette, QuantisedTableClampsAndTruncates)
{
    Palette p(QStringLiteral("p"), 8);
    p.red[0] = 300;
    p.green[0] = -4;
    p.blue[0] = 12.9;
    // NaN fails every ordinary comparison, so it can slip through a clamp, and converting it to an
    // integer is undefined. It has to come out as 0.
    p.alpha[0] = std::nan("");
    // The caller supplies the buffer: four bytes per entry in the order red, green, blue, alpha,
    // so entry 200 starts at byte 800.
    std::vector<unsigned char> table(4 * 256);
    p.quantise(table.data());
    EXPECT_EQ(table[0], 255);
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[2], 12);
    EXPECT_EQ(table[3], 0);
    EXPECT_EQ(table[4 * 200 + 0], 200);
    EXPECT_EQ(table[4 * 200 + 3], 200);
}

TEST(Palette, SavedStateAndPath)
{
    Palette p(QStringLiteral("Fire.map"), 8);
    // A palette counts as saved when it has a folder and no unsaved edits; losing either condition
    // is enough to make it unsaved.
    EXPECT_FALSE(p.isSaved()); // no folder yet
    p.setDirectory(QStringLiteral("/data/palettes"));
    EXPECT_TRUE(p.isSaved());
    EXPECT_EQ(p.absFilePath(), QStringLiteral("/data/palettes/Fire.map"));
    p.modified = true;
    EXPECT_FALSE(p.isSaved());
}

namespace {

// Writes the element into a session document and parses it back.
QDomElement roundTrip(const Palette& p, const QString& sessionDir)
{
    // Going through text and a second parse means the tests see what a session file would hold,
    // not the nodes still in memory. A missing element comes back null.
    QDomDocument doc(QStringLiteral("GELK"));
    QDomElement root = doc.createElement(QStringLiteral("session"));
    doc.appendChild(root);
    root.appendChild(p.toElement(doc, sessionDir));
    QDomDocument parsed;
    EXPECT_TRUE(parsed.setContent(doc.toString()));
    return parsed.documentElement().firstChildElement(QStringLiteral("palette"));
}

} // namespace

TEST(Palette, SessionElementOfAnUnsavedPaletteHoldsTheTable)
{
    Palette p(QStringLiteral("edited"), 8);
    p.red[0] = 300;
    p.green[0] = -5;
    p.blue[0] = 12.7;
    p.alpha[0] = 255.9;
    const QDomElement e = roundTrip(p, QStringLiteral("/sessions"));
    ASSERT_FALSE(e.isNull());
    EXPECT_EQ(e.attribute(QStringLiteral("depth")), QStringLiteral("8"));
    EXPECT_EQ(e.attribute(QStringLiteral("saved")), QStringLiteral("0"));
    // The text ends with a line break, which would give an empty 257th piece; skipping empty parts
    // leaves one line per entry.
    const QStringList lines = e.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 256);
    // Values are clamped and then truncated, as in the quantised table: 300 becomes 255, -5
    // becomes 0, 12.7 becomes 12 and 255.9 becomes 255.
    EXPECT_EQ(lines[0], QStringLiteral("255 0 12 255"));
    EXPECT_EQ(lines[1], QStringLiteral("1 1 1 1"));
    EXPECT_EQ(lines[255], QStringLiteral("255 255 255 255"));
    EXPECT_TRUE(e.text().endsWith(QLatin1Char('\n')));

    Palette deep(QStringLiteral("deep"), 12);
    const QDomElement d = roundTrip(deep, QStringLiteral("/sessions"));
    EXPECT_EQ(d.attribute(QStringLiteral("depth")), QStringLiteral("12"));
    EXPECT_EQ(d.text().count(QLatin1Char('\n')), 4096);
}

TEST(Palette, SessionElementOfASavedPaletteHoldsItsRelativePath)
{
    Palette p(QStringLiteral("Fire.map"), 8);
    p.setDirectory(QStringLiteral("/data/palettes"));
    struct Case { const char* sessionDir; const char* path; };
    // The path is relative to the session's folder: from /data/sessions it goes up one level and
    // down into palettes, while from the palette's own folder the bare file name remains.
    for (const Case& c : {Case{"/data/sessions", "../palettes/Fire.map"},
                          Case{"/data/palettes", "Fire.map"},
                          Case{"/data", "palettes/Fire.map"}}) {
        const QDomElement e = roundTrip(p, QString::fromLatin1(c.sessionDir));
        EXPECT_EQ(e.attribute(QStringLiteral("saved")), QStringLiteral("1"));
        EXPECT_EQ(e.text(), QString::fromLatin1(c.path));
        // The single child is the text node with the path; the table is not written as well.
        EXPECT_EQ(e.childNodes().count(), 1);
    }
}

TEST(Palette, DebugListingNamesThePathAndEveryEntry)
{
    Palette p(QStringLiteral("grey.map"), 8);
    p.setDirectory(QStringLiteral("/p"));
    // A fraction shows that the listing prints the stored value, neither truncated nor rounded.
    p.red[1] = 2.5;
    std::ostringstream out;
    out << p;
    const std::string text = out.str();
    // Searching backwards from position 0 can match just at the start, so this tests the prefix.
    EXPECT_EQ(text.rfind("palette /p/grey.map\n", 0), 0u);
    EXPECT_NE(text.find("\nr2.5 g1 b1 a1\n"), std::string::npos);
    // One line for the path and one for each of the 256 entries.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 257);
}

TEST(Palette, ColourHelpers)
{
    int h, s, v;
    // Input runs from 0 to 1 and output from 0 to 255, rounded to the nearest: 0.5 * 255 = 127.5
    // gives 128.
    Palette::rgbToHsv(0.5, 0.5, 0.5, h, s, v);
    EXPECT_EQ(h, -1);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(v, 128);
    Palette::rgbToHsv(0.0, 1.0, 0.0, h, s, v);
    EXPECT_EQ(h, 85);
    EXPECT_EQ(s, 255);
    EXPECT_EQ(v, 255);
    // 330 * 255 / 360 = 233.75, which rounds to 234; truncating would give 233.
    Palette::rgbToHsv(1.0, 0.0, 0.5, h, s, v); // 330 degrees
    EXPECT_EQ(h, 234);

    double r, g, b;
    // Here hue is a fraction of the circle, so a third is 120 degrees, green. A third has no exact
    // binary form, hence the tolerance.
    Palette::hsvToRgb(1.0 / 3.0, 1.0, 1.0, r, g, b);
    EXPECT_NEAR(r, 0.0, 1e-12);
    EXPECT_NEAR(g, 1.0, 1e-12);
    EXPECT_NEAR(b, 0.0, 1e-12);
    // Without saturation the hue of 0.7 has no effect, and all three channels equal the value
    // exactly.
    Palette::hsvToRgb(0.7, 0.0, 0.4, r, g, b);
    EXPECT_EQ(r, 0.4);
    EXPECT_EQ(g, 0.4);
    EXPECT_EQ(b, 0.4);

    struct Case { double nm; int r, g, b; };
    // The factor dims the colour towards the ends of the visible range: 0.4 * 255 = 102 for blue
    // at 360, and 0.65 * 255 = 165.75, rounded to 166, for red at 740. At 300 and 800 the result
    // is black.
    const Case cases[] = {
        {300, 0, 0, 0}, {800, 0, 0, 0},
        {360, 91, 0, 102},   // violet, dimmed: factor 0.4
        {550, 146, 255, 0},  // red rising, full green
        {650, 255, 0, 0},
        {740, 166, 0, 0},    // factor falls: 0.65
    };
    for (const Case& c : cases) {
        const QColor colour = Palette::wavelengthToColor(c.nm);
        EXPECT_EQ(colour.red(), c.r) << c.nm;
        EXPECT_EQ(colour.green(), c.g) << c.nm;
        EXPECT_EQ(colour.blue(), c.b) << c.nm;
    }
}
