// The members a numbered set of names misses, and the folder listing every
// road of sets shares.
#include "ui/main/numberedset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

// Checks that gaps in numbered file names are found and filled, and that a folder is listed by its
// entries' names alone. One table drives the gap search: a row gives the names, the digit runs to
// count and the names expected to be missing, and the same row then checks the filled-up list. The
// folder test makes entries that are awkward to open or resolve and compares what comes back.
// PrintTo lets a failed comparison show a name as quoted text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

TEST(NumberedSet, NamesTheMembersMissingFromTheNumbers)
{
    struct Row
    {
        const char* what;
        QStringList names;
        std::vector<int> runs; // counted runs; none: those that differ
        QStringList missing;
    };
    // The step comes from the numbers present: 0, 5, 10 and 20 go by 5, so only 15 is missing. Two
    // runs can form a grid: t1 to t3 by z1 to z2 makes six names, five are given, so s_t2_z2.tif
    // is missing. A run that is not counted is copied from the member before the gap, so
    // r07_t3.tif follows r07_t2.tif.
    const Row rows[] = {
        {"a time point in the middle", {"tl_t01.tif", "tl_t02.tif", "tl_t04.tif", "tl_t05.tif"}, {}, {"tl_t03.tif"}},
        {"two together", {"a1.pic", "a2.pic", "a5.pic", "a6.pic", "a7.pic"}, {}, {"a3.pic", "a4.pic"}},
        {"none at either end", {"x_02.tif", "x_03.tif", "x_04.tif"}, {}, {}},
        {"every fifth acquisition", {"t000.tif", "t005.tif", "t010.tif", "t020.tif"}, {}, {"t015.tif"}},
        {"as many digits as the member before", {"c8.tif", "c9.tif", "c11.tif"}, {}, {"c10.tif"}},
        {"unpadded numbers", {"c7.tif", "c9.tif", "c10.tif"}, {}, {"c8.tif"}},
        {"wavelengths step nowhere", {"cell_405.tif", "cell_488.tif", "cell_561.tif"}, {}, {}},
        {"a number that does not differ is no count", {"2024_t1.tif", "2024_t3.tif", "2024_t2.tif", "2024_t5.tif"},
         {}, {"2024_t4.tif"}},
        {"families apart", {"a_01.tif", "a_02.tif", "a_04.tif", "b_01.tif", "b_03.tif", "notes.txt", "b_04.tif"}, {},
         {"a_03.tif", "b_02.tif"}},
        {"two members count by one", {"t1.tif", "t3.tif"}, {}, {"t2.tif"}},
        {"two members far apart", {"t000.tif", "t005.tif"}, {}, {}},
        {"a slice missing in a later time point", {"s_t1_z1.tif", "s_t1_z2.tif", "s_t2_z1.tif", "s_t3_z1.tif",
                                                   "s_t3_z2.tif"},
         {}, {"s_t2_z2.tif"}},
        {"a whole time point of slices",
         {"s_t1_z1.tif", "s_t1_z2.tif", "s_t2_z1.tif", "s_t2_z2.tif", "s_t4_z1.tif", "s_t4_z2.tif"}, {0, 1},
         {"s_t3_z1.tif", "s_t3_z2.tif"}},
        {"only the counted run counts", {"r01_t1.tif", "r07_t2.tif", "r03_t4.tif"}, {1}, {"r07_t3.tif"}},
        {"numbers that rise together are no grid", {"i001_t01.tif", "i002_t02.tif", "i003_t03.tif", "i005_t05.tif"},
         {}, {}},
        {"times of day: too far apart", {"img_093512.tif", "img_093547.tif", "img_094013.tif"}, {}, {}},
        {"one member", {"t05.tif"}, {}, {}},
        {"no numbers", {"a.tif", "b.tif"}, {}, {}},
        {"a run too long to be a number",
         {"x12345678901234567890_1.tif", "x12345678901234567890_2.tif", "x12345678901234567890_4.tif"}, {},
         {"x12345678901234567890_3.tif"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(numberedset::missingMembers(r.names, r.runs), r.missing);
        // The filled list must equal the given and missing names put together and sorted, so both
        // functions have to agree on every row.
        QStringList all = r.names + r.missing;
        numberedset::sortNames(all);
        EXPECT_EQ(numberedset::withMissingMembers(r.names, r.runs), all);
    }
    // Runs are numbered from 0: position 5 is in "01", position 10 in "001", and position 4 is the
    // letter t, which gives -1.
    EXPECT_EQ(numberedset::runAt("img_t01_z001.tif", 5), 0);
    EXPECT_EQ(numberedset::runAt("img_t01_z001.tif", 10), 1);
    EXPECT_EQ(numberedset::runAt("img_t01_z001.tif", 4), -1);
}

TEST(NumberedSet, TheFolderListsEveryEntryThatMatches)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* n : {"b.tif", "A.tif", "notes.txt", "unreadable.tif"}) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("unreadable.tif"), QFileDevice::Permissions()));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
    // The link's target does not exist, so a listing that follows links would drop it.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere/x"), dir.filePath("link.tif")));
    // Opening a FIFO for reading waits for a writer, so a listing that opened its entries could
    // hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.tif")).constData(), 0644), 0);
    const QStringList all =
        numberedset::listFolder(dir.path(), [](const QString& name) { return name.endsWith(".tif"); });
    EXPECT_EQ(all, (QStringList{"A.tif", "b.tif", "fifo.tif", "folder.tif", "link.tif", "unreadable.tif"}));
    // Without a filter all seven entries come back: four files, the folder, the link and the FIFO.
    EXPECT_EQ(numberedset::listFolder(dir.path(), nullptr).size(), 7);
    EXPECT_TRUE(numberedset::listFolder(dir.filePath("gone"), nullptr).isEmpty());
}
