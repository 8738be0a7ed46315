// Kalvern's palettes and the three palette-file formats it reads.
#include "bench/kalvernpalette.h"
#include "bench/kalvernpalettefile.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// Returns only the path; `f` is closed and flushed by its destructor, so the data is on disk
// before a caller loads it. `EXPECT_TRUE` is used because gtest's `ASSERT_` macros need a void
// function. Reusing a name replaces the earlier contents, as WriteOnly truncates.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return path;
}

// Builds integer palette text: one comment line, then `lines` rows of four numbers. Values wrap at
// 256, so a 257th row is 0 0 0 again. The default of -1 matches no row, so no row gets the extra
// blank.
QByteArray greyMap(int lines, int trailingBlankAt = -1)
{
    QByteArray text = "# a grey map\n";
    for (int i = 0; i < lines; ++i) {
        // Single blank, double blank and tab are mixed on purpose, so a successful load shows that
        // each works as a separator.
        text += QByteArray::number(i % 256) + ' ' + QByteArray::number(i % 256) + "  " +
                QByteArray::number(i % 256) + "\t255";
        if (i == trailingBlankAt)
            text += ' ';
        text += '\n';
    }
    return text;
}

} // namespace

TEST(KalvernPalette, DefaultIsGreyRampAndUntitledNamesCount)
{
    KalvernPalette a(QString(), 8);
    KalvernPalette b(QString(), 8);
    EXPECT_TRUE(a.name.startsWith("untitled"));
    // Untitled numbers come from a counter shared between palettes, so only the step from `a` to
    // `b` is checked, not a fixed number. The 8 skips the letters of "untitled".
    EXPECT_EQ(b.name, "untitled" + QString::number(a.name.mid(8).toInt() + 1));
    ASSERT_EQ(a.size(), 256);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(a.redAt(i), i);
        EXPECT_EQ(a.greenAt(i), i);
        EXPECT_EQ(a.blueAt(i), i);
        EXPECT_EQ(a.alpha[i], i);
    }
    // A grey has no saturation, and its value equals the grey level.
    EXPECT_EQ(a.saturation[200], 0);
    EXPECT_EQ(a.value[200], 200);
}

TEST(KalvernPalette, DeeperRampStillSpansByteRangeAndShallowDepthIsSafe)
{
    // 4096 entries over 256 levels give 16 entries per level: 15 / 16 is 0, 16 / 16 is 1 and 4095
    // / 16 is 255.
    KalvernPalette deep("deep", 12);
    ASSERT_EQ(deep.size(), 4096);
    EXPECT_EQ(deep.redAt(0), 0);
    EXPECT_EQ(deep.redAt(15), 0);
    EXPECT_EQ(deep.redAt(16), 1);
    EXPECT_EQ(deep.redAt(4095), 255);
    // A depth below 8 would give a ramp step of 0.
    KalvernPalette shallow("shallow", 2);
    EXPECT_EQ(shallow.depth, 8);
    EXPECT_EQ(shallow.redAt(255), 255);
}

TEST(KalvernPalette, OutOfRangeIndexReadsEntryZero)
{
    std::vector<KalvernPaletteEntry> e(256);
    for (int i = 0; i < 256; ++i)
        e[size_t(i)] = {quint16(255 - i), quint16(i), 7, 255};
    // Entry 0 has red 255, so a fallback to entry 0 can be told apart from a plain 0 in the red
    // checks below.
    KalvernPalette p(e, 4, "p");
    EXPECT_EQ(p.redAt(0), 255);
    EXPECT_EQ(p.redAt(-1), 255);
    EXPECT_EQ(p.redAt(256), 255);
    EXPECT_EQ(p.greenAt(1000000), 0);
    EXPECT_EQ(p.redAt(10), 245);
    EXPECT_EQ(p.blueAt(10), 7);
    // Pure red has hue 0, pure green a third of the way round.
    std::vector<KalvernPaletteEntry> rg(256);
    rg[0] = {255, 0, 0, 255};
    rg[1] = {0, 255, 0, 255};
    KalvernPalette q(rg, 4, "q");
    EXPECT_EQ(q.hue[0], 0);
    // Hue is stored on a byte scale: 120 of 360 degrees is 255 / 3 = 85.
    EXPECT_EQ(q.hue[1], 85);
    EXPECT_EQ(q.saturation[1], 255);
}

TEST(KalvernPalette, ShortEntryListLeavesMissingEntriesBlack)
{
    std::vector<KalvernPaletteEntry> e(200, KalvernPaletteEntry{9, 9, 9, 9});
    KalvernPalette p(e, 4, "short");
    ASSERT_EQ(p.size(), 256);
    // Index 199 is the last entry supplied; 200 to 255 are filled in by the constructor.
    EXPECT_EQ(p.redAt(199), 9);
    EXPECT_EQ(p.redAt(200), 0);
    EXPECT_EQ(p.redAt(255), 0);
}

TEST(KalvernPaletteFile, IntegerTextCountsEntriesAndComments)
{
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray data;
        bool ok;
        size_t entries;
    };
    // Exactly 256 entries are required. One too many fails as well, yet all 257 stay in `entries`,
    // and the message still says "Only".
    const Case cases[] = {
        {"256 entries", greyMap(256), true, 256},
        {"trailing blank turns a line into a comment", greyMap(256, 17), false, 255},
        {"257 entries", greyMap(257), false, 257},
        {"empty file", QByteArray(), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KalvernPaletteFile f(writeFile(dir, "p.map", c.data));
        // `load()` reports failures on stdout. Each capture must be ended by `GetCapturedStdout()`
        // before the next one starts, since gtest allows one at a time.
        testing::internal::CaptureStdout();
        EXPECT_EQ(f.load(), c.ok);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(f.entries.size(), c.entries);
        if (!c.ok) {
            EXPECT_NE(out.find("Did not read palette file correctly! Only " + std::to_string(c.entries) +
                               " matches"),
                      std::string::npos)
                << out;
        }
    }
    KalvernPaletteFile good(writeFile(dir, "grey.map", greyMap(256)));
    ASSERT_TRUE(good.load());
    EXPECT_EQ(good.comments, QStringList({"# a grey map"}));
    // The caller owns the palette that `makePalette()` returns. It is named after the file without
    // its directory.
    std::unique_ptr<KalvernPalette> p(good.makePalette());
    EXPECT_EQ(p->name, "grey.map");
    EXPECT_EQ(p->depth, 8);
    EXPECT_EQ(p->redAt(77), 77);
}

TEST(KalvernPaletteFile, IntegerTextValues)
{
    QTemporaryDir dir;
    QByteArray text = "  -12 70000 00003 -0\r\n";   // CRLF line, leading blanks
    // Starts at 1 because the odd line above is already entry 0; the total must be 256 for the
    // load to succeed.
    for (int i = 1; i < 256; ++i)
        text += "1 2 3 4\n";
    KalvernPaletteFile f(writeFile(dir, "signs.map", text));
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.entries[0].r, 12);   // minus sign dropped
    EXPECT_EQ(f.entries[0].g, 0);    // too large for 16 bits
    EXPECT_EQ(f.entries[0].b, 3);
    EXPECT_EQ(f.entries[0].a, 0);
}

TEST(KalvernPaletteFile, MetaMorphTableChosenBySizeAndExtension)
{
    QTemporaryDir dir;
    // A 128-byte header, then 256 reds, 256 greens and 256 blues in separate planes: 128 + 3 * 256
    // = 896 bytes, below the 1024 limit. The upper-case extension of the file must match too.
    QByteArray lut(128, 'h');
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 256; ++i)
            lut += char(c == 0 ? i : c == 1 ? 255 - i : 0x80);
    ASSERT_EQ(lut.size(), 896);
    KalvernPaletteFile f(writeFile(dir, "fire.LUT", lut));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(f.load());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ok we reading metamorph"), std::string::npos);
    ASSERT_EQ(f.entries.size(), 256u);
    EXPECT_EQ(f.entries[200].r, 200);
    EXPECT_EQ(f.entries[200].g, 55);
    EXPECT_EQ(f.entries[200].b, 0x80);
    // The file holds no alpha plane. Index and red are both 200 here, so this check does not tell
    // which of them alpha follows.
    EXPECT_EQ(f.entries[200].a, 200);

    // 1024 bytes or more: read as integer text.
    QByteArray big = greyMap(256);
    ASSERT_GE(big.size(), 1024);
    KalvernPaletteFile text(writeFile(dir, "big.lut", big));
    EXPECT_TRUE(text.load());
    EXPECT_EQ(text.entries[5].r, 5);

    // A table cut short is refused, not read past its end.
    KalvernPaletteFile cut(writeFile(dir, "cut.lut", lut.left(500)));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(cut.load());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("ends after 500 bytes"), std::string::npos);
}

TEST(KalvernPaletteFile, AmiraMeshColourMap)
{
    QTemporaryDir dir;
    QByteArray col = "# AmiraMesh 3D ASCII 2.0\n\ndefine Lattice 256\n@1\n";
    // Unlike in integer text, a trailing blank does not turn this line into a comment.
    col += "0.5 1 0 1.0 \n";
    col += "1e-3 2.5e-1 -0.2 1\n";
    col += QByteArray(60, '9') + " 0 0 0\n";   // too large for a float: saturates
    col += "2 0 0 0\n";                         // above 1: kept as read (510)
    // Six significant digits are enough: 100 / 255 is written as 0.392157, and times 255 it rounds
    // back to 100.
    for (int i = 4; i < 256; ++i)
        col += QByteArray::number(i / 255.0) + " 0 0 1\n";
    KalvernPaletteFile f(writeFile(dir, "m.col", col));
    ASSERT_TRUE(f.load());
    // Values are scaled by 255 and rounded: 127.5 becomes 128, and below 0.255 becomes 0 and 63.75
    // becomes 64.
    EXPECT_EQ(f.entries[0].r, 128);
    EXPECT_EQ(f.entries[0].g, 255);
    EXPECT_EQ(f.entries[0].a, 255);
    EXPECT_EQ(f.entries[1].r, 0);
    EXPECT_EQ(f.entries[1].g, 64);
    EXPECT_EQ(f.entries[1].b, 51);   // minus sign dropped
    EXPECT_EQ(f.entries[2].r, 65535);
    EXPECT_EQ(f.entries[3].r, 510);
    EXPECT_EQ(f.entries[100].r, 100);
    EXPECT_EQ(f.comments.first(), "# AmiraMesh 3D ASCII 2.0");

    // Without the header a ".col" is integer text: only the three lines of
    // whole numbers are entries.
    KalvernPaletteFile plain(writeFile(dir, "plain.col", col.mid(col.indexOf('\n') + 1)));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(plain.load());
    // The three are the line with sixty nines, "2 0 0 0" and the last one, where 255 / 255 is
    // written as "1".
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Only 3 matches"), std::string::npos);
}

TEST(KalvernPaletteFile, RealAmiraMeshSamples)
{
    GELK_REQUIRE_SAMPLE("col/pureGreen.col");
    KalvernPaletteFile green(testpaths::sample("col/pureGreen.col"));
    ASSERT_TRUE(green.load());
    EXPECT_EQ(green.entries[0].r, 0);
    EXPECT_EQ(green.entries[0].g, 2);   // 0.00784314 * 255 = 2.0
    EXPECT_EQ(green.entries[0].a, 255);

    KalvernPaletteFile accent(testpaths::sample("col/Accent_labelfield.col"));
    testing::internal::CaptureStdout();
    // The AmiraMesh reader needs 256 entries as well and reports a shortfall with the same
    // message.
    EXPECT_FALSE(accent.load());   // eight entries only
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Only 8 matches"), std::string::npos);
}

TEST(KalvernPaletteFile, MissingAndOversizedFilesFail)
{
    QTemporaryDir dir;
    KalvernPaletteFile missing(dir.filePath("nothing.map"));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(missing.load());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Could not open"), std::string::npos);

    const QString big = dir.filePath("huge.map");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Resizing sets the length without writing data; one byte over the limit is enough to be
    // refused.
    ASSERT_TRUE(f.resize(KalvernPaletteFile::kMaxFileSize + 1));
    f.close();
    KalvernPaletteFile huge(big);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(huge.load());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("too large"), std::string::npos);
    EXPECT_TRUE(huge.entries.empty());
}
