// The stack-open dialog's file-name work without a window: file checks,
// patterns, Bio-Rad siblings, the requests the pages make and the memory
// estimate.
#include "ui/main/stackfilenames.h"
#include "tests/threads/loadfixtures.h"
#include "threads/loadcost.h"

#include <QDir>
#include <QFile>

using namespace loadfixtures;

namespace {

QString touch(const QTemporaryDir& dir, const QString& name)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write("x");
    return dir.filePath(name);
}

QString native(const QString& p) { return QDir::toNativeSeparators(p); }

MemoryInputs mri(bool twoD, bool conserve)
{
    MemoryInputs in;
    in.fileX = in.fileY = 512;
    in.first = 0;
    in.last = 99;
    in.twoD = twoD;
    in.conserve = conserve;
    return in;
}

} // namespace

TEST(StackFileNames, MemoryEstimate)
{
    EXPECT_EQ(StackFileNames::memoryLabel(mri(false, false)), "Memory required: 89.72MB");
    EXPECT_EQ(StackFileNames::memoryLabel(mri(true, false)), "Memory required: 149.60MB"); // each slice texture's object and driver record counted
    EXPECT_EQ(StackFileNames::memoryLabel(mri(false, true)), "Memory required: 64.72MB");

    MemoryInputs small = mri(false, false);
    small.fileX = small.fileY = 16;
    small.last = 3;
    EXPECT_EQ(StackFileNames::memoryLabel(small), "Memory required: 33.06KB"); // 1024 + 1024 bytes, and objects
    MemoryInputs huge = mri(false, false);
    huge.bitDepth = 12;
    huge.channels = 3;
    huge.timePoints = 20;
    EXPECT_EQ(StackFileNames::memoryLabel(huge), "Memory required: 6.79GB"); // 3 x 20 of 50 MB samples, their textures, and more
    MemoryInputs sub = mri(false, false);
    sub.subsample = 2;
    sub.step = 2; // 256 x 256 x 25
    double bytes = 0;
    ASSERT_TRUE(StackFileNames::memoryPerTimePoint(sub, &bytes));
    loadcost::TimePoint t;
    t.x = t.y = 256;
    t.z = 25;
    t.twoD = false;
    EXPECT_DOUBLE_EQ(bytes, loadcost::perTimePoint(t).total());

    // Counts that come out negative, unknown sizes, or no step: no figure.
    MemoryInputs bad[5] = {mri(false, false), mri(false, false), mri(true, false), mri(false, false), mri(false, false)};
    bad[0].first = 50;
    bad[0].last = 10;
    bad[1].fileX = -1;
    bad[2].fileY = -1;
    bad[3].step = 0;
    bad[4].subsample = 0;
    for (const MemoryInputs& in : bad)
        EXPECT_EQ(StackFileNames::memoryLabel(in), "Memory required: Not enough info");
    MemoryInputs empty = mri(false, false);
    empty.last = -1; // no slices: the padded texture still holds one, and x and y have their lists
    EXPECT_EQ(StackFileNames::memoryLabel(empty), "Memory required: 1.09MB");
}

TEST(StackFileNames, CheckFileAndPatterns)
{
    QTemporaryDir dir;
    OpenMessage m;
    EXPECT_FALSE(StackFileNames::checkFile(dir.filePath("none.pic"), &m));
    EXPECT_EQ(m.kind, OpenMessage::Critical);
    EXPECT_EQ(m.caption, "File does not exist");
    EXPECT_EQ(m.text, "Cannot find " + dir.filePath("none.pic"));
    // Nothing to read: a folder that bears a stack's name (also for root,
    // whom file permissions do not stop), called a folder.
    const QString folder = dir.filePath("folder.pic");
    ASSERT_TRUE(QDir().mkpath(folder));
    m = OpenMessage();
    EXPECT_FALSE(StackFileNames::checkFile(folder, &m));
    EXPECT_EQ(m.kind, OpenMessage::Critical);
    EXPECT_EQ(m.caption, "Not a file");
    EXPECT_EQ(m.text, "Cannot read " + folder + ": it is a folder.");
    const QString plain = touch(dir, "plain.pic");
    EXPECT_TRUE(StackFileNames::checkFile(plain, &m));
    QFile::remove(plain);

    for (const char* n : {"b t02.tif", "B t01.tif", "a t03.tif", "b t10.tiff", "other.pic"})
        touch(dir, n);
    // Names that differ only in case are of one family: B t01 and b t02 make
    // the set, a t03 is left out.
    EXPECT_EQ(StackFileNames::expandPattern(dir.filePath("? t??.tif")), (QStringList{"B t01.tif", "b t02.tif"}));
    EXPECT_EQ(StackFileNames::expandPattern(dir.filePath("b t02.tif")), QStringList{"b t02.tif"}); // blanks match themselves
    EXPECT_TRUE(StackFileNames::expandPattern(dir.filePath("*.stk")).isEmpty());
    EXPECT_TRUE(StackFileNames::expandPattern(dir.filePath("missing/*.tif")).isEmpty());
    EXPECT_EQ(StackFileNames::expandPatternPaths(dir.filePath("oth*.pic")), QStringList{native(dir.filePath("other.pic"))});
    // A folder among the series keeps its place, for the load to name it;
    // so does one among Bio-Rad siblings. With a t03 it makes a family of
    // two, the set the pattern gives: the names of no family are left out.
    ASSERT_TRUE(QDir(dir.path()).mkdir("a t04.tif"));
    EXPECT_EQ(StackFileNames::expandPattern(dir.filePath("? t??.tif")), (QStringList{"a t03.tif", "a t04.tif"}));
    touch(dir, "cell c001.pic");
    touch(dir, "cell c003.pic");
    ASSERT_TRUE(QDir(dir.path()).mkdir("cell c002.pic"));
    EXPECT_EQ(StackFileNames::bioradSiblings(dir.filePath("cell c001.pic")),
              (QStringList{native(dir.filePath("cell c001.pic")), native(dir.filePath("cell c002.pic")),
                           native(dir.filePath("cell c003.pic"))}));
}

TEST(StackFileNames, BioradSiblings)
{
    QTemporaryDir dir;
    for (const char* n : {"cell c003.pic", "cell c001.pic", "cell c002.pic", "cell d001.pic", "cell c001.tif", "abc.pic",
                          "abd.pic", "x.y.z001.pic", "x.y.z002.pic"})
        touch(dir, n);
    const auto paths = [&](QStringList names) {
        for (QString& n : names)
            n = native(dir.filePath(n));
        return names;
    };
    EXPECT_EQ(StackFileNames::bioradSiblings(dir.filePath("cell c002.pic")),
              paths({"cell c001.pic", "cell c002.pic", "cell c003.pic"}));
    EXPECT_EQ(StackFileNames::bioradSiblings(dir.filePath("abc.pic")), paths({"abc.pic"})); // searched literally
    EXPECT_EQ(StackFileNames::bioradSiblings(dir.filePath("x.y.z001.pic")), paths({"x.y.z001.pic", "x.y.z002.pic"}));
}

class Requests : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QStringList series(const QString& prefix, int n, int z = 4)
    {
        QStringList names;
        for (int i = 0; i < n; ++i)
            names << writeBiorad(dir, QString("%1_%2.pic").arg(prefix).arg(i, 2, 10, QLatin1Char('0')), 8, 8, z, i);
        return names;
    }
    QTemporaryDir dir;
};

TEST_F(Requests, OnePerFileBuildsTimePointsAndConstants)
{
    const QStringList a = series("a", 10), b = series("b", 10);
    const QString c = writeBiorad(dir, "c.pic", 8, 8, 4);
    QStringList asked;
    bool answer = true;
    const auto ask = [&](const QString& file, int channel) {
        asked << QString("%1 %2").arg(QFileInfo(file).fileName()).arg(channel);
        return answer;
    };
    const QString pa = dir.filePath("a_??.pic"), pb = dir.filePath("b_??.pic");
    StackFileNames::Request r;
    OpenMessage m;
    ASSERT_TRUE(StackFileNames::onePerFile({pa, pb, c}, true, 1, ask, &r, &m)) << m.text.toStdString();
    EXPECT_EQ(asked, QStringList{"c.pic 3"});
    EXPECT_EQ(r.channels, 3);
    EXPECT_EQ(r.timePoints, 10);
    ASSERT_EQ(r.files.size(), 10u);
    EXPECT_EQ(r.files[9], (QStringList{native(a[9]), native(b[9]), c}));
    EXPECT_EQ(r.channelLists.size(), 3u);

    struct Step { int step; std::vector<int> kept; } steps[] = {{3, {0, 3, 6, 9}}, {4, {0, 4, 8}}};
    for (const Step& s : steps) {
        ASSERT_TRUE(StackFileNames::onePerFile({pa}, true, s.step, ask, &r, &m));
        ASSERT_EQ(r.files.size(), s.kept.size()) << s.step;
        for (size_t t = 0; t < s.kept.size(); ++t)
            EXPECT_EQ(r.files[t], QStringList{native(a[s.kept[t]])});
    }

    answer = false;
    m = OpenMessage();
    EXPECT_FALSE(StackFileNames::onePerFile({pa, c}, true, 1, ask, &r, &m));
    EXPECT_EQ(m.kind, OpenMessage::None); // the user said no: nothing more to show

    // Without the time-series box a name is taken as it stands.
    ASSERT_TRUE(StackFileNames::onePerFile({a[0], b[0]}, false, 1, ask, &r, &m));
    EXPECT_EQ(r.files, (std::vector<QStringList>{{a[0], b[0]}}));
}

TEST_F(Requests, OnePerFileRefusals)
{
    const QStringList a = series("a", 3);
    const QString deep = writeBiorad(dir, "deep.pic", 8, 8, 5);
    const QString wide = writeBiorad(dir, "wide.pic", 9, 8, 4);
    struct Case { QStringList rows; bool series; QString text; } cases[] = {
        {{a[0], "  ", a[1]}, false, "No filename specified for channel 2.  Aborting!"},
        {{dir.filePath("q_??.pic")}, true, "The pattern " + dir.filePath("q_??.pic") + " does not return any valid filenames.  Aborting!"},
        // Files that cannot be one stack: the library's reason, as the
        // dialog's line under the rows gives it.
        {{a[0], deep}, false,
         "deep.pic (channel 2) has 8 x 8 x 5 voxels of 8 bits but a_00.pic (channel 1) has 8 x 8 x 4 voxels of 8 bits: "
         "the files cannot be the channels of one stack\nFiles not compatible."},
        {{a[0], wide}, false,
         "wide.pic (channel 2) has 9 x 8 x 4 voxels of 8 bits but a_00.pic (channel 1) has 8 x 8 x 4 voxels of 8 bits: "
         "the files cannot be the channels of one stack\nFiles not compatible."},
        {{dir.filePath("a_0[01].pic"), dir.filePath("a_??.pic")}, true,
         "Sorry, but channel 2 (a_??.pic) has 3 files, while channel 1 (a_0[01].pic) has 2 files: a_02.pic has no file "
         "beside it in channel 1.  Aborting!"},
        {{dir.filePath("a_??.pic"), dir.filePath("a_0[01].pic")}, true,
         "Sorry, but channel 2 (a_0[01].pic) has 2 files, while channel 1 (a_??.pic) has 3 files: a_02.pic has no file "
         "beside it in channel 2.  Aborting!"},
    };
    for (const Case& c : cases) {
        StackFileNames::Request r;
        OpenMessage m;
        EXPECT_FALSE(StackFileNames::onePerFile(c.rows, c.series, 1, nullptr, &r, &m)) << c.text.toStdString();
        EXPECT_EQ(m.kind, OpenMessage::Warning);
        EXPECT_EQ(m.caption, "File Load Error");
        EXPECT_EQ(m.text, c.text);
        EXPECT_TRUE(r.files.empty());
    }
    StackFileNames::Request r;
    OpenMessage m;
    EXPECT_FALSE(StackFileNames::onePerFile({dir.filePath("gone.pic")}, false, 1, nullptr, &r, &m));
    EXPECT_EQ(m.caption, "File does not exist");
}

TEST_F(Requests, ManyPerFileAndKnownLists)
{
    const QStringList a = series("m", 5);
    const auto three = [](const QStringList&) { return 3; };
    StackFileNames::Request r;
    OpenMessage m;
    bool clear = false;
    ASSERT_TRUE(StackFileNames::manyPerFile(dir.filePath("m_*.pic"), true, 2, three, &r, &m, &clear));
    EXPECT_EQ(r.files, (std::vector<QStringList>{{native(a[0])}, {native(a[2])}, {native(a[4])}}));
    EXPECT_EQ(r.channels, 3);
    EXPECT_EQ(r.timePoints, 3);

    EXPECT_FALSE(StackFileNames::manyPerFile(dir.filePath("m_00.pic"), true, 1, three, &r, &m, &clear));
    EXPECT_TRUE(clear);
    EXPECT_EQ(m.kind, OpenMessage::Critical);
    EXPECT_EQ(m.caption, "Silly situation for multichannel");
    EXPECT_EQ(m.text, "It's not a time series if there's only one time point!");
    EXPECT_FALSE(StackFileNames::manyPerFile(" ", false, 1, three, &r, &m, &clear));
    EXPECT_EQ(m.text, "No filename specified for multichannel  Aborting!");

    ASSERT_TRUE(StackFileNames::knownList({{a[0]}, {a[1]}}, 0, 0, three, &r, &m));
    EXPECT_EQ(r.channels, 3);
    EXPECT_EQ(r.timePoints, 2);
    ASSERT_TRUE(StackFileNames::knownList({{a[0], a[1]}}, 0, 1, [](const QStringList&) { return 1; }, &r, &m));
    EXPECT_EQ(r.channels, 1); // one entry: a single channel
    // A first time point that is gone is refused; a later one is left to
    // the load, which keeps the time points before it and names it.
    EXPECT_FALSE(StackFileNames::knownList({{dir.filePath("gone.pic")}, {a[0]}}, 1, 2, three, &r, &m));
    EXPECT_EQ(m.text, "Cannot find " + dir.filePath("gone.pic"));
    ASSERT_TRUE(StackFileNames::knownList({{a[0]}, {dir.filePath("gone.pic")}}, 1, 2, three, &r, &m));
    EXPECT_EQ(r.files, (std::vector<QStringList>{{a[0]}, {dir.filePath("gone.pic")}}));
    m = OpenMessage();
    EXPECT_FALSE(StackFileNames::knownList({}, 1, 1, three, &r, &m));
    EXPECT_EQ(m.kind, OpenMessage::None);
}

TEST(StackFileNames, PruneTimeSteps)
{
    std::vector<QStringList> files;
    for (int i = 0; i < 15; ++i)
        files.push_back({QString::number(i)});
    const auto kept = StackFileNames::pruneTimeSteps(files, 3, 2); // groups 0, 2, 4 of three
    std::vector<QStringList> expected;
    for (int i : {0, 1, 2, 6, 7, 8, 12, 13, 14})
        expected.push_back({QString::number(i)});
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(StackFileNames::pruneTimeSteps(files, 3, 1).size(), 15u);
    EXPECT_EQ(StackFileNames::pruneTimeSteps(files, 0, 0).size(), 15u);
}
