// Grouping of numbered TIFF names into time points and channels, the
// folder filter and the name patterns, on lists in memory and in a folder.
#include "ui/main/tiffseriesgrouping.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stand in the global
// namespace, where QString lives. Moved into the unnamed namespace below it would not be found,
// and failed comparisons would no longer show the text in quotes.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

using Field = TiffSeriesGrouping::Field;

// Builds names with time varying slowest and slice fastest, all numbers counting from 1. With
// channels at 0 the format gets two numbers (time, slice), and qMax still lets the middle loop run
// once; with channels above 0 it gets three. The format must therefore hold exactly that many
// integer conversions. Three times, no channel and 20 slices give 60 names.
QStringList series(const char* format, int times, int channels, int slices)
{
    QStringList names;
    for (int t = 1; t <= times; ++t)
        for (int c = 1; c <= qMax(1, channels); ++c)
            for (int z = 1; z <= slices; ++z)
                names << (channels > 0 ? QString::asprintf(format, t, c, z) : QString::asprintf(format, t, z));
    return names;
}

// Drops the folder from each path, so a comparison of names depends neither on the folder passed
// to group() nor on the platform's separators.
QStringList bare(const QStringList& paths)
{
    QStringList names;
    for (const QString& p : paths)
        names << QFileInfo(p).fileName();
    return names;
}

} // namespace

TEST(TiffSeriesGrouping, FilterMatchesWholeNamesCaseSensitively)
{
    struct Row
    {
        const char* filter;
        const char* name;
        bool match;
    };
    // The rows with a[1]+ show that brackets and plus stand for themselves and do not act as
    // pattern syntax: "cell a1+07.tif" has no brackets and fails. In "aXXbYYbc" a star has to run
    // past the first b for the name to end in c.
    const Row rows[] = {
        {"img_t??_z???.tif", "img_t01_z001.tif", true},
        {"img_t??_z???.tif", "img_t01_z001.tiff", false},
        {"img_t??_z???.tif", "img_t1_z001.tif", false},
        {"img_t??_z???.tif", "IMG_t01_z001.tif", false},
        {"img_t??_z???.tif", "img_tab_zxyz.tif", true}, // "?" is any character
        {"cell*a[1]+??.tif", "cell  a[1]+07.tif", true}, // a space became "*"
        {"cell*a[1]+??.tif", "cella[1]+07.tif", true},
        {"cell*a[1]+??.tif", "cell a1+07.tif", false},
        {"a*b*c", "aXXbYYbc", true},
        {"a*b", "aXXbYYc", false},
        {"", "", true},
        {"x", "", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(TiffSeriesGrouping::matchesFilter(r.filter, r.name), r.match) << r.filter << " / " << r.name;

    TiffSeriesGrouping g;
    // A field is the zero-based column of its first digit and its width. In "img_t01_z001.tif" the
    // time digits fill columns 5 and 6 and the slice digits columns 9 to 11, and each digit turns
    // into one question mark.
    g.time = Field{5, 2};
    g.slice = Field{9, 3};
    EXPECT_EQ(g.folderFilter("img_t01_z001.tif"), "img_t??_z???.tif");
    g.time = Field{9, 2};
    // An empty field adds no question marks, so here just the two digits at column 9 are replaced,
    // while both spaces turn into stars.
    g.slice = Field{};
    EXPECT_EQ(g.folderFilter("my cell t01.tif"), "my*cell*t??.tif");
    EXPECT_EQ(TiffSeriesGrouping::wildcard("ab12cd", Field{2, 2}), "ab??cd");
}

TEST(TiffSeriesGrouping, TimePointsAndChannelsInOrder)
{
    // Time and slice fields: one list per time point, full paths.
    TiffSeriesGrouping g;
    g.time = Field{5, 2};
    g.slice = Field{9, 3};
    const QStringList names = series("img_t%02d_z%03d.tif", 3, 0, 20);
    ASSERT_TRUE(g.group(names, "/data/run")) << g.errorString().toStdString();
    ASSERT_EQ(g.lists.size(), 3u);
    EXPECT_EQ(g.timePoints, 3);
    // Without a channel field the count is 0, not 1, although each time point still gets one list.
    EXPECT_EQ(g.channelsPerTimePoint, 0);
    EXPECT_EQ(g.lists[1].size(), 20);
    EXPECT_EQ(g.lists[1].front(), QDir::toNativeSeparators("/data/run/img_t02_z001.tif"));
    EXPECT_EQ(g.lists[2].back(), QDir::toNativeSeparators("/data/run/img_t03_z020.tif"));

    // With a channel field between: t01 c1, t01 c2, t02 c1 ...
    TiffSeriesGrouping c;
    c.time = Field{5, 2};
    c.channel = Field{9, 1};
    c.slice = Field{12, 3};
    // Three times, two channels and four slices make 24 names, which group() divides into 3 * 2 =
    // 6 lists of four.
    const QStringList channelNames = series("img_t%02d_c%d_z%03d.tif", 3, 2, 4);
    ASSERT_TRUE(c.group(channelNames, "/d")) << c.errorString().toStdString();
    ASSERT_EQ(c.lists.size(), 6u);
    EXPECT_EQ(c.timePoints, 3);
    EXPECT_EQ(c.channelsPerTimePoint, 2);
    EXPECT_EQ(bare(c.lists[0]),
              (QStringList{"img_t01_c1_z001.tif", "img_t01_c1_z002.tif", "img_t01_c1_z003.tif", "img_t01_c1_z004.tif"}));
    // The list index is (time - 1) * channels + (channel - 1): index 1 is time 1, channel 2, and
    // index 2 is time 2, channel 1.
    EXPECT_EQ(QFileInfo(c.lists[1][0]).fileName(), "img_t01_c2_z001.tif");
    EXPECT_EQ(QFileInfo(c.lists[2][3]).fileName(), "img_t02_c1_z004.tif");

    // Slice before time: the names of one time number make its time point
    // wherever they stand in the listing.
    TiffSeriesGrouping zt;
    zt.slice = Field{5, 3};
    zt.time = Field{10, 2};
    QStringList ztNames;
    // Time is the inner loop here, so the two time points alternate in the listing. The second
    // list has to gather entries 1, 3 and 5, which a split into consecutive runs of three would
    // get wrong.
    for (int z = 1; z <= 3; ++z)
        for (int t = 1; t <= 2; ++t)
            ztNames << QString::asprintf("img_z%03d_t%02d.tif", z, t);
    ASSERT_TRUE(zt.group(ztNames, "/d"));
    EXPECT_EQ(zt.timePoints, 2);
    ASSERT_EQ(zt.lists.size(), 2u);
    EXPECT_EQ(bare(zt.lists[1]), (QStringList{"img_z001_t02.tif", "img_z002_t02.tif", "img_z003_t02.tif"}));

    // No fields at all: the whole listing is one time point.
    TiffSeriesGrouping none;
    ASSERT_TRUE(none.group({"only.tif"}, "/d"));
    EXPECT_EQ(none.lists, (std::vector<QStringList>{{QDir::toNativeSeparators("/d/only.tif")}}));
}

TEST(TiffSeriesGrouping, IncompleteSeriesAreRefused)
{
    TiffSeriesGrouping g;
    g.time = Field{5, 2};
    g.slice = Field{9, 3};
    QStringList names = series("img_t%02d_z%03d.tif", 3, 0, 5);
    // Leaves 14 of 15 names. The error text counts per time point, 4 against 5, with the first
    // time point as the measure.
    names.removeAll("img_t02_z003.tif");
    EXPECT_FALSE(g.group(names, "/d"));
    EXPECT_EQ(g.errorString(), "Time point 2 holds 4 files, time point 1 holds 5: the series is incomplete.");
    // A refused series leaves no partial lists behind, although time point 1 was complete.
    EXPECT_TRUE(g.lists.empty());

    TiffSeriesGrouping c;
    c.time = Field{5, 2};
    c.channel = Field{9, 1};
    c.slice = Field{12, 3};
    QStringList channelNames = series("img_t%02d_c%d_z%03d.tif", 2, 2, 3);
    // The gap sits in the last channel of the last time point, so a check that stopped at the
    // first time point or the first channel would miss it.
    channelNames.removeAll("img_t02_c2_z002.tif");
    EXPECT_FALSE(c.group(channelNames, "/d"));
    EXPECT_EQ(c.errorString(),
              "Channel 2 of time point 2 holds 2 files, the first channel holds 3: the series is incomplete.");

    // A whole channel missing from the second time point.
    QStringList missing = series("img_t%02d_c%d_z%03d.tif", 2, 2, 3);
    // Nine names stay, and each channel still present holds its full three slices. Slice counts
    // alone would pass this series; the number of channels per time point gives it away.
    for (int z = 1; z <= 3; ++z)
        missing.removeAll(QString::asprintf("img_t02_c2_z%03d.tif", z));
    // The same object is used again after a refusal, so the message expected next has to come from
    // this call and not from the one before.
    EXPECT_FALSE(c.group(missing, "/d"));
    EXPECT_EQ(c.errorString(), "Time point 2 has 1 channels, time point 1 has 2: the series is incomplete.");
    // An empty listing is refused too, rather than accepted as a series of no time points.
    EXPECT_FALSE(c.group({}, "/d"));
}

TEST(TiffSeriesGrouping, FolderListingSortsWithoutCase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The names mix upper and lower case so that a sort by character code, which puts capitals
    // first, would give another order. The .txt file is there for the filter to leave out.
    for (const char* n : {"B_01.tif", "a_02.tif", "a_01.tif", "c_01.txt", "A_03.tif"}) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // A folder keeps its place in the series, for the load to name it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("d_01.tif"));
    EXPECT_EQ(TiffSeriesGrouping::listFolder(dir.path(), "?_??.tif"),
              (QStringList{"a_01.tif", "a_02.tif", "A_03.tif", "B_01.tif", "d_01.tif"}));
    EXPECT_TRUE(TiffSeriesGrouping::listFolder(dir.path(), "x_??.tif").isEmpty());
}

// Each field is known by its place among a name's numbers, whatever their
// widths: unpadded names group as padded ones do, in the order of their
// numbers (as the folder listing gives them), whichever name was picked.
TEST(TiffSeriesGrouping, FieldsAreTheNamesNumbersWhateverTheirWidth)
{
    struct Row
    {
        const char* format; // time, [channel,] slice
        int times, channels, slices;
        const char* picked;
        // The columns are those of the picked name and fit other names only by chance. Picking
        // "s_t10_z2.tif" puts the slice at column 7, where "s_t1_z1.tif" has its dot.
        Field time, channel, slice;
    };
    const Row rows[] = {
        {"s_t%d_z%d.tif", 12, 0, 3, "s_t1_z1.tif", {3, 1}, {}, {6, 1}},
        {"s_t%d_z%d.tif", 3, 0, 12, "s_t1_z1.tif", {3, 1}, {}, {6, 1}},
        {"s_t%02d_z%02d.tif", 12, 0, 3, "s_t01_z01.tif", {3, 2}, {}, {7, 2}},
        {"s_t%d_z%d.tif", 12, 0, 3, "s_t10_z2.tif", {3, 2}, {}, {7, 1}},
        {"s_t%d_c%d_z%d.tif", 2, 2, 11, "s_t1_c1_z1.tif", {3, 1}, {6, 1}, {9, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.format) + " picked " + r.picked);
        QStringList names = series(r.format, r.times, r.channels, r.slices);
        // The sort comes before group() to give the names the order of a folder listing. The
        // expected lists below run by number, so z10 belongs after z9 and not straight after z1,
        // as plain text order would have it.
        TiffSeriesGrouping::sortNames(names);
        TiffSeriesGrouping g;
        g.time = r.time;
        g.channel = r.channel;
        g.slice = r.slice;
        g.picked = r.picked;
        ASSERT_TRUE(g.group(names, "/d")) << g.errorString().toStdString();
        EXPECT_EQ(g.timePoints, r.times);
        EXPECT_EQ(g.channelsPerTimePoint, r.channels);
        const int lists = r.times * qMax(1, r.channels);
        ASSERT_EQ(int(g.lists.size()), lists);
        for (int k = 0; k < lists; ++k) {
            // Turns a list index back into time and channel. With two channels, k = 3 gives t = 2
            // and c = 2. Without channels the divisor is 1, so t is k + 1 and c stays 1 and goes
            // unused.
            const int t = k / qMax(1, r.channels) + 1, c = k % qMax(1, r.channels) + 1;
            QStringList expected;
            for (int z = 1; z <= r.slices; ++z)
                expected << (r.channels > 0 ? QString::asprintf(r.format, t, c, z) : QString::asprintf(r.format, t, z));
            EXPECT_EQ(bare(g.lists[size_t(k)]), expected) << "list " << k;
        }
    }
}
