// Finding a batch series from its first file, and taking a stack of the
// series in place of a stack's first time point.
#include "app/openfailure.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "tests/threads/loadfixtures.h"
#include "ui/movie/movieseries.h"

#include <gtest/gtest.h>

using namespace loadfixtures;

namespace {

// A failed ASSERT_TRUE leaves only this helper; the calling test goes on. The QFile closes on
// return, so the bytes are written out before a reader opens the path.
void writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(MovieSeries, PatternSearchesAnywhereWithDigitsAndBlanks)
{
    const QStringList cells{"cell_t00.pic", "cell_t99.pic", "cell_t123.pic", "old_cell_t05.pic", "cell_t5.pic",
                            "Cell_t05.pic"};
    // Each digit matches one digit and the search is not anchored: cell_t05 finds cell_t12 inside
    // cell_t123 and the tail of old_cell_t05. In cell_t5 there is one digit too few, and Cell_t05
    // differs in case.
    EXPECT_EQ(MovieSeries::matching("cell_t05", cells),
              (QStringList{"cell_t00.pic", "cell_t99.pic", "cell_t123.pic", "old_cell_t05.pic"}));
    // A blank becomes \s+, so two blanks match as well, but a name with none, exp3 t9.lsm, does
    // not.
    EXPECT_EQ(MovieSeries::pattern("exp 2 t1"), "exp\\s+(\\d)\\s+t(\\d)");
    EXPECT_EQ(MovieSeries::matching("exp 2 t1", {"exp 3 t9.lsm", "exp  3 t9.lsm", "exp3 t9.lsm"}),
              (QStringList{"exp 3 t9.lsm", "exp  3 t9.lsm"}));
    // The dot stands for any character, as it always has.
    EXPECT_EQ(MovieSeries::matching("a.b01", {"a.b23.tif", "aXb23.tif"}), (QStringList{"a.b23.tif", "aXb23.tif"}));
    // Other metacharacters stand for themselves and never break the search.
    EXPECT_EQ(MovieSeries::pattern("a(1)+[2]"), "a\\((\\d)\\)\\+\\[(\\d)\\]");
    EXPECT_EQ(MovieSeries::matching("a(1)+[2]", {"a(3)+[4].pic", "a3+4.pic", "a(3)[4].pic"}),
              (QStringList{"a(3)+[4].pic"}));
    // The 2 between the braces is still a digit that may vary, so x{7} matches, while the braces,
    // bar and anchors must be found literally and xx.pic is passed over.
    EXPECT_EQ(MovieSeries::matching("x{2}|^$*?\\", {"x{7}|^$*?\\.pic", "xx.pic"}), (QStringList{"x{7}|^$*?\\.pic"}));
    // The time-frame movie maker reads a "?" as one more digit.
    EXPECT_EQ(MovieSeries::pattern("t?5", MovieSeries::QuestionMarkDigit), "t(\\d)(\\d)");
    EXPECT_EQ(MovieSeries::matching("t?5", {"t35.pic", "t?5.pic"}, MovieSeries::QuestionMarkDigit),
              (QStringList{"t35.pic"}));
}

TEST(MovieSeries, CollectsOneStackPerFile)
{
    QTemporaryDir dir;
    for (int t = 0; t < 10; ++t)
        writeBiorad(dir, QString("cell_t%1.pic").arg(t, 2, 10, QLatin1Char('0')), 8, 8, 2, t);
    writeText(dir.filePath("notes.txt"), "cell_t01 notes");
    MovieSeries series;
    // Starting from the sixth file still gives the whole series from t00. Each file becomes a time
    // point of its own, a list of one full path, while the summary shows bare names.
    ASSERT_EQ(series.collect(dir.filePath("cell_t05.pic")), MovieSeries::Files);
    EXPECT_EQ(series.summary(), "Matched 10 files. cell_t00.pic ... cell_t09.pic.\n10 time points.");
    ASSERT_EQ(series.size(), 10);
    EXPECT_EQ(series.files()[0], QStringList{dir.filePath("cell_t00.pic")});
    EXPECT_EQ(series.files()[9], QStringList{dir.filePath("cell_t09.pic")});
}

TEST(MovieSeries, RefusalsAndTiffSeries)
{
    QTemporaryDir dir;
    MovieSeries series;
    // An empty or blank path, a missing file and a directory all give the same outcome, NoFile.
    EXPECT_EQ(series.collect(""), MovieSeries::NoFile);
    EXPECT_EQ(series.collect("   "), MovieSeries::NoFile);
    EXPECT_EQ(series.collect(dir.filePath("gone.pic")), MovieSeries::NoFile);
    EXPECT_EQ(series.collect(dir.path()), MovieSeries::NoFile);

    // A first file that opens nothing is named as File > Open names it: a
    // damaged one that a reader took with the reader's reason, not as a
    // file of no known format.
    writeText(dir.filePath("junk.xyz"), QByteArray(200, 'x'));
    writeText(dir.filePath("empty.pic"), QByteArray());
    const QString whole = writeMTiff(dir, "whole.tif", 16, 16, 4);
    {
        QFile in(whole);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        // Half of the TIFF keeps the header at its start, so a reader still takes the file but
        // cannot finish it. That gives Unreadable, where 200 bytes of x give UnknownType.
        writeText(dir.filePath("cut.tif"), in.read(in.size() / 2));
    }
    const struct
    {
        const char* name;
        MovieSeries::Outcome outcome;
        QString message;
    } refused[] = {
        {"junk.xyz", MovieSeries::UnknownType, "junk.xyz does not appear to be any image file format recognized by Gelk."},
        {"empty.pic", MovieSeries::Unreadable, "empty.pic is empty"},
        {"cut.tif", MovieSeries::Unreadable, "Could not read cut.tif:\n"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.name);
        const QString path = dir.filePath(r.name);
        EXPECT_EQ(series.collect(path), r.outcome);
        // Only the start is compared, since for cut.tif the reader's own reason follows the line
        // break. The whole text is then held against whyNotOpened for a separately built
        // ImageFile.
        EXPECT_TRUE(series.message().startsWith(r.message)) << qPrintable(series.message());
        const ImageFile probe(QStringList{path});
        EXPECT_EQ(series.message(), openfailure::whyNotOpened(path, &probe));
        EXPECT_TRUE(series.empty());
    }

    // A header for 2 x 2 x 1 voxels of 8 bits, then the 4 bytes they need. The outcome differs
    // from that of junk.xyz: here it is the sequence of such files that is refused.
    writeText(dir.filePath("volume1.vff"), "ncaa\nsize=2 2 1;\nbits=8;\n\x0c\n" + QByteArray(4, '\7'));
    EXPECT_EQ(series.collect(dir.filePath("volume1.vff")), MovieSeries::Unrecognized);
    EXPECT_EQ(series.message(), "I'm sorry I don't know how to handle a sequence of files like " +
                                    dir.filePath("volume1.vff"));
    EXPECT_TRUE(series.empty());

    const QStringList slices = writeTiffSeries(dir, "s", 8, 8, 3);
    // Collecting from the second slice reports the first one through tiffFirst and leaves the
    // series empty. The time points then come from setFiles, here 3 lists of 2 names, hence 6
    // files.
    EXPECT_EQ(series.collect(slices[1]), MovieSeries::TiffSeries);
    EXPECT_EQ(series.tiffFirst(), slices[0]);
    EXPECT_TRUE(series.empty());
    series.setFiles({{"a", "b"}, {"c", "d"}, {"e", "f"}});
    EXPECT_EQ(series.tiffSummary(), "Matched 6 files. 3 time points.");
}

namespace {

// A stack whose time point 0 is the image read from path.
std::unique_ptr<VoxelArray> stackOf(const QString& path)
{
    auto array = std::make_unique<VoxelArray>(false);
    auto file = std::make_unique<ImageFile>(QStringList{path});
    // The range includes its last slice, hence fileZ - 1, and goes in steps of 1. Reading comes
    // before the move because file is null afterwards.
    EXPECT_TRUE(file->read(0, file->attributes().fileZ - 1, 1));
    array->files.push_back(std::move(file));
    return array;
}

} // namespace

TEST(MovieSeries, LoadTimepointChecksBeforeItReplaces)
{
    QTemporaryDir dir;
    // The last argument shifts the voxel values: the voxel checked below, at first index 1, is 1 +
    // 1 = 2 in a.pic and 7 + 1 = 8 in b.pic, which tells the two images apart.
    const QString first = writeBiorad(dir, "a.pic", 16, 12, 4, 1);
    const QString same = writeBiorad(dir, "b.pic", 16, 12, 4, 7);
    const QString fewer = writeBiorad(dir, "fewer.pic", 16, 12, 3);
    const QString wider = writeBiorad(dir, "wider.pic", 20, 12, 4);
    const QString deeper = dir.filePath("deeper.pic");
    ASSERT_TRUE(writeStack({deeper}, BIORAD, 16, 12, 4, 1, 16));
    const QString twoChannels = dir.filePath("two.tif");
    ASSERT_TRUE(writeStack({twoChannels}, MTIFF, 16, 12, 4, 2));
    const QString cut = writeBiorad(dir, "cut.pic", 16, 12, 4);
    {
        QFile f(cut);
        // Past the first 76 bytes only two of the four 16 x 12 slices remain, so the data ends
        // halfway through the stack.
        ASSERT_TRUE(f.resize(76 + 16 * 12 * 2));
    }
    writeText(dir.filePath("junk.pic"), QByteArray(300, 'j'));

    auto array = stackOf(first);
    ImageFile* original = array->files[0].get();
    MovieSeries series;
    const struct { QString file; QString error; } refusals[] = {
        {fewer, "This timepoint does not contain the same number of slices as the original timepoint.  Aborting..."},
        {twoChannels, "This timepoint does not have the same number of channels as the original timepoint. Aborting..."},
        // Stack 3 of the series is its fourth time point: counted from 1, as the readers count.
        {cut, "Could not load timepoint 4"},
        {dir.filePath("junk.pic"), "Could not load timepoint 4"},
        {wider, "Timepoint 4 is 20 x 12 x 4 with 8 bits; the original timepoint is 16 x 12 x 4 with 8 bits. "
                "Aborting..."},
        {deeper, "Timepoint 4 is 16 x 12 x 4 with 16 bits; the original timepoint is 16 x 12 x 4 with 8 bits. "
                 "Aborting..."},
    };
    for (const auto& r : refusals) {
        EXPECT_FALSE(series.loadTimepoint(array.get(), {r.file}, 3)) << qPrintable(r.file);
        EXPECT_EQ(series.errorString(), r.error);
        // The stack keeps its image, read and whole.
        ASSERT_EQ(array->files[0].get(), original);
        ASSERT_NE(original->stack(), nullptr);
        EXPECT_EQ(*original->byteVoxel(1, 0, 0, 0), 2);
    }
    ASSERT_TRUE(series.loadTimepoint(array.get(), {same}, 1)) << qPrintable(series.errorString());
    ImageFile* now = array->files[0].get();
    // A different address shows that the image was replaced. From here on original may point to a
    // destroyed object, so it is compared but not followed.
    EXPECT_NE(now, original);
    ASSERT_NE(now->stack(), nullptr);
    EXPECT_EQ(*now->byteVoxel(1, 0, 0, 0), 8);
    EXPECT_EQ(now->firstLayer, 0);
    EXPECT_EQ(now->lastLayer, 3);
}

TEST(MovieSeries, LoadTimepointKeepsTheReadRange)
{
    QTemporaryDir dir;
    const QString first = writeBiorad(dir, "a.pic", 8, 8, 6, 1);
    const QString next = writeBiorad(dir, "b.pic", 8, 8, 6, 5);
    const QString short4 = writeBiorad(dir, "c.pic", 8, 8, 4, 5);
    auto array = std::make_unique<VoxelArray>(false);
    auto file = std::make_unique<ImageFile>(QStringList{first});
    ASSERT_TRUE(file->read(1, 5, 2));
    // Reading 1 to 5 in steps of 2 takes slices 1, 3 and 5. The count is noted here because file
    // is null after the move.
    const int slices = file->attributes().z;
    array->files.push_back(std::move(file));
    MovieSeries series;
    ASSERT_TRUE(series.loadTimepoint(array.get(), {next}, 1)) << qPrintable(series.errorString());
    EXPECT_EQ(array->files[0]->attributes().z, slices);
    // The first slice in memory is slice 1 of the file, not slice 0, which is why 3 is added to
    // the fill value of 5.
    EXPECT_EQ(*array->files[0]->byteVoxel(0, 0, 0, 0), 5 + 3); // slice 1
    // The last slice of the range (5) is past a four-slice file.
    EXPECT_FALSE(series.loadTimepoint(array.get(), {short4}, 2));
    EXPECT_EQ(array->files[0]->attributes().z, slices);
}

// The lines of a movie's end box name each stack left out as it is named on
// disk, whatever its name holds.
TEST(MovieSeries, LeftOutLinesNameTheFilesAsTheyAre)
{
    EXPECT_EQ(MovieSeries::leftOutText({}).toStdString(), "");
    EXPECT_EQ(MovieSeries::leftOutText({{1, "cell_t1.tif", "cut short", 20}}).toStdString(),
              "A stack of the series could not be drawn; its frames are left out:\n"
              "Time point 2, cell_t1.tif (20 frames): cut short");
    // Indices count from 0 and the text from 1, so 0 and 3 show as time points 1 and 4. The
    // percent signs matter because chained QString::arg calls would also fill a %2 or %4 that came
    // in with a name or a reason.
    EXPECT_EQ(MovieSeries::leftOutText({{0, "100%2 dye.tif", "no memory", 10}, {3, "b%1.tif", "gone %4", 5}}).toStdString(),
              "2 stacks of the series could not be drawn; their frames are left out:\n"
              "Time point 1, 100%2 dye.tif (10 frames): no memory\n"
              "Time point 4, b%1.tif (5 frames): gone %4");
}

// The summary of a series found and the reasons a stack of it is refused
// name the files as they are on disk, whatever place markers ("%1") their
// names hold.
TEST(MovieSeries, FilesNamedWithPlaceMarkersAreShownAsTheyAre)
{
    QTemporaryDir dir;
    QStringList series;
    for (int t = 0; t < 3; ++t)
        series << writeBiorad(dir, "dye 100%2 t" + QString::number(t) + ".pic", 8, 6, 4, t);
    MovieSeries movie;
    ASSERT_EQ(movie.collect(series[1]), MovieSeries::Files);
    EXPECT_EQ(movie.summary().toStdString(), "Matched 3 files. dye 100%2 t0.pic ... dye 100%2 t2.pic.\n3 time points.");

    const QString twoChannels = dir.filePath("two%1.tif");
    ASSERT_TRUE(writeStack({twoChannels}, MTIFF, 8, 6, 4, 2));
    // These are the texts of reason(), which name the file, unlike those of errorString(). Slices
    // count from 1 here: a stack read as 0 to 3 shows as slices 1 to 4. Each file differs from the
    // 8 x 6 x 4 first stack in one respect.
    const struct { QString file; std::string reason; } refusals[] = {
        {writeBiorad(dir, "fewer%1 %2.pic", 8, 6, 3), "fewer%1 %2.pic has 3 slices; the movie shows slices 1 to 4 of each stack."},
        {twoChannels, "two%1.tif has 2 channels, the first stack 1."},
        {writeBiorad(dir, "wide%1.pic", 9, 6, 4),
         "wide%1.pic is 9 x 6 x 4 with 8 bits; the first stack is 8 x 6 x 4 with 8 bits."},
    };
    auto array = stackOf(series[0]);
    for (const auto& r : refusals) {
        EXPECT_FALSE(movie.loadTimepoint(array.get(), {r.file}, 1)) << qPrintable(r.file);
        EXPECT_EQ(movie.reason().toStdString(), r.reason);
    }
}
