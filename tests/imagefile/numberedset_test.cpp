// The set a list of names or a folder gives: its family in the order of its
// numbers, the members missing from the numbers in their place, and the
// names left out; and the folder listing every road of sets shares.
#include "imagefile/numberedset.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the global
// namespace beside QString; moved into the unnamed namespace below it would no longer be picked
// up. With it a failed comparison of names or name lists prints readable quoted text, in UTF-8 for
// names such as 细胞_t10.tif.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace {

// The format must take exactly one int. Names come out in the order of the numbers given, so a
// shuffled list makes an unsorted input and a rising one an expected result: "z%03d.tif" with {12,
// 0} gives z012.tif, then z000.tif.
QStringList numbered(const char* format, std::initializer_list<int> numbers)
{
    QStringList names;
    for (int n : numbers)
        names << QString::asprintf(format, n);
    return names;
}

// Taking the control character as a code keeps it apart from the text after it. In a literal, a
// hex escape swallows the hex digits that follow, so U+0001 before "1.tif" could not be written as
// one plain string.
QString withControl(const char* before, ushort control, const char* after)
{
    return QString::fromUtf8(before) + QChar(control) + QString::fromUtf8(after);
}

} // namespace

// Each row is one call of setOf and the whole result expected from it. Members can outnumber the
// names given, because a gap in the numbers is filled with the name the missing file would have:
// s0, s30, s90, s120 and s150 give six members, s60.tif among them.
TEST(NumberedSet, TakesOneFamilyInTheOrderOfItsNumbersWithItsMissingMembers)
{
    // Rows are filled by position, so an empty runs or leftOut still needs its {}. Only the last
    // field may be omitted, since it has a default.
    struct Row
    {
        const char* what;
        // Often shuffled on purpose: setOf has to do the ordering itself, unlike setOfSorted
        // further down.
        QStringList names;
        // Runs of digits are numbered from 0, left to right. In r01_t1.tif the 1 in {1} means the
        // number after t, so only gaps in t are filled and r03 to r07 invents nothing; {0, 1} in
        // s_t1_z1.tif fills gaps in both.
        std::vector<int> runs; // counted runs; none: the one number that varies
        QStringList members;
        // Compared in sorted order, not in the order given: b_04.tif comes after notes.txt in the
        // input of "families apart" but before it here.
        QStringList leftOut;
        // Empty when a single number varies, when the varying numbers change together, or when all
        // of them are counted runs. The bounds are the smallest and largest value, not those of
        // the first and last member: the minutes 58, 59 and 00 of the date row give 00–59.
        QStringList varying{}; // the numbers said to vary: label, first and last as written
    };
    // U+0001 stands where the 2 would be. Its row expects a2.tif to be filled in from 1, 3 and 4
    // and this name to be left out, so it is needed on both sides of that row.
    const QString ctl1 = withControl("a", 1, ".tif");
    // The rows pin down when a gap may be filled. 1, 2, 5, 6, 7 has a step of 1 and gains 3 and 4;
    // 0, 5, 10, 20 has a step of 5 and gains 15. Nothing is added between only two members, where
    // the step changes (0 to 120 by 30, then 135 and 150), or where far more would be missing than
    // held (1, 2, 12 lacks nine). Loosening one of these rules would report files that never
    // existed.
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
         {"r01_t1.tif", "r03_t4.tif", "r07_t2.tif", "r07_t3.tif"}, {}, {"r 01–07", "t 1–4"}},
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
        {"numbers that rise together: both show the gap",
         {"i001_t01.tif", "i002_t02.tif", "i003_t03.tif", "i005_t05.tif"}, {},
         {"i001_t01.tif", "i002_t02.tif", "i003_t03.tif", "i004_t04.tif", "i005_t05.tif"}, {}},
        {"time points named by their minutes, one missing",
         {"img_T0_0min.tif", "img_T1_15min.tif", "img_T2_30min.tif", "img_T4_60min.tif", "img_T5_75min.tif"}, {},
         {"img_T0_0min.tif", "img_T1_15min.tif", "img_T2_30min.tif", "img_T3_45min.tif", "img_T4_60min.tif",
          "img_T5_75min.tif"},
         {}},
        {"the minutes step nowhere, the time points show the gap",
         {"img_T0_0min.tif", "img_T1_15min.tif", "img_T2_30min.tif", "img_T4_50min.tif", "img_T5_70min.tif"}, {},
         {"img_T0_0min.tif", "img_T1_15min.tif", "img_T2_30min.tif", "img_T3_??min.tif", "img_T4_50min.tif",
          "img_T5_70min.tif"},
         {}},
        {"numbers that change together and disagree on a gap",
         {"a1_b1.tif", "a2_b2.tif", "a4_b3.tif", "a5_b4.tif", "a6_b5.tif"}, {},
         {"a1_b1.tif", "a2_b2.tif", "a4_b3.tif", "a5_b4.tif", "a6_b5.tif"}, {}},

        // Steps that leave a doubt invent nothing.
        {"30 s, then 15 s", numbered("img_%ds.tif", {0, 30, 60, 90, 120, 135, 150}), {},
         numbered("img_%ds.tif", {0, 30, 60, 90, 120, 135, 150}), {}},
        {"10 s, then 30 s", numbered("img_%ds.tif", {0, 10, 20, 30, 60, 90, 120}), {},
         numbered("img_%ds.tif", {0, 10, 20, 30, 60, 90, 120}), {}},
        {"10 s, then 20 s", numbered("img_%ds.tif", {0, 10, 20, 30, 40, 50, 70, 90}), {},
         numbered("img_%ds.tif", {0, 10, 20, 30, 40, 50, 70, 90}), {}},
        {"far more missing than held", numbered("t%d.tif", {1, 2, 12}), {}, numbered("t%d.tif", {1, 2, 12}), {}},

        // A number never splits a set: every file in the order of its
        // numbers, the numbers that vary said.
        {"a clock time", QStringList{"img_10-32-15.tif", "img_10-34-35.tif",
         "img_10-32-35.tif", "img_10-32-55.tif", "img_10-33-15.tif", "img_10-33-35.tif", "img_10-33-55.tif",
         "img_10-34-15.tif"}, {},
         {"img_10-32-15.tif", "img_10-32-35.tif", "img_10-32-55.tif", "img_10-33-15.tif", "img_10-33-35.tif",
          "img_10-33-55.tif", "img_10-34-15.tif", "img_10-34-35.tif"},
         {}, {"32–34", "15–55"}},
        {"minutes and seconds", {"run_02m30s.tif", "run_00m00s.tif", "run_00m30s.tif", "run_01m00s.tif",
         "run_01m30s.tif", "run_02m00s.tif"}, {},
         {"run_00m00s.tif", "run_00m30s.tif", "run_01m00s.tif", "run_01m30s.tif", "run_02m00s.tif", "run_02m30s.tif"},
         {}, {"m 00–02", "s 00–30"}},
        {"a date and a time", {"2024-05-01_11.00.00.tif", "2024-05-01_10.58.40.tif", "2024-05-01_10.59.00.tif",
         "2024-05-01_10.59.20.tif", "2024-05-01_10.59.40.tif"}, {},
         {"2024-05-01_10.58.40.tif", "2024-05-01_10.59.00.tif", "2024-05-01_10.59.20.tif", "2024-05-01_10.59.40.tif",
          "2024-05-01_11.00.00.tif"},
         {}, {"10–11", "00–59", "00–40"}},
        {"two channels of time points, one missing", numbered("c1_t%02d.tif", {1, 2, 3, 4}) + numbered("c2_t%02d.tif", {1, 2, 4}),
         {}, numbered("c1_t%02d.tif", {1, 2, 3, 4}) + numbered("c2_t%02d.tif", {1, 2, 4}), {}, {"c 1–2", "t 01–04"}},
        {"three numbers", {"p2_c1_t1.tif", "p1_c1_t1.tif", "p1_c2_t1.tif", "p1_c1_t2.tif", "p2_c2_t2.tif"}, {},
         {"p1_c1_t1.tif", "p1_c1_t2.tif", "p1_c2_t1.tif", "p2_c1_t1.tif", "p2_c2_t2.tif"}, {},
         {"p 1–2", "c 1–2", "t 1–2"}},
        {"a number beside the counted run", {"p1_t1.tif", "p2_t1.tif", "p1_t2.tif", "p2_t2.tif", "p1_t4.tif"}, {1},
         {"p1_t1.tif", "p1_t2.tif", "p1_t3.tif", "p1_t4.tif", "p2_t1.tif", "p2_t2.tif"}, {}, {"p 1–2", "t 1–4"}},
        {"case does not make a family", numbered("tl_t%d.tif", {1, 2, 3}) + numbered("tl_t%d.TIF", {4, 5, 6, 7}), {},
         QStringList{"tl_t1.tif", "tl_t2.tif", "tl_t3.tif", "tl_t4.TIF", "tl_t5.TIF", "tl_t6.TIF", "tl_t7.TIF"}, {}},

        // One file per number.
        {"a padded re-export", numbered("tl_t%d.tif", {1, 2, 3, 4}) + numbered("tl_t%02d.tif", {1, 2, 3, 4}), {},
         numbered("tl_t%02d.tif", {1, 2, 3, 4}), numbered("tl_t%d.tif", {1, 2, 3, 4})},
        {"the same numbers in another case", {"a_T1.tif", "a_t1.tif", "a_t2.tif", "a_t3.tif"}, {},
         {"a_T1.tif", "a_t2.tif", "a_t3.tif"}, {"a_t1.tif"}},

        // Several sets in one list: the largest family, the first on a tie.
        {"two series", {"b_t01.tif", "a_t02.tif", "b_t02.tif", "a_t01.tif", "a_t03.tif", "b_t03.tif"}, {},
         {"a_t01.tif", "a_t02.tif", "a_t03.tif"}, {"b_t01.tif", "b_t02.tif", "b_t03.tif"}},
        {"families apart", {"a_01.tif", "a_02.tif", "a_04.tif", "b_01.tif", "b_03.tif", "notes.txt", "b_04.tif"}, {},
         numbered("a_%02d.tif", {1, 2, 3, 4}), {"b_01.tif", "b_03.tif", "b_04.tif", "notes.txt"}},
        {"two wavelengths", numbered("cell_w2_t%d.tif", {1, 2, 3, 4}) + numbered("cell_w1_t%d.tif", {1, 2, 3, 4}), {},
         numbered("cell_w1_t%d.tif", {1, 2, 3, 4}) + numbered("cell_w2_t%d.tif", {1, 2, 3, 4}), {},
         {"w 1–2", "t 1–4"}},
        {"two positions of other lengths", numbered("pos1_t%d.tif", {1, 2, 3}) + numbered("pos2_t%d.tif", {1, 2, 3, 4}),
         {}, numbered("pos1_t%d.tif", {1, 2, 3}) + numbered("pos2_t%d.tif", {1, 2, 3, 4}), {},
         {"pos 1–2", "t 1–4"}},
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
    // The checks are EXPECT, not ASSERT, so one broken row does not hide the results of the rows
    // after it.
    for (const Row& r : rows) {
        // Adds the row's description to every failure below until the iteration ends; without it a
        // failure would not tell which row it came from.
        SCOPED_TRACE(r.what);
        // No starting name is given, so the largest family is chosen, and on a tie the one holding
        // the first name in sorted order: a_t01.tif wins over b_t01.tif although b_t01.tif is
        // given first.
        const numberedset::Set set = numberedset::setOf(r.names, r.runs);
        EXPECT_EQ(set.members, r.members);
        EXPECT_EQ(set.leftOut, r.leftOut);
        QStringList varying;
        // Flattens each number to the text the rows use, joined by an en dash (U+2013), not a
        // hyphen. The label is the letters touching the number: "pos 1–2" from pos1_t1.tif, "m
        // 00–02" from run_02m30s.tif. A number between punctuation has none, and then no leading
        // space is written either, as in "32–34".
        for (const numberedset::Set::Number& n : set.varying)
            varying << (n.label.isEmpty() ? QString() : n.label + ' ') + n.first + QChar(0x2013) + n.last;
        EXPECT_EQ(varying, r.varying);
    }
    // Positions count characters from 0. Here 5 is the 0 of "01", the first run; 10 is the middle
    // digit of "001", which shows that any digit of a run finds it; 4 is the letter t, which
    // belongs to no run.
    EXPECT_EQ(numberedset::runAt("img_t01_z001.tif", 5), 0);
    EXPECT_EQ(numberedset::runAt("img_t01_z001.tif", 10), 1);
    EXPECT_EQ(numberedset::runAt("img_t01_z001.tif", 4), -1);
}

// Covers what a user is told about a set: the sentence for names that vary in several numbers, and
// the names dropped because their number was already taken.
TEST(NumberedSet, SaysWhatIsUnusualAboutASet)
{
    // Two channels of ten time points, a full grid of 20 names in which c and t vary
    // independently, so neither can stand for the other.
    QStringList grid;
    for (int c = 1; c <= 2; ++c)
        for (int t = 1; t <= 10; ++t)
            grid << QString::asprintf("cell_c%d_t%02d.tif", c, t);
    const numberedset::Set twoNumbers = numberedset::setOf(grid);
    EXPECT_EQ(twoNumbers.members.size(), 20);
    // The note quotes the bounds with their padding (01–10), and the caller supplies the noun for
    // what the files are loaded as.
    EXPECT_EQ(numberedset::varyingNote(twoNumbers, "time points"),
              QString::fromUtf8("the names vary in two numbers (c 1–2, t 01–10): 20 files loaded as time "
                                "points in the order of their names"));
    // Numbers that change together are one, and need no word.
    const numberedset::Set together = numberedset::setOf({"img_T0_0min.tif", "img_T1_15min.tif", "img_T2_30min.tif"});
    EXPECT_TRUE(together.varying.empty());
    EXPECT_TRUE(numberedset::varyingNote(together, "time points").isEmpty());
    // A re-export of another width: the names left out for their numbers.
    QStringList twice = numbered("tl_t%d.tif", {1, 2, 3, 4, 5, 6}) + numbered("tl_t%02d.tif", {1, 2, 3, 4, 5, 6});
    // A copy belongs to another family, since its text differs beyond the number. It must
    // therefore be left out without being counted among the duplicates.
    twice << "tl_t03 copy.tif";
    const numberedset::Set once = numberedset::setOf(twice);
    EXPECT_EQ(once.members, numbered("tl_t%02d.tif", {1, 2, 3, 4, 5, 6}));
    // Holds only the names whose number another member already has, six here, while leftOut below
    // has seven with the copy.
    EXPECT_EQ(once.duplicates, numbered("tl_t%d.tif", {1, 2, 3, 4, 5, 6}));
    // The copy's 03 counts as 3, which places it after tl_t2.tif and ahead of tl_t3.tif.
    EXPECT_EQ(once.leftOut, numbered("tl_t%d.tif", {1, 2}) << "tl_t03 copy.tif" << "tl_t3.tif" << "tl_t4.tif"
                                                             << "tl_t5.tif" << "tl_t6.tif");
}

// A starting name overrides the choice of the largest family, so opening one file yields the
// series that file belongs to.
TEST(NumberedSet, TakesTheFamilyOfTheNameItStartsFrom)
{
    // More copies than members of the chosen one's series: its family.
    QStringList names = numbered("tl_t%d.pic", {1, 2, 3});
    // k % 3 + 1 runs through 2, 3, 1, 2, 3, giving five copies against three members of the plain
    // series; by size alone the copies would win.
    for (int k = 1; k <= 5; ++k)
        names << QString::asprintf("tl_t%d copy %d.pic", k % 3 + 1, k);
    // setOfSorted is handed a list already in the order of sortNames, so sorting comes first, and
    // again below after a name is appended.
    numberedset::sortNames(names);
    const numberedset::Set set = numberedset::setOfSorted(names, {}, "tl_t1.pic");
    EXPECT_EQ(set.members, numbered("tl_t%d.pic", {1, 2, 3}));
    EXPECT_EQ(set.leftOut.size(), 5);
    // A name of no family beside a family: itself alone.
    names << "notes.pic";
    numberedset::sortNames(names);
    const numberedset::Set alone = numberedset::setOfSorted(names, {}, "notes.pic");
    EXPECT_EQ(alone.members, QStringList{"notes.pic"});
    // Nine names in all, one of them the chosen one: the three of the series and the five copies
    // are left out.
    EXPECT_EQ(alone.leftOut.size(), 8);
}

// Other tests rely on this order, since members, left-out names and folder listings are all
// expected in it.
TEST(NumberedSet, SortsNamesByTheValueOfTheirNumbers)
{
    // Ties are settled in steps: letters compare without regard to case (T1 before t9), then equal
    // values put the more padded first (a01 before A1), then capitals come first (A1 before a1).
    // The last row has numbers of 20 digits and more, too big for 64 bits, so the order must not
    // depend on converting them to integers.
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
        // sortNames works in place and the rows are const, so a copy is sorted.
        QStringList names = r.names;
        numberedset::sortNames(names);
        EXPECT_EQ(names, r.sorted);
    }
}

// Builds one entry of each awkward kind and checks that the listing goes by name alone, whatever
// the entry is or whether it can be read.
TEST(NumberedSet, TheFolderListsEveryEntryThatMatches)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* n : {"b.tif", "A.tif", "notes.txt", "unreadable.tif", "t10.tif", "t9.tif"}) {
        QFile f(dir.filePath(n));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // With no permissions left the file cannot normally be opened, yet its name stays in the
    // folder, so it must still be listed.
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("unreadable.tif"), QFileDevice::Permissions()));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.tif"));
    // The target does not exist, so link.tif dangles. A plain QDir listing leaves broken links
    // out, which is the case this entry guards.
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere/x"), dir.filePath("link.tif")));
    // Opening a FIFO for reading blocks until a writer appears, so code that opened entries while
    // listing could hang here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("fifo.tif")).constData(), 0644), 0);
    const auto tif = [](const QString& name) { return name.endsWith(".tif"); };
    const QStringList all = numberedset::listFolder(dir.path(), tif);
    EXPECT_EQ(all, (QStringList{"A.tif", "b.tif", "fifo.tif", "folder.tif", "link.tif", "t9.tif", "t10.tif",
                                "unreadable.tif"}));
    // A null filter lets every name through: six files, the folder, the link and the FIFO make
    // nine, with no "." or "..".
    EXPECT_EQ(numberedset::listFolder(dir.path(), nullptr).size(), 9);
    // A folder that does not exist gives an empty list, so a caller cannot tell it from an empty
    // folder by this result.
    EXPECT_TRUE(numberedset::listFolder(dir.filePath("gone"), nullptr).isEmpty());
    // The folder's set: the family t9, t10 (nothing invented between two);
    // the rest left out, the FIFO never opened.
    const numberedset::Set set = numberedset::listSet(dir.path(), tif);
    EXPECT_EQ(set.members, (QStringList{"t9.tif", "t10.tif"}));
    EXPECT_EQ(set.leftOut, (QStringList{"A.tif", "b.tif", "fifo.tif", "folder.tif", "link.tif", "unreadable.tif"}));
}
