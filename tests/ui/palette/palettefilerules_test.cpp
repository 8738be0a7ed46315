// The editor's palette file rules and palette numbering, without a window.
#include <gtest/gtest.h>

#include "render/palette/palette.h"
#include "render/palette/palettefile.h"
#include "render/volume/voxelarray.h"
#include "ui/palette/palettefilerules.h"
#include "ui/palette/palettenumbering.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty here, so a missing file shows up as a failed
// comparison in the caller and not as an error of its own.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(PaletteFileRules, SaveAsFilterAddsItsEndingOnce)
{
    // Endings are compared without regard to case, so "ramp.MAP" already satisfies *.map. A .col
    // name is kept under the .map filter, while .lut there and .map under the .lut filter get the
    // filter's ending added behind their own. With an empty filter the name is unchanged.
    const struct
    {
        const char* name;
        const char* filter;
        const char* expected;
    } cases[] = {
        {"ramp", "Gelk Palette (*.map)", "ramp.map"},
        {"ramp.MAP", "Gelk Palette (*.map)", "ramp.MAP"},
        {"foo", "Amira (*.col)", "foo.col"},
        {"foo.COL", "Amira (*.col)", "foo.COL"}, // kept; the writer then uses the own format
        {"foo.map", " Andor IQ (*.lut)", "foo.map.lut"},
        {"pal.col", "Gelk Palette (*.map)", "pal.col"}, // written as the name says
        {"pal.lut", "Gelk Palette (*.map)", "pal.lut.map"},
        {"foo", "", "foo"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaletteFileRules::withFilterEnding(c.name, c.filter).toStdString(), c.expected) << c.name;
}

TEST(PaletteFileRules, DroppedTextGivesLocalPathsWhole)
{
    // The text mixes both line ends, an escaped space, a plain path, an empty line and a web
    // address. The last two give no path.
    const QStringList paths = PaletteFileRules::droppedPaths(
        "file:///tmp/a%20b.map\r\nfile:///tmp/c.lut\n/tmp/plain.col\n\nhttp://example.org/x.map\n");
    EXPECT_EQ(paths, QStringList({"/tmp/a b.map", "/tmp/c.lut", "/tmp/plain.col"}));
    // A last line without a line end must keep its final character.
    EXPECT_EQ(PaletteFileRules::droppedPaths("file:///tmp/lf.map"), QStringList({"/tmp/lf.map"}));
}

TEST(PaletteFileRules, SessionTextAndDepth)
{
    // Two of the four lines become entries: "1 2 3" lacks the fourth number and the blank line
    // holds nothing. The leading spaces do no harm, and -5 comes out as 5.
    const std::vector<PaletteEntry> e = PaletteFileRules::sessionEntries("-5 10 20 30\n1 2 3\n\n  7 8 9 70000\n");
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].r, 5);
    EXPECT_EQ(e[0].a, 30);
    EXPECT_EQ(e[1].a, 0); // above 65535 reads as 0

    const struct
    {
        const char* text;
        bool ok;
        int depth;
    } depths[] = {{"8", true, 8}, {"12", true, 12}, {"16", true, 16}, {"0", false, 0},
                  {"-3", false, 0}, {"31", false, 0}, {"x", false, 0}, {"7", false, 0}};
    for (const auto& d : depths) {
        int depth = 0;
        EXPECT_EQ(PaletteFileRules::sessionDepth(d.text, depth), d.ok) << d.text;
        // For refused text just the return value is checked; what is left in depth is not part of
        // the rule.
        if (d.ok) {
            EXPECT_EQ(depth, d.depth);
        }
    }
}

TEST(PaletteFileRules, SavingReplacesTheOldFileOnlyWhenTheNewOneIsComplete)
{
    QTemporaryDir dir;
    Palette p(QStringLiteral("p"), 8);
    const QString path = dir.filePath("p.map");
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents\n");
    // Closing flushes the old contents to disk, so the save below meets a complete existing file.
    old.close();

    PaletteFileRules rules;
    ASSERT_TRUE(rules.saveReplacing(p, path)) << qPrintable(rules.errorString());
    const QByteArray text = readAll(path);
    // 8 bits give 2^8 = 256 entries, one per line, the last one also ended by a newline.
    EXPECT_EQ(text.count('\n'), 256);
    EXPECT_TRUE(text.startsWith("0 0 0 0\n"));
    // Hidden files are listed too, so a leftover working file would be noticed. This has to come
    // before p.col is saved into the same folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"p.map"}));

    // A .col name is written as an AmiraMesh colormap.
    ASSERT_TRUE(rules.saveReplacing(p, dir.filePath("p.col")));
    EXPECT_TRUE(readAll(dir.filePath("p.col")).startsWith("# AmiraMesh"));

    // A folder we may not write: the old file stays, and we say why.
    if (geteuid() != 0) {
        // Root passes permission checks, hence the condition. p.map itself stays writable, so the
        // refusal comes from the folder, where no new file can be made.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        EXPECT_FALSE(rules.saveReplacing(p, path));
        EXPECT_FALSE(rules.errorString().isEmpty());
        // The write permission must return before dir is destroyed, or the temporary folder could
        // not be emptied.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        EXPECT_EQ(readAll(path), text);
    }
    EXPECT_FALSE(rules.saveReplacing(p, dir.filePath("no/such/folder/p.map")));
}

TEST(PaletteNumbering, InUseTestAndRenumberingCoverBothPaletteFields)
{
    // owned keeps the stacks alive for the whole test; the numbering functions get plain pointers
    // to them.
    std::vector<std::unique_ptr<VoxelArray>> owned;
    std::vector<VoxelArray*> stacks;
    for (int s = 0; s < 2; ++s) {
        owned.emplace_back(new VoxelArray(2, 2, 1, false));
        owned.back()->setNumberOfChannels(3);
        stacks.push_back(owned.back().get());
    }
    // Stack 1 uses 0, 3, 0; stack 2 uses 0, 0, 2, and toggles channel 1 with 4.
    stacks[0]->channels[1].palette = 3;
    stacks[1]->channels[2].palette = 2;
    stacks[1]->channels[1].state = Toggle;
    stacks[1]->channels[1].alternatePalette = 4;
    stacks[0]->channels[2].alternatePalette = 1; // not toggling: no use

    // The answer counts stacks from 1, and 0 means that no stack uses the palette. Both stacks use
    // palette 0, and the first one wins.
    EXPECT_EQ(PaletteNumbering::firstStackUsing(stacks, 0), 1);
    EXPECT_EQ(PaletteNumbering::firstStackUsing(stacks, 2), 2);
    // Palette 4 appears just as the alternate of a toggling channel, so this covers the second
    // field.
    EXPECT_EQ(PaletteNumbering::firstStackUsing(stacks, 4), 2);
    EXPECT_EQ(PaletteNumbering::firstStackUsing(stacks, 1), 0);

    // Closing index 1 moves the higher indexes down by one: 3 becomes 2, 2 becomes 1 and the
    // alternate 4 becomes 3.
    PaletteNumbering::closeGap(stacks, 1);
    EXPECT_EQ(stacks[0]->channels[1].palette, 2);
    EXPECT_EQ(stacks[1]->channels[2].palette, 1);
    EXPECT_EQ(stacks[1]->channels[1].alternatePalette, 3);
    // This alternate named the closed palette itself, so it ends equal to the channel's own
    // palette and does not point at the one that moved into slot 1.
    EXPECT_EQ(stacks[0]->channels[2].alternatePalette, stacks[0]->channels[2].palette);
}
