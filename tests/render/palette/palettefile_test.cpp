// Palette files: format dispatch, the four readers, the three writers, and
// the colormaps other programs wrote (skipped when the samples are absent).
#include <gtest/gtest.h>

#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"
#include "tests/support/testpaths.h"
#include "tests/support/messagecapture.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

using testsupport::MessageCapture;


// Fixture that gives each test its own temporary folder. The byte builders make well-formed input
// for one format each, with values computed from the index so that a swapped channel or a shifted
// row shows up. write() puts such bytes in the folder and returns the path that PaletteFile is
// built with.
class PaletteFileTest : public ::testing::Test
{
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs against a folder
    // that could not be made.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    // Only composes the name and creates nothing. Tests rely on this for missing files and for
    // save targets, because save() refuses a name that exists.
    QString path(const QString& name) const { return dir.filePath(name); }

    // The QFile closes when it leaves scope, so the bytes are on disk before the caller uses the
    // returned path. The check is EXPECT because ASSERT macros need a function that returns void.
    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }

    // A file that cannot be opened gives an empty array, the same as an empty file. Callers
    // compare with non-empty text, so a missing file still fails them.
    static QByteArray readAll(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // n own-format lines, entry i = (i, i+1, i+2, i+3) modulo 65536.
    static QByteArray ownLines(int n)
    {
        // The longest table used, 4096 lines, ends with "4095 4096 4097 4098".
        QByteArray text;
        for (int i = 0; i < n; ++i)
            text += QByteArray::number(i) + ' ' + QByteArray::number(i + 1) + ' '
                    + QByteArray::number(i + 2) + ' ' + QByteArray::number(i + 3) + '\n';
        return text;
    }

    // Three header lines, then n lines of the form index=red green blue with red 255 - i, green i
    // / 2 and blue 7. Entry 5, for example, is "5=250 2 7". There is no alpha column.
    static QByteArray andorLines(int n)
    {
        // Lines end in CR LF here, while the writer's own output ends in LF alone, so the reader
        // is tried with both.
        QByteArray text = "[Description]\r\nASCII LUT File=TRUE\r\n[Red Green Blue]\r\n";
        for (int i = 0; i < n; ++i)
            text += QByteArray::number(i) + "=" + QByteArray::number(255 - i) + ' '
                    + QByteArray::number(i / 2) + ' ' + QByteArray::number(7) + "\r\n";
        return text;
    }

    // A 128-byte lead of filler, then one plane of 256 bytes per colour, with the plane number
    // added to the index. Entry 200 has red at byte 328 (200 + 0), green at byte 584 (200 + 1) and
    // blue at byte 840 (200 + 2). A count under 896 cuts the last plane or more.
    static QByteArray metaMorph(int bytes)
    {
        QByteArray data(bytes, '\0');
        for (int i = 0; i < bytes; ++i)
            data[i] = char(i < 128 ? 0xEE : (i - 128) % 256 + (i - 128) / 256);
        return data;
    }

    // A palette whose entries differ in every component.
    static std::unique_ptr<Palette> sample(int depth)
    {
        // The arrays are filled directly with whole numbers from 0 to 255, which the writers can
        // store without loss. Alpha runs as 3i, so it can be told apart from the plain index that
        // the .lut readers put in its place.
        auto p = std::make_unique<Palette>(QStringLiteral("sample"), depth);
        for (int i = 0; i < p->size(); ++i) {
            p->red[i] = i % 256;
            p->green[i] = (i * 7) % 256;
            p->blue[i] = 255 - i % 256;
            p->alpha[i] = (i * 3) % 256;
        }
        return p;
    }

    // Removes the folder and its contents when destroyed. Googletest builds a new fixture object
    // for every test, so names can repeat between tests.
    QTemporaryDir dir;
};

} // namespace

TEST_F(PaletteFileTest, DispatchFollowsNameSizeAndFirstLine)
{
    // 0.5 scales to 127.5 and is expected as 128, and an alpha of 1 becomes 255. These are the
    // values the MAP.COL row checks.
    QByteArray amira = "# amiramesh 3D ascii 3.0\n";
    for (int i = 0; i < 256; ++i)
        amira += "0.5 0 1 1\n";
    struct Case { QString name; QByteArray bytes; bool ok; quint16 r1; quint16 a1; };
    // r1 and a1 are the red and alpha expected in entry 1, chosen to reveal which reader ran.
    // Andor text gives red 254 from "1=254 0 7" and alpha 1 from the index, while our own format
    // gives 1 and 4 from "1 2 3 4". The 800-byte case is valid text, but its size alone sends it
    // to the binary reader.
    const Case cases[] = {
        {"META.LUT", metaMorph(896), true, 1, 1},           // under 1024 bytes: MetaMorph
        {"andor.LUT", andorLines(256), true, 254, 1},       // 1024 bytes or more: Andor IQ
        {"short.lut", andorLines(256).left(800), false, 0, 0}, // under 896 bytes: refused
        {"MAP.COL", amira, true, 128, 255},                 // marker in any case: AmiraMesh
        {"own.col", ownLines(256), true, 1, 4},             // no marker: our own format
        {"plain.txt", ownLines(256), true, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        PaletteFile file(write(c.name, c.bytes));
        ASSERT_EQ(file.load(), c.ok);
        if (!c.ok)
            continue;
        ASSERT_EQ(file.entries.size(), 256u);
        EXPECT_EQ(file.entries[1].r, c.r1);
        EXPECT_EQ(file.entries[1].a, c.a1);
    }
}

TEST_F(PaletteFileTest, AFailedLoadSaysWhy)
{
    QByteArray amira = "# AmiraMesh 3D ASCII 2.0\n";
    for (int i = 0; i < 200; ++i)
        amira += "0.5 0 1 1\n";
    struct Case { QString name; QByteArray bytes; bool create; QString reason; };
    // Each reason is a fragment of the message, since the full text may also name the file. The
    // 300-line .lut is well over 1024 bytes and reaches the text reader; the 500-byte one goes to
    // the binary reader.
    const Case cases[] = {
        {"missing.map", {}, false, "Could not open " + path("missing.map")},
        {"few.map", ownLines(300), true, "Did not read palette file correctly! Only 300 matches"},
        {"few.col", amira, true, "Did not read palette file correctly! Only 200 matches."},
        {"few.lut", andorLines(300), true,
         "Did not read palette file correctly! Only 300 matches."},
        {"cut.lut", metaMorph(500), true, "is too short: wanted 896 bytes, found 500"},
    };
    MessageCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        // With create false the path is passed on without a file behind it, so the open itself has
        // to fail.
        PaletteFile file(c.create ? write(c.name, c.bytes) : path(c.name));
        ASSERT_FALSE(file.load());
        EXPECT_TRUE(file.errorString().contains(c.reason)) << qPrintable(file.errorString());
    }
    // A good read after a bad one on another object says nothing.
    PaletteFile good(write("good.map", ownLines(256)));
    ASSERT_TRUE(good.load());
    EXPECT_TRUE(good.errorString().isEmpty());
}

TEST_F(PaletteFileTest, OwnFormatReadsEntryLinesAndKeepsTheRestAsComments)
{
    // Two of these four lines are entries: the one with leading blanks and a minus sign, and the
    // one with 70000. With the 254 generated lines that makes exactly 256, so the load would fail
    // if a comment line were counted or either entry refused.
    QByteArray text = "# made by hand\n  12 -34 56 78\n1 2 3\n70000 1 2 65535\n";
    text += ownLines(254);
    PaletteFile file(write("mixed.map", text));
    ASSERT_TRUE(file.load());
    ASSERT_EQ(file.entries.size(), 256u);
    EXPECT_EQ(file.entries[0].r, 12);
    EXPECT_EQ(file.entries[0].g, 34); // the minus sign is ignored
    EXPECT_EQ(file.entries[0].b, 56);
    EXPECT_EQ(file.entries[0].a, 78);
    EXPECT_EQ(file.entries[1].r, 0);  // above 65535 reads as 0
    EXPECT_EQ(file.entries[1].a, 65535);
    EXPECT_EQ(file.comments, (QStringList{"# made by hand", "1 2 3"}));

    // makePalette() hands over a pointer that the caller owns, hence the unique_ptr. The palette
    // is named after the file without its folder, and 256 entries give depth 8.
    std::unique_ptr<Palette> p(file.makePalette());
    EXPECT_EQ(p->name(), QStringLiteral("mixed.map"));
    EXPECT_EQ(p->depth, 8);
    EXPECT_EQ(p->red[0], 12.0);
    EXPECT_FALSE(p->modified);
}

TEST_F(PaletteFileTest, OwnFormatNeedsExactly256Or4096Entries)
{
    {
        PaletteFile file(write("deep.map", ownLines(4096)));
        ASSERT_TRUE(file.load());
        std::unique_ptr<Palette> p(file.makePalette());
        EXPECT_EQ(p->depth, 12);
        EXPECT_EQ(p->size(), 4096);
        // Entry 4095 has blue 4095 + 2. The value arrives unscaled and unclamped, although it is
        // above 255.
        EXPECT_EQ(p->blue[4095], 4097.0);
    }
    struct Case { const char* name; int lines; };
    // One short, some too many, and none at all. The extra line of words is not counted, so the
    // message must report exactly c.lines.
    for (const Case& c : {Case{"short.map", 255}, Case{"odd.map", 300}, Case{"empty.map", 0}}) {
        SCOPED_TRACE(c.name);
        MessageCapture messages;
        // Googletest allows one capture of standard output at a time, so every CaptureStdout needs
        // its GetCapturedStdout before the next. Only EXPECT is used in between, because an ASSERT
        // would leave the test with the capture still open.
        testing::internal::CaptureStdout();
        PaletteFile file(write(c.name, ownLines(c.lines) + "not an entry\n"));
        EXPECT_FALSE(file.load());
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE(messages.contains(
            QStringLiteral("Did not read palette file correctly! Only %1 matches").arg(c.lines)));
        EXPECT_NE(out.find("not an entry\n"), std::string::npos); // comments go to standard output
    }
    MessageCapture messages;
    PaletteFile missing(path("nothing-here.map"));
    EXPECT_FALSE(missing.load());
    EXPECT_TRUE(messages.contains(QStringLiteral("Could not open ")));
}

TEST_F(PaletteFileTest, TextReadersStopAfterAMegabyteOfLines)
{
    // 2 MB on one line, and 2 million empty lines: both end quickly and fail.
    QByteArray oneLine(2 * 1024 * 1024, '7');
    // The 256 good lines come after the huge one, so the load can fail only if the reader stops
    // before reaching them.
    oneLine += "\n" + ownLines(256);
    MessageCapture messages;
    testing::internal::CaptureStdout();
    PaletteFile a(write("long.map", oneLine));
    EXPECT_FALSE(a.load());
    EXPECT_TRUE(a.entries.empty());

    // Empty lines must use up the limit too. If only their text counted, two million of them would
    // cost nothing and the good entries behind them would load.
    PaletteFile b(write("blank.map", QByteArray(2 * 1000 * 1000, '\n') + ownLines(256)));
    EXPECT_FALSE(b.load());
    // The text is thrown away, but the call is still needed to give standard output back.
    testing::internal::GetCapturedStdout();
    EXPECT_LE(b.comments.size(), int(PaletteFile::MaxTextCharacters));
}

TEST_F(PaletteFileTest, AndorIqReadsIndexedLines)
{
    QByteArray text = andorLines(256);
    text.replace("5=250", "5==-250"); // repeated '=' and a minus sign are accepted
    PaletteFile file(write("iq.lut", text));
    ASSERT_TRUE(file.load());
    ASSERT_EQ(file.entries.size(), 256u);
    EXPECT_EQ(file.entries[5].r, 250);
    EXPECT_EQ(file.entries[5].g, 2);
    EXPECT_EQ(file.entries[5].b, 7);
    EXPECT_EQ(file.entries[5].a, 5); // alpha is the line's index
    EXPECT_EQ(file.comments.size(), 3);

    MessageCapture messages;
    testing::internal::CaptureStdout();
    // The trailing blanks form a last line without an index, so the count stays at 255, one short.
    PaletteFile shorter(write("iq2.lut", andorLines(255) + QByteArray(200, ' ')));
    EXPECT_FALSE(shorter.load());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(messages.contains(QStringLiteral("Did not read palette file correctly! Only 255 matches.")));
}

// Tables shorter than 128 + 768 bytes used to "succeed" with whatever the
// missing bytes held; they are refused now.
TEST_F(PaletteFileTest, MetaMorphTablesMustHoldAllThreeColours)
{
    // 896 is the smallest complete table: 128 bytes of lead plus 3 x 256 bytes of colour.
    PaletteFile good(write("mm.lut", metaMorph(896)));
    ASSERT_TRUE(good.load());
    ASSERT_EQ(good.entries.size(), 256u);
    EXPECT_EQ(good.entries[0].r, 0);
    EXPECT_EQ(good.entries[200].r, 200);
    EXPECT_EQ(good.entries[200].g, 201); // (256 + 200) % 256 + 1
    EXPECT_EQ(good.entries[200].b, 202);
    EXPECT_EQ(good.entries[200].a, 200);

    // One byte short, cut inside the second plane, the lead alone, and an empty file. All are
    // under 1024 bytes, so the binary reader gets them and must leave no partial entries behind.
    for (int size : {895, 500, 128, 0}) {
        SCOPED_TRACE(size);
        MessageCapture messages;
        PaletteFile file(write(QStringLiteral("mm%1.lut").arg(size), metaMorph(size)));
        EXPECT_FALSE(file.load());
        EXPECT_TRUE(file.entries.empty());
        EXPECT_TRUE(messages.contains(QStringLiteral("too short: wanted 896 bytes, found %1").arg(size)));
    }
}

TEST_F(PaletteFileTest, AmiraMeshReadsFloatsAndNeedsExactly256Entries)
{
    QByteArray text = "# AmiraMesh 3D ASCII 2.0\n\ndefine Lattice 256\n\n@1\n";
    text += "1.36788e-09 0.00784314 1 1 \n";  // exponent, trailing blank
    text += "-0.5 0.4980392 1.2 0\n";          // minus ignored, value above 1 kept
    for (int i = 2; i < 256; ++i)
        text += "0 0 0 1\n";
    PaletteFile file(write("a.col", text));
    ASSERT_TRUE(file.load());
    EXPECT_EQ(file.entries[0].r, 0);
    EXPECT_EQ(file.entries[0].g, 2);
    EXPECT_EQ(file.entries[0].b, 255);
    EXPECT_EQ(file.entries[1].r, 128);
    // 0.4980392 x 255 is just under 127, so cutting off the fraction would give 126. The reader
    // has to round to nearest.
    EXPECT_EQ(file.entries[1].g, 127);
    // 1.2 x 255 = 306. Entries may exceed 255 after a load, and code that uses them cannot assume
    // a byte range.
    EXPECT_EQ(file.entries[1].b, 306);
    EXPECT_EQ(file.entries[1].a, 0);
    // The header has three lines with text and two blank ones. The bound leaves open whether blank
    // lines are kept as comments.
    EXPECT_GE(file.comments.size(), 3);

    MessageCapture messages;
    testing::internal::CaptureStdout();
    PaletteFile longer(write("b.col", text + "1 1 1 1\n"));
    EXPECT_FALSE(longer.load());
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(messages.contains(QStringLiteral("Did not read palette file correctly! Only 257 matches.")));
}

TEST_F(PaletteFileTest, ColormapsWrittenByOtherPrograms)
{
    if (!QFileInfo::exists(testpaths::sample("col")))
        GTEST_SKIP() << "sample folder not present: " << qPrintable(testpaths::sample("col"));
    struct Case { const char* name; bool ok; PaletteEntry first; PaletteEntry last; };
    const Case cases[] = {
        {"col/pureGreen.col", true, PaletteEntry(0, 2, 0, 255), PaletteEntry(0, 255, 0, 255)},
        {"col/viridis.col", true, PaletteEntry(68, 1, 84, 255), PaletteEntry(253, 231, 37, 255)},
        {"col/Accent_labelfield.col", false, {}, {}}, // 8 entries: refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Samples are optional one by one as well. An absent file is passed over silently, so a
        // pass does not prove that every row was checked.
        if (!QFileInfo::exists(testpaths::sample(c.name)))
            continue;
        MessageCapture messages;
        testing::internal::CaptureStdout();
        PaletteFile file(testpaths::sample(c.name));
        const bool ok = file.load();
        // The capture ends before the first ASSERT, which could otherwise leave the test while
        // standard output is still redirected.
        testing::internal::GetCapturedStdout();
        // This must be fatal: front() and back() below are undefined on an empty vector.
        ASSERT_EQ(ok, c.ok);
        if (!c.ok) {
            EXPECT_TRUE(messages.contains(QStringLiteral("Only 8 matches.")));
            continue;
        }
        const PaletteEntry& first = file.entries.front();
        const PaletteEntry& last = file.entries.back();
        EXPECT_EQ(first.r, c.first.r);
        EXPECT_EQ(first.g, c.first.g);
        EXPECT_EQ(first.b, c.first.b);
        EXPECT_EQ(first.a, c.first.a);
        EXPECT_EQ(last.r, c.last.r);
        EXPECT_EQ(last.g, c.last.g);
        EXPECT_EQ(last.b, c.last.b);
        EXPECT_EQ(last.a, c.last.a);
        std::unique_ptr<Palette> p(file.makePalette());
        EXPECT_EQ(p->depth, 8);
    }
}

TEST_F(PaletteFileTest, WrittenFilesReadBackEntryForEntry)
{
    struct Case { const char* name; int depth; bool alphaKept; };
    // The .lut layout has no alpha column, so alpha comes back as the index: entry 1 is saved with
    // alpha 3 and read as 1. The .col case goes through six decimals, which is enough for whole
    // values: 1 is written as 0.003922, and 0.003922 x 255 rounds back to 1.
    for (const Case& c : {Case{"round.map", 8, true}, Case{"round12.map", 12, true},
                          Case{"round.col", 8, true}, Case{"round.lut", 8, false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Palette> p = sample(c.depth);
        PaletteFile out(path(c.name));
        ASSERT_TRUE(out.save(*p));
        PaletteFile in(path(c.name));
        ASSERT_TRUE(in.load());
        ASSERT_EQ(int(in.entries.size()), p->size());
        for (int i = 0; i < p->size(); ++i) {
            // ASSERT stops at the first difference instead of reporting up to 4096 of them.
            ASSERT_EQ(in.entries[i].r, p->red[i]) << i;
            ASSERT_EQ(in.entries[i].g, p->green[i]) << i;
            ASSERT_EQ(in.entries[i].b, p->blue[i]) << i;
            ASSERT_EQ(in.entries[i].a, c.alphaKept ? p->alpha[i] : double(i)) << i;
        }
    }
}

TEST_F(PaletteFileTest, WritersClampValuesAndUseTheirLayouts)
{
    // A new palette holds i in all four components of entry i, which is why the untouched second
    // line below reads "1 1 1 1". Entry 0 then gets a value too high, one below zero and one with
    // a fraction.
    Palette p(QStringLiteral("p"), 8);
    p.red[0] = 300;
    p.green[0] = -3;
    p.blue[0] = 17.9;
    p.red[7] = 1;
    p.green[7] = 2;
    p.blue[7] = 3;

    ASSERT_TRUE(PaletteFile(path("p.map")).save(p));
    const QByteArray own = readAll(path("p.map"));
    // 300 is limited to 255, -3 to 0, and 17.9 is cut to 17, not rounded to 18. This format has no
    // header, so the 256 newlines are the entries alone.
    EXPECT_TRUE(own.startsWith("255 0 17 0\n1 1 1 1\n"));
    EXPECT_EQ(own.count('\n'), 256);

    ASSERT_TRUE(PaletteFile(path("p.lut")).save(p));
    const QByteArray andor = readAll(path("p.lut"));
    EXPECT_TRUE(andor.startsWith("[Description]\nASCII LUT File=TRUE\n[Red Green Blue]\n000=255 000 017\n"));
    EXPECT_TRUE(andor.contains("\n007=001 002 003\n"));
    EXPECT_TRUE(andor.endsWith("\n255=255 255 255\n"));
    // Three header lines of 51 characters and 256 lines of 16 make 4147 bytes. The zero padding
    // keeps every entry line the same length.
    EXPECT_GE(andor.size(), PaletteFile::MetaMorphSizeLimit); // so it reads back as text

    ASSERT_TRUE(PaletteFile(path("p.col")).save(p));
    const QString amira = QString::fromLatin1(readAll(path("p.col")));
    const QRegularExpression header(QStringLiteral(
        "^# AmiraMesh 3D ASCII  2\\.0\\n#\\n# CreationDate: \\w{3} \\w{3} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\\n\\n\\n"
        "define Lattice 256\\n\\nParameters \\{\\n    ContentType \"Colormap\",\\n    MinMax 0 255\\n\\}\\n\\n"
        "Lattice \\{ float\\[4\\] Data \\} @1\\n\\n# Data Section follows\\n@1\\n"
        "1\\.176471 0\\.000000 0\\.066667 0\\.000000\\n0\\.003922 0\\.003922 0\\.003922 0\\.003922\\n"));
    EXPECT_TRUE(header.match(amira).hasMatch()) << qPrintable(amira.left(400));
    EXPECT_TRUE(amira.endsWith(QStringLiteral("1.000000 1.000000 1.000000 1.000000\n\n")));
}

TEST_F(PaletteFileTest, UpperCaseColNameWritesTheOwnFormat)
{
    std::unique_ptr<Palette> p = sample(8);
    ASSERT_TRUE(PaletteFile(path("upper.COL")).save(*p));
    // The writer takes the extension's case literally, unlike the .LUT reader dispatch. The file
    // still loads because a colormap without the AmiraMesh marker is read as our own format.
    EXPECT_TRUE(readAll(path("upper.COL")).startsWith("0 0 255 0\n1 7 254 3\n"));
    PaletteFile in(path("upper.COL"));
    ASSERT_TRUE(in.load());
    EXPECT_EQ(in.entries[1].g, 7);
}

TEST_F(PaletteFileTest, WritersNeverReplaceAFile)
{
    std::unique_ptr<Palette> p = sample(8);
    for (const char* name : {"keep.map", "keep.col", "keep.lut"}) {
        SCOPED_TRACE(name);
        // The old content is not a palette, so any write, even one cut short, would show in the
        // comparison below.
        const QString file = write(name, "precious\n");
        MessageCapture messages;
        PaletteFile writer(file);
        EXPECT_FALSE(writer.save(*p));
        EXPECT_EQ(readAll(file), QByteArray("precious\n"));
        EXPECT_TRUE(messages.contains(QStringLiteral("exists")));
        EXPECT_TRUE(writer.errorString().contains(QStringLiteral("exists")));
    }
    // A dangling link is not followed to create its target either.
    ASSERT_TRUE(QFile::link(path("target.map"), path("link.map")));
    // An existence test that follows links reports a dangling link as absent, so the writer cannot
    // rely on one alone.
    EXPECT_FALSE(PaletteFile(path("link.map")).save(*p));
    EXPECT_FALSE(QFileInfo::exists(path("target.map")));
    // A folder that is not there: false, nothing made.
    EXPECT_FALSE(PaletteFile(path("no/such/folder.map")).save(*p));
}

// A 4096-entry palette used to be written under a header that says 256, a
// file that does not read back, and the writer answered success; the Andor
// IQ writer kept its first 256 entries and answered success too.
TEST_F(PaletteFileTest, FixedSizeWritersRefuseTwelveBitPalettes)
{
    std::unique_ptr<Palette> p = sample(12);
    for (const char* name : {"deep.col", "deep.lut"}) {
        SCOPED_TRACE(name);
        MessageCapture messages;
        EXPECT_FALSE(PaletteFile(path(name)).save(*p));
        // A refusal must leave no file behind. A leftover would also block a later save under the
        // same name.
        EXPECT_FALSE(QFileInfo::exists(path(name)));
        EXPECT_TRUE(messages.contains(QStringLiteral("holds 256 entries; a palette of 4096 entries is not written")));
    }

    // The own format takes it whole.
    ASSERT_TRUE(PaletteFile(path("deep.map")).save(*p));
    PaletteFile own(path("deep.map"));
    ASSERT_TRUE(own.load());
    EXPECT_EQ(own.entries.size(), 4096u);
}

// Colormap lines are scanned, not matched by backtracking: forms the reader
// takes and forms it keeps as comments, and lines of long digit runs (whose
// splits a backtracking match would try one by one) read in one pass.
TEST_F(PaletteFileTest, ColormapNumbersTakenAndRefused)
{
    struct Case { QByteArray line; bool entry; int r, g, b, a; };
    const QByteArray longRun(4000, '1');
    const QByteArray longZeros = "0." + QByteArray(3000, '0') + "1";
    // The entry column says whether the line is taken; r to a are the scaled results. In the
    // second row 1. gives 255, 0.2e-1 gives 5.1 and so 5, and -0.25 loses its sign and gives
    // 63.75, rounded to 64. The row of four long runs fails only at its final x, the worst place
    // for a matcher that backtracks.
    const Case cases[] = {
        {"0 0.5 1 1", true, 0, 128, 255, 255},
        {"\t 1. 0.2e-1  -0.25\t00001 ", true, 255, 5, 64, 255},   // point without digits, exponent, minus, blanks
        {"1 1 1", false, 0, 0, 0, 0},                             // three numbers
        {"1 1 1 1 1", false, 0, 0, 0, 0},                         // five
        {".5 1 1 1", false, 0, 0, 0, 0},                          // no digit before the point
        {"1e-1 1E-1 1 1", false, 0, 0, 0, 0},                     // upper-case exponent
        {"1e1 1 1 1", false, 0, 0, 0, 0},                         // exponent without minus
        {"1e- 1 1 1", false, 0, 0, 0, 0},                         // exponent without digits
        {"--1 1 1 1", false, 0, 0, 0, 0},
        {"1 1 1 1x", false, 0, 0, 0, 0},
        {"1,1 1 1 1", false, 0, 0, 0, 0},
        {longRun + " " + longRun + " " + longRun + " " + longRun + "x", false, 0, 0, 0, 0},
        {longRun + longRun + "." + longRun + " 1 1 1", true, 0, 255, 255, 255},   // too large: 0
        {longZeros + " " + longZeros + " " + longZeros + " 1", true, 0, 0, 0, 255},
    };
    // The marker line is what sends the file to the AmiraMesh reader. Without it the same lines
    // would be read as our own format.
    QByteArray text = "# AmiraMesh 3D ASCII 2.0\n";
    for (const Case& c : cases)
        text += c.line + "\n";
    PaletteFile file(write("cases.col", text));
    testing::internal::CaptureStdout();
    // Only four rows are entries, so the load must fail. The entries and comments gathered on the
    // way stay in the object, and the checks below depend on that.
    EXPECT_FALSE(file.load()); // not 256 entries
    testing::internal::GetCapturedStdout();
    // Moves on only for rows that are taken, so expected and actual entries stay paired although
    // refused rows lie between them.
    size_t entry = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.left(40).constData());
        // A refused line must be kept character for character as a comment, and an accepted one
        // must not appear there.
        const bool isComment = file.comments.contains(QString::fromLatin1(c.line));
        EXPECT_EQ(isComment, !c.entry);
        if (!c.entry)
            continue;
        ASSERT_LT(entry, file.entries.size());
        const PaletteEntry& e = file.entries[entry++];
        EXPECT_EQ(e.r, c.r);
        EXPECT_EQ(e.g, c.g);
        EXPECT_EQ(e.b, c.b);
        EXPECT_EQ(e.a, c.a);
    }
    // Catches surplus entries, which the loop above would not notice.
    EXPECT_EQ(entry, file.entries.size());
}
