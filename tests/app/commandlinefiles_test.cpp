// Sorting the command line: sessions, palettes, numbers, stacks and the rest,
// and the two numeric forms with their checks.
#include "app/commandlinefiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Keeps a temporary directory with four one-byte files in it, so that tests can tell names that
// exist on disk from names that only look right.
class CommandLineFilesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char* name : {"a.pic", "b.pic", "notes.txt", "raw.dat"}) {
            QFile f(dir.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("x");
        }
    }
    QString path(const char* name) const { return dir.filePath(name); }
    // Stands in for the image library: .pic files are stacks.
    CommandLineFiles parse(const QStringList& args) const
    {
        // The program name goes in as argument 0, so in every list given to parse the first entry
        // is argument 1. The position checks in the slice range and raw tests rest on this.
        return CommandLineFiles(QStringList{"gelk2"} + args,
                                [](const QString& n) { return n.endsWith(QLatin1String(".pic")); });
    }
    QTemporaryDir dir;
};

} // namespace

TEST_F(CommandLineFilesTest, ArgumentsSortedByTheFirstRuleThatFits)
{
    const CommandLineFiles line =
        parse({path("a.pic"), "red.map", "fire.MAP", "colourmap", "12", path("notes.txt"), path("missing.pic"),
               path("b.pic"), "-x"});
    EXPECT_TRUE(line.session.isEmpty());
    // The ending is matched without regard to case and needs no dot: colourmap counts as much as
    // red.map. None of these files exists, so a palette is sorted by name alone.
    EXPECT_EQ(line.maps, (QStringList{"red.map", "fire.MAP", "colourmap"}));
    EXPECT_EQ(line.stacks, (QStringList{path("a.pic"), path("b.pic")}));
    EXPECT_EQ(line.numbers, (std::vector<unsigned>{12}));
    // missing.pic would satisfy the reader check by its ending, but SetUp never wrote it, so it
    // lands here and not among the stacks.
    EXPECT_EQ(line.unknown, (QStringList{path("notes.txt"), path("missing.pic"), "-x"}));
    EXPECT_EQ(line.form(), CommandLineFiles::BadCount);
}

TEST_F(CommandLineFilesTest, ASessionAnywhereIsOpenedAlone)
{
    // The session comes third, so this shows that names before it are dropped as well as the
    // number after it.
    const CommandLineFiles line = parse({path("a.pic"), "red.map", "scene.GLK", "3"});
    EXPECT_EQ(line.session, QStringLiteral("scene.GLK"));
    EXPECT_TRUE(line.stacks.isEmpty());
    EXPECT_TRUE(line.maps.isEmpty());
    EXPECT_TRUE(line.numbers.empty());
}

TEST_F(CommandLineFilesTest, FormsByTheCountOfNumbers)
{
    // No numbers means whole stacks, three a slice range and five a raw file; two fit no form.
    EXPECT_EQ(parse({path("a.pic")}).form(), CommandLineFiles::Whole);
    EXPECT_EQ(parse({path("a.pic"), "p.map", "2", "5"}).form(), CommandLineFiles::BadCount);
    EXPECT_EQ(parse({path("a.pic"), "p.map", "2", "5", "9"}).form(), CommandLineFiles::SliceRange);
    EXPECT_EQ(parse({path("raw.dat"), "p.map", "0", "4", "64", "32", "0"}).form(), CommandLineFiles::Raw);
    // Numbers that do not fit an unsigned are no numbers.
    EXPECT_TRUE(parse({"99999999999"}).numbers.empty());
}

TEST_F(CommandLineFilesTest, SliceRangeFromArgumentsThreeAndFour)
{
    int first = -1, last = -1;
    QString error;
    EXPECT_TRUE(parse({path("a.pic"), "p.map", "2", "5", "1"}).sliceRange(&first, &last, &error));
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 5);
    // Three numbers still make this a slice range by count; it fails because first, 5, lies after
    // last, 2.
    EXPECT_FALSE(parse({path("a.pic"), "p.map", "5", "2", "1"}).sliceRange(&first, &last, &error));
    EXPECT_FALSE(error.isEmpty());
    // Positions 3 and 4 are not numbers here.
    EXPECT_FALSE(parse({path("a.pic"), "2", "5", "p.map", "1"}).sliceRange(&first, &last, &error));
}

// The raw file joins even though no reader knows it; the numbers are checked
// before anything is allocated for them.
TEST_F(CommandLineFilesTest, RawFormTakesArgumentOneAsTheFile)
{
    // By position: 1 is the file, 2 the palette, 3 and 4 the slices, 5 and 6 the width and height,
    // 7 the header.
    const CommandLineFiles line = parse({path("raw.dat"), "p.map", "1", "4", "64", "32", "16"});
    EXPECT_EQ(line.stacks, (QStringList{path("raw.dat")}));
    CommandLineFiles::RawRequest raw;
    QString error;
    ASSERT_TRUE(line.rawRequest(&raw, &error)) << qPrintable(error);
    EXPECT_EQ(raw.file, path("raw.dat"));
    EXPECT_EQ(raw.palette, QStringLiteral("p.map"));
    EXPECT_EQ(raw.first, 1);
    EXPECT_EQ(raw.last, 4);
    EXPECT_EQ(raw.width, 64);
    EXPECT_EQ(raw.height, 32);
    EXPECT_EQ(raw.header, 16);

    struct Bad {
        QStringList args;
    };
    // Each row still holds five numbers, so the count alone rejects none of them. 3000000000 fits
    // a 32-bit unsigned and is kept as a number, but exceeds the largest int, 2147483647.
    const Bad bad[] = {
        {{path("raw.dat"), "p.map", "0", "4", "0", "32", "0"}},          // no width
        {{path("raw.dat"), "p.map", "4", "1", "64", "32", "0"}},         // last before first
        {{path("raw.dat"), "p.map", "0", "4", "64", "32", "3000000000"}}, // past int
        {{path("raw.dat"), "0", "4", "64", "32", "0", "p.map"}},         // positions shifted
    };
    for (const Bad& b : bad)
        EXPECT_FALSE(parse(b.args).rawRequest(&raw, &error)) << qPrintable(b.args.join(' '));
    // Fewer than eight arguments.
    EXPECT_FALSE(CommandLineFiles({"gelk2", "0", "4", "64", "32", "0"}).rawRequest(&raw, &error));
}
