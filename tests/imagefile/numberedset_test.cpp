// The set a list of names or a folder gives: its family in the order of its
// numbers, the members missing from the numbers in their place, and the
// names left out; and the folder listing every road of sets shares.
#include "imagefile/numberedset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

QStringList numbered(const char* format, std::initializer_list<int> numbers)
{
    QStringList names;
    for (int n : numbers)
        names << QString::asprintf(format, n);
    return names;
}

QString withControl(const char* before, ushort control, const char* after)
{
    return QString::fromUtf8(before) + QChar(control) + QString::fromUtf8(after);
}

} // namespace

TEST(NumberedSet, TakesOneFamilyInTheOrderOfItsNumbersWithItsMissingMembers)
{
    struct Row
    {
        const char* what;
        QStringList names;
        std::vector<int> runs; // counted runs; none: the run of the most numbers
        QStringList members;
        QStringList leftOut;
    };
    const QString ctl1 = withControl("a", 1, ".tif");
    const Row rows[] = {
        // The order of the numbers.
        {"numbers without padding", numbered("tl_t%d.tif", {1, 10, 11, 12, 2, 3, 4, 5, 6, 7, 8, 9}), {},
         numbered("tl_t%d.tif", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), {}},
        {"padded numbers keep their order", numbered("z%03d.tif", {12, 0, 7, 100, 3}), {},
         numbered("z%03d.tif", {0, 3, 7, 12, 100}), {}},
        {"from 5 in steps of 2", numbered("p_%d.tif", {13, 5, 11, 7, 9}), {}, numbered("p_%d.tif", {5, 7, 9, 11, 13}),
         {}},
        {"from 0 in steps of 30, one missing", numbered("s%d.tif", {0, 30, 90, 120, 150}), {},
         numbered("s%d.tif", {0, 30, 60, 90, 120, 150}), {}},
        {"a missing member of another width", numbered("c%d.tif", {8, 9, 11}), {}, numbered("c%d.tif", {8, 9, 10, 11}),
         {}},
        {"a number padded and one not", {"t01.tif", "t2.tif", "t10.tif", "t03.tif"}, {},
         {"t01.tif", "t2.tif", "t03.tif", "t10.tif"}, {}},
        {"other Unicode around the numbers", {"细胞_t10.tif", "细胞_t2.tif", "细胞_t1.tif", "Zellé_t2.tif"}, {},
         {"细胞_t1.tif", "细胞_t2.tif", "细胞_t10.tif"}, {"Zellé_t2.tif"}},
        {"digits of other scripts are no number", {"x\u0663_1.tif", "x\u0661_1.tif", "x\u0662_1.tif"}, {},
         {"x\u0661_1.tif", "x\u0662_1.tif", "x\u0663_1.tif"}, {}},

        // Members missing from the numbers.
        {"a time point in the middle", {"tl_t01.tif", "tl_t02.tif", "tl_t04.tif", "tl_t05.tif"}, {},
         numbered("tl_t%02d.tif", {1, 2, 3, 4, 5}), {}},
        {"two together", {"a1.pic", "a2.pic", "a5.pic", "a6.pic", "a7.pic"}, {},
         numbered("a%d.pic", {1, 2, 3, 4, 5, 6, 7}), {}},
        {"none at either end", {"x_02.tif", "x_03.tif", "x_04.tif"}, {}, {"x_02.tif", "x_03.tif", "x_04.tif"}, {}},
        {"every fifth acquisition", {"t000.tif", "t005.tif", "t010.tif", "t020.tif"}, {},
         numbered("t%03d.tif", {0, 5, 10, 15, 20}), {}},
        {"wavelengths step nowhere", {"cell_405.tif", "cell_488.tif", "cell_561.tif"}, {},
         {"cell_405.tif", "cell_488.tif", "cell_561.tif"}, {}},
        {"a number that does not differ is no count", {"2024_t1.tif", "2024_t3.tif", "2024_t2.tif", "2024_t5.tif"},
         {}, numbered("2024_t%d.tif", {1, 2, 3, 4, 5}), {}},
        {"two members invent nothing", {"t3.tif", "t1.tif"}, {}, {"t1.tif", "t3.tif"}, {}},
        {"two members far apart", {"t000.tif", "t005.tif"}, {}, {"t000.tif", "t005.tif"}, {}},
        {"a slice missing in a later time point",
         {"s_t1_z1.tif", "s_t1_z2.tif", "s_t2_z1.tif", "s_t3_z1.tif", "s_t3_z2.tif"}, {0, 1},
         {"s_t1_z1.tif", "s_t1_z2.tif", "s_t2_z1.tif", "s_t2_z2.tif", "s_t3_z1.tif", "s_t3_z2.tif"}, {}},
        {"a whole time point of slices",
         {"s_t1_z1.tif", "s_t1_z2.tif", "s_t2_z1.tif", "s_t2_z2.tif", "s_t4_z1.tif", "s_t4_z2.tif"}, {0, 1},
         {"s_t1_z1.tif", "s_t1_z2.tif", "s_t2_z1.tif", "s_t2_z2.tif", "s_t3_z1.tif", "s_t3_z2.tif", "s_t4_z1.tif",
          "s_t4_z2.tif"},
         {}},
        {"only the counted run counts", {"r01_t1.tif", "r07_t2.tif", "r03_t4.tif"}, {1},
         {"r01_t1.tif", "r03_t4.tif", "r07_t2.tif", "r07_t3.tif"}, {}},
        {"times of day: too far apart", {"img_093512.tif", "img_093547.tif", "img_094013.tif"}, {},
         {"img_093512.tif", "img_093547.tif", "img_094013.tif"}, {}},
        {"a run too long to be a number",
         {"x12345678901234567890_1.tif", "x12345678901234567890_2.tif", "x12345678901234567890_4.tif"}, {},
         numbered("x12345678901234567890_%d.tif", {1, 2, 3, 4}), {}},

        // Runs that change together count as one.
        {"two channels named by their wavelengths", {"cell_c2_561nm.pic", "cell_c1_488nm.pic"}, {},
         {"cell_c1_488nm.pic", "cell_c2_561nm.pic"}, {}},
        {"two time points named by their minutes", {"img_T1_15min.tif", "img_T0_0min.tif"}, {},
         {"img_T0_0min.tif", "img_T1_15min.tif"}, {}},
        {"numbers that rise together step nowhere",
         {"i001_t01.tif", "i002_t02.tif", "i003_t03.tif", "i005_t05.tif"}, {},
         {"i001_t01.tif", "i002_t02.tif", "i003_t03.tif", "i005_t05.tif"}, {}},

        // Several sets in one list: the largest family, the first on a tie.
        {"two series", {"b_t01.tif", "a_t02.tif", "b_t02.tif", "a_t01.tif", "a_t03.tif", "b_t03.tif"}, {},
         {"a_t01.tif", "a_t02.tif", "a_t03.tif"}, {"b_t01.tif", "b_t02.tif", "b_t03.tif"}},
        {"families apart", {"a_01.tif", "a_02.tif", "a_04.tif", "b_01.tif", "b_03.tif", "notes.txt", "b_04.tif"}, {},
         numbered("a_%02d.tif", {1, 2, 3, 4}), {"b_01.tif", "b_03.tif", "b_04.tif", "notes.txt"}},
        {"two wavelengths", numbered("cell_w2_t%d.tif", {1, 2, 3, 4}) + numbered("cell_w1_t%d.tif", {1, 2, 3, 4}), {},
         numbered("cell_w1_t%d.tif", {1, 2, 3, 4}), numbered("cell_w2_t%d.tif", {1, 2, 3, 4})},
        {"the position of more time points", numbered("pos1_t%d.tif", {1, 2, 3}) + numbered("pos2_t%d.tif", {1, 2, 3, 4}),
         {}, numbered("pos2_t%d.tif", {1, 2, 3, 4}), numbered("pos1_t%d.tif", {1, 2, 3})},
        {"a copy", numbered("tl_t%02d.tif", {1, 2, 3, 4}) << "tl_t03 copy.tif", {},
         numbered("tl_t%02d.tif", {1, 2, 3, 4}), {"tl_t03 copy.tif"}},
        {"a thumbnail", numbered("tl_t%d.tif", {1, 2, 3}) << "tl_thumb.tif", {}, numbered("tl_t%d.tif", {1, 2, 3}),
         {"tl_thumb.tif"}},
        {"no two names make a family", {"b.tif", "a.tif", "C.tif"}, {}, {"a.tif", "b.tif", "C.tif"}, {}},
        {"one member", {"t05.tif"}, {}, {"t05.tif"}, {}},

        // Control characters are characters of the name, nothing else.
        {"a control character where a number stands", {"a1.tif", ctl1, "a3.tif", "a4.tif"}, {},
         numbered("a%d.tif", {1, 2, 3, 4}), {ctl1}},
        {"control characters in every name",
         {withControl("x", 2, "_1.tif"), withControl("x", 2, "_3.tif"), withControl("x", 2, "_4.tif"),
          withControl("x", 1, "_2.tif")},
         {},
         {withControl("x", 2, "_1.tif"), withControl("x", 2, "_2.tif"), withControl("x", 2, "_3.tif"),
          withControl("x", 2, "_4.tif")},
         {withControl("x", 1, "_2.tif")}},
        {"a control character as a counted run's neighbour", {withControl("", 1, "1.tif"), "1.tif", "3.tif", "4.tif"},
         {0}, {"1.tif", "2.tif", "3.tif", "4.tif"}, {withControl("", 1, "1.tif")}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const numberedset::Set set = numberedset::setOf(r.names, r.runs);
        EXPECT_EQ(set.members, r.members);
        EXPECT_EQ(set.leftOut, r.leftOut);
    }
    EXPECT_EQ(numberedset::runAt("img_t01_z001.tif", 5), 0);
    EXPECT_EQ(numberedset::runAt("img_t01_z001.tif", 10), 1);
    EXPECT_EQ(numberedset::runAt("img_t01_z001.tif", 4), -1);
}

TEST(NumberedSet, SortsNamesByTheValueOfTheirNumbers)
{
    const struct
    {
        QStringList names;
        QStringList sorted;
    } rows[] = {
        {{"t10.tif", "t9.tif", "T1.tif", "t100.tif"}, {"T1.tif", "t9.tif", "t10.tif", "t100.tif"}},
        {{"a.tif", "a1.tif", "a01.tif", "A1.tif"}, {"a.tif", "a01.tif", "A1.tif", "a1.tif"}},
        {{"x2_y10", "x10_y2", "x2_y9"}, {"x2_y9", "x2_y10", "x10_y2"}},
        {{"n99999999999999999999", "n100000000000000000000", "n0000000000000000000001"},
         {"n0000000000000000000001", "n99999999999999999999", "n100000000000000000000"}},
    };
    for (const auto& r : rows) {
        QStringList names = r.names;
        numberedset::sortNames(names);
        EXPECT_EQ(names, r.sorted);
    }
}

TEST(NumberedSet, TheFolderListsEveryEntryThatMatches)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* n : {"b.tif", "A.tif", "notes.txt", "unreadable.tif", "t10.tif", "t9.tif"}) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("unreadable.tif"), QFileDevice::Permissions()));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere/x"), dir.filePath("link.tif")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.tif")).constData(), 0644), 0);
    const auto tif = [](const QString& name) { return name.endsWith(".tif"); };
    const QStringList all = numberedset::listFolder(dir.path(), tif);
    EXPECT_EQ(all, (QStringList{"A.tif", "b.tif", "fifo.tif", "folder.tif", "link.tif", "t9.tif", "t10.tif",
                                "unreadable.tif"}));
    EXPECT_EQ(numberedset::listFolder(dir.path(), nullptr).size(), 9);
    EXPECT_TRUE(numberedset::listFolder(dir.filePath("gone"), nullptr).isEmpty());
    // The folder's set: the family t9, t10 (nothing invented between two);
    // the rest left out, the FIFO never opened.
    const numberedset::Set set = numberedset::listSet(dir.path(), tif);
    EXPECT_EQ(set.members, (QStringList{"t9.tif", "t10.tif"}));
    EXPECT_EQ(set.leftOut, (QStringList{"A.tif", "b.tif", "fifo.tif", "folder.tif", "link.tif", "unreadable.tif"}));
}
