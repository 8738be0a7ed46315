// Every road that opens a set of separate files, in the running program:
// one member that cannot be read, is missing or does not fit the others, at
// the first, a middle or the last place. No road closes the gap: the member
// is named, and a stack keeps only the whole time points before it, each
// holding its own file's samples (every member's samples differ, so a time
// point read from the next member's file shows).
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "tests/support/dropfiles.h"
#include "tests/support/startedapp.h"
#include "tests/support/waituntil.h"
#include "tests/threads/loadfixtures.h"
#include "ui/filechooser.h"
#include "ui/main/mainform.h"
#include "ui/main/sequencetiffform.h"
#include "ui/main/stackopenform.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/movieseries.h"

#include <QCheckBox>
#include <QHash>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using namespace loadfixtures;

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

enum class Road {
    Drop,               // the files dropped on the main window: time points
    FolderDrop,         // their folder dropped
    SequenceTiff,       // File > Load > Sequence Tiff, the time field chosen
    SequenceTiffSlices, // the same, time and slice fields: 3 time points of 2 slices
    Pattern,            // the dialog's row holding a wildcard, a time series
    BioradRows,         // the dialog's rows filled with a file's Bio-Rad siblings: channels
    BioradFolderDrop,   // the Bio-Rad channel files' folder dropped
    Session,            // a session listing the files as time points
    CommandLine,        // the files named on the command line: one stack's slices
    RecentList,         // the files chosen again from the recent list: time points
    BatchMovie,         // the movie maker's batch series found from one of them: each a frame's stack
};

const char* roadName(Road road)
{
    static const char* const names[] = {"drop",         "folder drop", "Sequence Tiff", "Sequence Tiff slices",
                                        "pattern",      "Bio-Rad rows", "Bio-Rad folder drop", "session",
                                        "command line", "recent list", "batch movie"};
    return names[int(road)];
}

bool bioradRoad(Road road)
{
    return road == Road::BioradRows || road == Road::BioradFolderDrop;
}

// The set of a road: its members' names in order and what they make. Member
// i is page p of slice i % slices of time point i / slices, or channel i.
struct SetOf
{
    Road road;
    QStringList names;
    int pages = 1;
    QString pattern = QStringLiteral("m_t??.tif"); // the pattern road's row
    int timeField = 4;     // Sequence Tiff: a place inside the time field of the picked name
    int slices = 1;        // members a time point
    bool channels = false; // each member is a channel of the one time point
    // A member that cannot be read refuses the whole stack: its channels or
    // the slices of its one time point.
    bool whole() const { return channels || road == Road::CommandLine; }
    int timePoints() const { return channels ? 1 : names.size() / slices; }
};

SetOf setOf(Road road)
{
    SetOf s{road, {}};
    if (bioradRoad(road)) {
        // Four: a member missing from three would leave two, which tell
        // no gap of their own.
        for (int c = 1; c <= 4; ++c)
            s.names << QString::asprintf("cell%02d.pic", c);
        s.channels = true;
        return s;
    }
    if (road == Road::SequenceTiffSlices) {
        for (int t = 0; t < 3; ++t)
            for (int z = 0; z < 2; ++z)
                s.names << QString::asprintf("s_t%02d_z%02d.tif", t, z);
        s.slices = 2;
        return s;
    }
    for (int t = 0; t < 6; ++t)
        s.names << QString::asprintf("m_t%02d.tif", t);
    // The dialog and the batch series take single-page TIFFs only as a sequence.
    s.pages = road == Road::Pattern || road == Road::BatchMovie ? 2 : 1;
    s.slices = road == Road::CommandLine ? 6 : 1;
    return s;
}

// What the road gave: the boxes asked, the stacks made.
struct Outcome
{
    QStringList said; // each box's caption and text
    int stacks = 0;
    // A batch movie: what stack t of the series put in the frames' stack
    // (its samples, page after page), empty where the movie left it out.
    std::vector<QByteArray> frames;
};

struct Folder; // a folder of numbered files and the set each road takes from it

class SetMembersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->stackForm, nullptr);
        ASSERT_NE(app->fileThread, nullptr);
        if (app->sequenceTiffForm == nullptr)
            app->createSequenceTiffForm(false);
        ASSERT_NE(app->sequenceTiffForm, nullptr);
    }
    void TearDown() override { closeEverything(); }

    void closeEverything()
    {
        waitForThread();
        makeSharedCurrent();
        app->closeAll();
        app->stackForm->chkTimeSeries->setChecked(false); // as the pattern road left it
        app->stackForm->hide();
        app->sequenceTiffForm->hide();
        if (MovieMaker2Form* movie = app->movieMaker2Form) {
            movie->btnBatchMode->setChecked(false);
            movie->seriesFiles.clear();
            movie->hide();
        }
    }
    void waitForThread()
    {
        EXPECT_TRUE(testsupport::waitUntil([this] { return !app->fileThread->isRunning(); })) << "the load never ended";
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    void drop(const QStringList& files)
    {
        EXPECT_TRUE(testsupport::dropFiles(app->mainForm, files));
    }

    // Opens the set in `folder` (paths: its members' paths) by the road;
    // `pick` is a member that can be read, for the roads that start from
    // one file.
    void open(const SetOf& set, const QString& folder, const QStringList& paths, const QString& pick,
              Prompter::Script& script, Outcome* o = nullptr)
    {
        switch (set.road) {
        case Road::Drop:
            drop(paths);
            break;
        case Road::FolderDrop:
        case Road::BioradFolderDrop:
            drop({folder});
            break;
        case Road::SequenceTiff:
        case Road::SequenceTiffSlices: {
            script.queue(Prompter::Answer::file(pick));
            app->mainForm->loadSequenceTiff();
            SequenceTiffForm* f = app->sequenceTiffForm;
            ASSERT_TRUE(f->isVisible());
            f->selectField(0, set.timeField); // inside the time field
            if (set.road == Road::SequenceTiffSlices)
                f->selectField(0, 8); // inside the slice field: every field chosen
            if (f->isVisible())
                f->noneofTheAbove();
            if (f->isVisible())
                f->noneofTheAbove();
            break;
        }
        case Road::Pattern:
            app->stackForm->setup(pick);
            ASSERT_TRUE(app->stackForm->isVisible());
            app->stackForm->chkTimeSeries->setChecked(true);
            app->stackForm->channelChoosers[0]->setFileName(QDir(folder).filePath(set.pattern));
            break;
        case Road::BioradRows:
            app->stackForm->setup(pick);
            break;
        case Road::Session:
            app->loadSession(QDir(folder).filePath("set.glk"));
            break;
        case Road::CommandLine:
            app->setCommandLineArguments(QStringList{"gelk2"} + paths);
            app->openCommandLineFiles();
            app->setCommandLineArguments({});
            break;
        case Road::RecentList: {
            std::vector<QStringList> lists;
            for (const QString& p : paths)
                lists.push_back({p});
            app->mainForm->addRecentStack(lists, 1, int(lists.size()));
            app->mainForm->recentStack(0);
            break;
        }
        case Road::BatchMovie: {
            // The stack the frames show, of the members' size; batch mode
            // finds the series from the file chosen, and each stack of it
            // is taken in turn as the batch movie takes them. What is left
            // out is named in the movie's end box.
            ASSERT_NE(o, nullptr);
            VoxelArray* stack = testsupport::addUniformStack(16, 12, set.pages, 1, 0);
            MovieMaker2Form* movie = app->movieMaker2Form;
            ASSERT_NE(movie, nullptr);
            movie->show();
            script.queue(Prompter::Answer::file(pick));
            movie->btnBatchMode->setChecked(true);
            MovieSeries series;
            std::vector<MovieSeries::LeftOut> leftOut;
            for (int t = 0; t < int(movie->seriesFiles.size()); ++t) {
                const QStringList& files = movie->seriesFiles[size_t(t)];
                if (series.loadTimepoint(stack, files, t)) {
                    ImageFile* f = stack->files[0].get();
                    o->frames.emplace_back(reinterpret_cast<const char*>(f->stack()), 16 * 12 * set.pages);
                } else {
                    o->frames.emplace_back();
                    leftOut.push_back({t, QFileInfo(files.value(0)).fileName(), series.reason(), 1});
                }
            }
            series.restoreOriginal(stack);
            if (!leftOut.empty())
                o->said << MovieSeries::leftOutText(leftOut);
            break;
        }
        }
        // The dialog of the roads that pass through it loads when told to.
        if (app->stackForm->isVisible())
            QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
        waitForThread();
    }

    Outcome run(const SetOf& set, Member kind, int at, std::vector<int>* seeds, QString* member)
    {
        QTemporaryDir dir;
        EXPECT_TRUE(dir.isValid());
        // Others may enter it: the files of mode 000 are read as another user.
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                              | QFileDevice::ReadOther | QFileDevice::ExeOther
                                              | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        QStringList paths;
        QString pick;
        seeds->clear();
        for (int i = 0; i < set.names.size(); ++i) {
            const int seed = 20 * i + 7;
            seeds->push_back(seed);
            paths << writeMember(dir, set.names[i], set.pages, i == at ? kind : Member::Good, seed);
            if (i != at && pick.isEmpty())
                pick = paths.back();
        }
        *member = at >= 0 ? set.names[at] : QString();
        if (set.road == Road::Session) {
            QString stack = "<stack><slices first=\"0\" last=\"0\" step=\"1\" subsample=\"1\"/>";
            for (const QString& p : paths)
                stack += "<timepoint label=\"\"><file>" + p.toHtmlEscaped() + "</file></timepoint>";
            stack += "<channel palette=\"0\" state=\"0\"/></stack>";
            QFile f(dir.filePath("set.glk"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(("<!DOCTYPE GELK>\n<session><section name=\"Stacks\">" + stack + "</section></session>").toUtf8());
        }
        const int stacks = app->arrayCount();
        Outcome o;
        Prompter::Script script;
        if (kind == Member::Unreadable) {
            NotRoot notRoot;
            EXPECT_TRUE(NotRoot::cannotOpen(paths[at])) << "a file of mode 000 could be read";
            open(set, dir.path(), paths, pick, script, &o);
        } else {
            open(set, dir.path(), paths, pick, script, &o);
        }
        // The file Sequence Tiff and batch mode start from, and the series
        // batch mode found, are asked and told on every run.
        for (const Prompter::Request& r : script.asked())
            if (r.kind != Prompter::OpenFile && r.caption != QLatin1String("Matches"))
                o.said << r.caption + ": " + r.text;
        o.stacks = app->arrayCount() - stacks;
        return o;
    }

    // The stack the road made keeps `kept` time points, each holding its own
    // members' samples, and says how many it read when it was not whole.
    void expectKept(const SetOf& set, const std::vector<int>& seeds, int kept, bool partial, const QString& said,
                    int stacks)
    {
        ASSERT_EQ(stacks, 1) << qPrintable(said);
        VoxelArray* a = app->currentArray();
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(a->numberOfTimePoints(), kept) << qPrintable(said);
        if (partial)
            EXPECT_TRUE(said.contains(QString("read %1 of %2 time points: ").arg(kept).arg(set.timePoints())))
                << qPrintable(said);
        ASSERT_EQ(int(a->files.size()), kept);
        const int slices = set.slices * set.pages, channels = set.channels ? set.names.size() : 1;
        for (int t = 0; t < kept; ++t) {
            ImageFile* f = a->files[size_t(t)].get();
            ASSERT_NE(f->stack(), nullptr);
            ASSERT_EQ(f->attributes().z, slices) << "time point " << t;
            ASSERT_EQ(f->attributes().channels, channels) << "time point " << t;
            for (int c = 0; c < channels; ++c)
                for (int z = 0; z < slices; ++z) {
                    const int seed = seeds[size_t(c + t * set.slices + z / set.pages)];
                    for (const QPoint p : {QPoint(0, 0), QPoint(5, 4), QPoint(15, 11)})
                        ASSERT_EQ(f->voxelValue(p.x(), p.y(), z, c), memberValue(seed, z % set.pages, p.x(), p.y()))
                            << "time point " << t << " channel " << c << " slice " << z << " at " << p.x() << ","
                            << p.y();
                }
        }
    }

    // Opens the folder's files by the road: one stack of the set's members in
    // order, each time point its own member's samples, and the names left out
    // named in the load's box.
    void checkSet(Road road, const Folder& f);
    // Each stack of a batch movie's series shows its own member's samples;
    // the member `at` (none: -1) is left out and named.
    void expectFrames(const SetOf& set, const std::vector<int>& seeds, int at, const Outcome& o)
    {
        ASSERT_EQ(int(o.frames.size()), set.names.size()) << qPrintable(o.said.join('\n'));
        for (int t = 0; t < int(o.frames.size()); ++t) {
            const QByteArray& frame = o.frames[size_t(t)];
            if (t == at) {
                EXPECT_TRUE(frame.isEmpty()) << "time point " << t << " shows another member's samples";
                continue;
            }
            ASSERT_EQ(frame.size(), 16 * 12 * set.pages) << "time point " << t << " was left out";
            for (int p = 0; p < set.pages; ++p)
                for (const QPoint q : {QPoint(0, 0), QPoint(5, 4), QPoint(15, 11)})
                    ASSERT_EQ(quint8(frame[p * 16 * 12 + q.y() * 16 + q.x()]), memberValue(seeds[size_t(t)], p, q.x(), q.y()))
                        << "time point " << t << " page " << p << " at " << q.x() << "," << q.y();
        }
    }

    GelkApplication* app = nullptr;
};

// The time points a stack of the set keeps when member `at` is `kind`; -1
// when the set makes no stack. A member that is not there, listed by name
// (a session), is asked for first: given up, the stack is not loaded.
int keptTimePoints(const SetOf& set, Member kind, int at)
{
    if (at < 0)
        return set.timePoints();
    if (set.whole())
        return -1;
    const int t = at / set.slices; // the member's time point
    if (kind == Member::Wider || kind == Member::TwoSamples)
        return set.road == Road::SequenceTiffSlices && t > 0 ? t : -1;
    if (set.road == Road::Session && (kind == Member::Missing || kind == Member::DanglingLink))
        return -1;
    return t > 0 ? t : -1;
}

} // namespace

TEST_F(SetMembersTest, NoRoadClosesTheGapOfAMemberThatCannotBeReadOrIsMissing)
{
    const Road roads[] = {Road::Drop,       Road::FolderDrop,       Road::SequenceTiff, Road::SequenceTiffSlices,
                          Road::Pattern,    Road::BioradRows,       Road::BioradFolderDrop, Road::Session,
                          Road::CommandLine, Road::RecentList, Road::BatchMovie};
    const Member kinds[] = {Member::Empty,        Member::NotAnImage, Member::Folder,  Member::Unreadable,
                            Member::DanglingLink, Member::Fifo,       Member::Missing, Member::Wider,
                            Member::TwoSamples,   Member::FillOrder3};
    for (const Road road : roads) {
        const SetOf set = setOf(road);
        const int last = set.names.size() - 1;
        // The whole set first: every road opens it, without a word.
        std::vector<std::pair<Member, int>> cases{{Member::Good, -1}};
        for (const Member kind : kinds) {
            if ((kind == Member::TwoSamples || kind == Member::FillOrder3) && bioradRoad(road))
                continue; // TIFF members only
            // A number missing at either end leaves no gap.
            for (const int at : kind == Member::Missing ? std::vector<int>{last / 2} : std::vector<int>{0, last / 2, last})
                cases.emplace_back(kind, at);
        }
        for (const auto& c : cases) {
            const Member kind = c.first;
            const int at = c.second;
            SCOPED_TRACE(QString("%1, %2 member %3").arg(roadName(road), memberName(kind)).arg(at).toStdString());
            std::vector<int> seeds;
            QString member;
            const Outcome o = run(set, kind, at, &seeds, &member);
            const int kept = keptTimePoints(set, kind, at);
            const QString said = o.said.join('\n');
            if (at < 0)
                EXPECT_TRUE(o.said.isEmpty()) << qPrintable(said);
            else
                EXPECT_TRUE(said.contains(member)) << "the member is not named: " << qPrintable(said);
            // A member of two samples a pixel is the same size: what differs is said.
            if (kind == Member::TwoSamples)
                EXPECT_TRUE(said.contains("2 channels") || said.contains("2 samples")) << qPrintable(said);
            if (road == Road::BatchMovie)
                expectFrames(set, seeds, at, o);
            else if (kept < 0)
                EXPECT_EQ(o.stacks, 0) << qPrintable(said);
            else
                expectKept(set, seeds, kept, at >= 0, said, o.stacks);
            closeEverything();
        }
    }
}

namespace {

// A folder of numbered files: the names as written (each its own samples;
// `thumbnail`: 20 pixels wide), the set a road takes in the order of its
// numbers, and the names it leaves out, which the load's box names.
struct Folder
{
    const char* what;
    QStringList names;
    QStringList members;
    QStringList leftOut;
    QString pattern;          // the dialog's pattern
    int timeField = -1;       // Sequence Tiff: a place in the time field of the first member after its
                              // first digit; -1: not that road
    QString thumbnail;        // a name among `names` of another size
    // What the load's box says beside the names left out (a member missing
    // among `members` but not in `names` ends the time points before it).
    QStringList said{};
    QStringList duplicates{}; // of leftOut: names of a member's numbers, which Sequence Tiff lists too
    bool batchMovie = false;  // also a movie's batch series
};

QStringList numberedNames(const char* format, std::initializer_list<int> numbers)
{
    QStringList names;
    for (int n : numbers)
        names << QString::asprintf(format, n);
    return names;
}

QStringList textOrder(QStringList names)
{
    names.sort();
    return names;
}

} // namespace

TEST_F(SetMembersTest, EachRoadTakesOneSetInTheOrderOfItsNumbers)
{
    const QString ctl = QStringLiteral("tl_t") + QChar(1) + QStringLiteral(".tif");
    const QString cells = QString::fromUtf8("Zellé_细胞_t%1.tif");
    QStringList unicode;
    for (int t = 1; t <= 10; ++t)
        unicode << cells.arg(t);
    QStringList clock, minutes, dated, grid3;
    for (int i = 0; i < 8; ++i) // every 20 s from 10:32:15
        clock << QString::asprintf("img_10-%02d-%02d.tif", 32 + (15 + 20 * i) / 60, (15 + 20 * i) % 60);
    for (int i = 0; i < 6; ++i) // every 30 s
        minutes << QString::asprintf("run_%02dm%02ds.tif", 30 * i / 60, 30 * i % 60);
    for (int i = 0; i < 5; ++i) { // every 20 s from 10:58:40
        const int s = 10 * 3600 + 58 * 60 + 40 + 20 * i;
        dated << QString::asprintf("2024-05-01_%02d.%02d.%02d.tif", s / 3600, s / 60 % 60, s % 60);
    }
    for (int p = 1; p <= 2; ++p)
        for (int c = 1; c <= 2; ++c)
            for (int t = 1; t <= 2; ++t)
                grid3 << QString::asprintf("p%d_c%d_t%d.tif", p, c, t);
    QStringList timed, timedWhole;
    for (int t = 0; t <= 5; ++t) {
        timedWhole << QString::asprintf("img_T%d_%02dmin.tif", t, 15 * t);
        if (t != 3)
            timed << timedWhole.back();
    }
    const Folder folders[] = {
        {"numbers without padding", numberedNames("tl_t%d.tif", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}),
         numberedNames("tl_t%d.tif", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), {}, "tl_t*.tif", 5},
        {"from 5 in steps of 2", numberedNames("p_%d.tif", {5, 7, 9, 11, 13}),
         numberedNames("p_%d.tif", {5, 7, 9, 11, 13}), {}, "p_*.tif", 3},
        {"from 0 in steps of 30", numberedNames("s%d.tif", {0, 30, 60, 90, 120, 150}),
         numberedNames("s%d.tif", {0, 30, 60, 90, 120, 150}), {}, "s*.tif", 2},
        {"padded to three", numberedNames("z%03d.tif", {0, 1, 2, 3}), numberedNames("z%03d.tif", {0, 1, 2, 3}), {},
         "z???.tif", 2},
        {"two members whose names differ in two numbers", {"img_T0_0min.tif", "img_T1_15min.tif"},
         {"img_T0_0min.tif", "img_T1_15min.tif"}, {}, "img_T*.tif"},
        {"two series", numberedNames("a_t%02d.tif", {1, 2, 3}) + numberedNames("b_t%02d.tif", {1, 2, 3, 4}),
         numberedNames("b_t%02d.tif", {1, 2, 3, 4}), numberedNames("a_t%02d.tif", {1, 2, 3}), "?_t*.tif"},
        {"two wavelengths", numberedNames("c_w1_t%d.tif", {1, 2, 3}) + numberedNames("c_w2_t%d.tif", {1, 2, 3}),
         numberedNames("c_w1_t%d.tif", {1, 2, 3}) + numberedNames("c_w2_t%d.tif", {1, 2, 3}), {}, "c_w*.tif", -1, {},
         {"the names vary in two numbers (w 1\u20132, t 1\u20133): 6 files loaded as time points in the order of "
          "their names"},
         {}, true},
        {"a copy", numberedNames("tl_t%02d.tif", {1, 2, 3, 4}) << "tl_t03 copy.tif",
         numberedNames("tl_t%02d.tif", {1, 2, 3, 4}), {"tl_t03 copy.tif"}, "tl_t*.tif", 5},
        {"a thumbnail", numberedNames("tl_t%d.tif", {1, 2, 3}) << "tl_thumb.tif", numberedNames("tl_t%d.tif", {1, 2, 3}),
         {"tl_thumb.tif"}, "tl_t*.tif", 5, "tl_thumb.tif"},
        {"a control character and other Unicode", QStringList(unicode) << ctl, unicode, {ctl}, "*_t*.tif", 11},

        // A number never splits a set.
        {"a clock time", clock, clock, {}, "img_*.tif", -1, {},
         {"the names vary in two numbers (32\u201334, 15\u201355): 8 files loaded as time points in the order of "
          "their names"},
         {}, true},
        {"minutes and seconds", minutes, minutes, {}, "run_*.tif", -1, {},
         {"the names vary in two numbers (m 00\u201302, s 00\u201330)"}, {}, true},
        {"a date and a time", dated, dated, {}, "2024-*.tif", -1, {},
         {"the names vary in three numbers (10\u201311, 00\u201359, 00\u201340): 5 files"}, {}, true},
        {"a grid of three numbers", grid3, grid3, {}, "p*.tif", -1, {},
         {"the names vary in three numbers (p 1\u20132, c 1\u20132, t 1\u20132)"}, {}, true},
        {"another case", numberedNames("tl_t%d.tif", {1, 2, 3}) + numberedNames("tl_t%d.TIF", {4, 5, 6}),
         numberedNames("tl_t%d.tif", {1, 2, 3}) + numberedNames("tl_t%d.TIF", {4, 5, 6}), {}, "tl_t*", -1, {}, {}, {},
         true},

        // A member is missing only where the numbers leave no doubt.
        {"30 s, then 15 s", numberedNames("img_%03ds.tif", {0, 30, 60, 90, 120, 135, 150}),
         numberedNames("img_%03ds.tif", {0, 30, 60, 90, 120, 135, 150}), {}, "img_*s.tif", 5, {}, {}, {}, true},
        {"10 s, then 30 s", numberedNames("img_%03ds.tif", {0, 10, 20, 30, 60, 90, 120}),
         numberedNames("img_%03ds.tif", {0, 10, 20, 30, 60, 90, 120}), {}, "img_*s.tif", 5, {}, {}, {}, true},
        {"two numbers show a gap", timed, timedWhole, {}, "img_T*.tif", -1, {},
         {"img_T3_45min.tif"}, {}, true},
        {"a padded re-export", numberedNames("tl_t%d.tif", {1, 2, 3, 4}) + numberedNames("tl_t%02d.tif", {1, 2, 3, 4}),
         numberedNames("tl_t%02d.tif", {1, 2, 3, 4}), numberedNames("tl_t%d.tif", {1, 2, 3, 4}), "tl_t*.tif", 5, {}, {},
         numberedNames("tl_t%d.tif", {1, 2, 3, 4})},
    };
    // Each row and road on its own: one that fails does not end the others.
    const auto check = [this](Road road, const Folder& f) { checkSet(road, f); };
    for (const Road road : {Road::FolderDrop, Road::Pattern, Road::SequenceTiff, Road::BatchMovie}) {
        for (const Folder& f : folders) {
            if ((road == Road::SequenceTiff && f.timeField < 0) || (road == Road::BatchMovie && !f.batchMovie))
                continue;
            SCOPED_TRACE(QString("%1, %2").arg(roadName(road), f.what).toStdString());
            check(road, f);
            closeEverything();
        }
    }
}

void SetMembersTest::checkSet(Road road, const Folder& f)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetOf set{road, f.members};
    set.pages = road == Road::Pattern || road == Road::BatchMovie ? 2 : 1;
    set.pattern = f.pattern;
    set.timeField = f.timeField;
    QHash<QString, int> seedOf;
    QStringList paths;
    for (int i = 0; i < f.names.size(); ++i) {
        const int seed = 20 * i + 7;
        seedOf.insert(f.names[i], seed);
        paths << writeMember(dir, f.names[i], set.pages, f.names[i] == f.thumbnail ? Member::Wider : Member::Good,
                             seed);
    }
    // The files as a listing by text gives them.
    paths = textOrder(paths);
    Prompter::Script script;
    const int before = app->arrayCount();
    Outcome o;
    open(set, dir.path(), paths, dir.filePath(f.members.front()), script, &o);
    QStringList said = o.said;
    for (const Prompter::Request& r : script.asked()) {
        if (r.kind == Prompter::OpenFile)
            continue;
        QString text = r.text;
        // The series batch mode found: its counts are asked every time, the
        // lines after them say what is unusual.
        if (r.caption == QLatin1String("Matches"))
            text = text.section(QLatin1Char('\n'), 2);
        if (!text.isEmpty())
            said << r.caption + ": " + text;
    }
    const QString text = said.join('\n');
    // Sequence Tiff lists only the names of the picked one's form (and those
    // of its numbers written with other widths), a batch series those of
    // the picked one's digits: the others are no names of their listing.
    QStringList leftOut = road == Road::SequenceTiff ? f.duplicates : f.leftOut;
    if (road == Road::BatchMovie)
        leftOut = MovieSeries::matching(QFileInfo(f.members.front()).completeBaseName(), f.leftOut);
    for (const QString& out : leftOut)
        EXPECT_TRUE(text.contains(road == Road::BatchMovie ? "Left out: " : "beside the set") && text.contains(out))
            << qPrintable(text);
    for (const QString& words : f.said)
        EXPECT_TRUE(text.contains(words.left(1).toUpper() + words.mid(1)) || text.contains(words))
            << qPrintable(words) << " is not said: " << qPrintable(text);
    if (leftOut.isEmpty() && f.said.isEmpty())
        EXPECT_TRUE(said.isEmpty()) << qPrintable(text);
    // No box names a file that was never there, but a member missing.
    const QRegularExpression named(QStringLiteral("[^\\s:,/]+\\.(tif|TIF)"));
    for (auto m = named.globalMatch(text); m.hasNext();) {
        const QString name = m.next().captured();
        const auto there = [&name](const QString& n) { return n.endsWith(name); }; // "copy.tif": "t03 copy.tif"
        EXPECT_TRUE(std::any_of(f.names.begin(), f.names.end(), there)
                    || std::any_of(f.members.begin(), f.members.end(), there))
            << qPrintable(name) << " was never there: " << qPrintable(text);
    }
    // The members up to the first one missing, each its own samples.
    int kept = 0;
    while (kept < f.members.size() && seedOf.contains(f.members[kept]))
        ++kept;
    if (road == Road::BatchMovie) {
        ASSERT_EQ(int(o.frames.size()), f.members.size()) << qPrintable(text);
        for (int t = 0; t < f.members.size(); ++t) {
            const QByteArray& frame = o.frames[size_t(t)];
            if (!seedOf.contains(f.members[t])) {
                EXPECT_TRUE(frame.isEmpty()) << "the missing time point " << t << " shows samples";
                continue;
            }
            ASSERT_EQ(frame.size(), 16 * 12 * set.pages) << "time point " << t << " was left out";
            for (int p = 0; p < set.pages; ++p)
                for (const QPoint q : {QPoint(0, 0), QPoint(5, 4), QPoint(15, 11)})
                    ASSERT_EQ(quint8(frame[p * 16 * 12 + q.y() * 16 + q.x()]),
                              memberValue(seedOf.value(f.members[t]), p, q.x(), q.y()))
                        << "time point " << t << " (" << qPrintable(f.members[t]) << ") page " << p;
        }
        return;
    }
    ASSERT_EQ(app->arrayCount() - before, 1) << qPrintable(text);
    VoxelArray* a = app->currentArray();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->numberOfTimePoints(), kept) << qPrintable(text);
    ASSERT_EQ(int(a->files.size()), kept);
    for (int t = 0; t < kept; ++t) {
        ImageFile* file = a->files[size_t(t)].get();
        ASSERT_NE(file->stack(), nullptr);
        ASSERT_EQ(file->attributes().z, set.pages) << "time point " << t;
        const int seed = seedOf.value(f.members[t]);
        for (int z = 0; z < set.pages; ++z)
            for (const QPoint p : {QPoint(0, 0), QPoint(5, 4), QPoint(15, 11)})
                ASSERT_EQ(file->voxelValue(p.x(), p.y(), z, 0), memberValue(seed, z, p.x(), p.y()))
                    << "time point " << t << " (" << qPrintable(f.members[t]) << ") slice " << z;
    }
}

// ---------------------------------------------------------------------------
// Sequence Tiff with a time and a slice field, numbers of any width: each
// field is found by its place among a name's numbers, and every time point
// holds its own slices' samples (each slice's samples differ, so a file in
// another time point or slice shows).
TEST_F(SetMembersTest, SequenceTiffTakesTimeAndSliceByTheirPlaceAmongTheNumbers)
{
    struct Row
    {
        const char* format; // time, slice
        int times, slices;
        int pick;           // the member picked in the file dialog
        int timeClick, sliceClick; // places in the time and slice fields of the picked name
    };
    const Row rows[] = {
        {"s_t%d_z%d.tif", 12, 3, 0, 4, 7},   // s_t1_z1.tif
        {"s_t%d_z%d.tif", 3, 12, 0, 4, 7},
        {"s_t%02d_z%02d.tif", 12, 3, 0, 4, 8}, // s_t01_z01.tif
        {"s_t%d_z%d.tif", 12, 3, 28, 5, 8},  // s_t10_z2.tif
    };
    for (const Row& r : rows) {
        SetOf set{Road::SequenceTiffSlices, {}};
        for (int t = 1; t <= r.times; ++t)
            for (int z = 1; z <= r.slices; ++z)
                set.names << QString::asprintf(r.format, t, z);
        set.slices = r.slices;
        SCOPED_TRACE(QString("%1 x %2 of %3, %4 picked")
                         .arg(r.times)
                         .arg(r.slices)
                         .arg(r.format, set.names[r.pick])
                         .toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        std::vector<int> seeds;
        for (int i = 0; i < set.names.size(); ++i) {
            seeds.push_back(5 * i + 3);
            writeMember(dir, set.names[i], 1, Member::Good, seeds.back());
        }
        Prompter::Script script;
        const int before = app->arrayCount();
        script.queue(Prompter::Answer::file(dir.filePath(set.names[r.pick])));
        app->mainForm->loadSequenceTiff();
        SequenceTiffForm* f = app->sequenceTiffForm;
        ASSERT_TRUE(f->isVisible());
        f->selectField(0, r.timeClick);
        f->selectField(0, r.sliceClick); // both fields chosen: the folder is grouped
        if (app->stackForm->isVisible())
            QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
        waitForThread();
        QStringList said;
        for (const Prompter::Request& q : script.asked())
            if (q.kind != Prompter::OpenFile)
                said << q.caption + ": " + q.text;
        EXPECT_TRUE(said.isEmpty()) << qPrintable(said.join('\n'));
        expectKept(set, seeds, r.times, false, said.join('\n'), app->arrayCount() - before);
        closeEverything();
    }
}

// What a folder drop opens and what it leaves out, said in a box whose title
// says so: only names that are there, never a member missing from the
// numbers.
namespace {

// The names a left-out note lists after "beside ...: ".
QStringList noteNames(const QString& note)
{
    const int colon = note.indexOf(QStringLiteral(": "), note.indexOf(QStringLiteral(" beside ")));
    return colon < 0 ? QStringList() : note.mid(colon + 2).split(QStringLiteral(", "));
}

} // namespace

TEST_F(SetMembersTest, AFolderOfASessionAndASetSaysItOpensTheSessionAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A set whose fourth number is missing, a copy and a palette beside it.
    QStringList written;
    for (int t : {0, 1, 2, 4, 5})
        written << writeMember(dir, QString::asprintf("m_t%02d.tif", t), 1, Member::Good, 10 * t + 1);
    written << writeMember(dir, "m_t01 copy.tif", 1, Member::Good, 99);
    {
        QFile p(dir.filePath("grey.map"));
        ASSERT_TRUE(p.open(QIODevice::WriteOnly));
        p.write("not read: left out\n");
    }
    // The session shows the first two files as a stack of two time points.
    {
        QFile f(dir.filePath("set.glk"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QString stack = "<stack><slices first=\"0\" last=\"0\" step=\"1\" subsample=\"1\"/>";
        for (int t = 0; t < 2; ++t)
            stack += "<timepoint label=\"\"><file>" + written[t].toHtmlEscaped() + "</file></timepoint>";
        stack += "<channel palette=\"0\" state=\"0\"/></stack>";
        f.write(("<!DOCTYPE GELK>\n<session><section name=\"Stacks\">" + stack + "</section></session>").toUtf8());
    }
    Prompter::Script script;
    const int before = app->arrayCount();
    drop({dir.path()});
    waitForThread();
    ASSERT_EQ(app->arrayCount() - before, 1) << "the session's stack";
    EXPECT_EQ(app->currentArray()->numberOfTimePoints(), 2);
    ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(", "));
    const Prompter::Request& box = script.asked()[0];
    EXPECT_EQ(box.caption.toStdString(), "Files left out");
    EXPECT_TRUE(box.text.startsWith("set.glk is a session and opens alone: left out 7 files beside it: "))
        << qPrintable(box.text);
    QStringList expected{"grey.map", "m_t00.tif", "m_t01 copy.tif", "m_t01.tif", "m_t02.tif", "m_t04.tif",
                         "m_t05.tif"};
    QStringList named = noteNames(box.text);
    named.sort();
    EXPECT_EQ(named, expected) << qPrintable(box.text);
    for (const QString& name : named)
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(name))) << qPrintable(name) << " was never there";
}

TEST_F(SetMembersTest, ALoadThatShowsTheSetAndLeavesFilesOutSaysSoInItsTitle)
{
    struct Row
    {
        Road road;
        Member middle;        // the set's middle member
        const char* caption;  // of the load's one box
    };
    // A set of six with a copy beside it; its middle member read or not.
    const Row rows[] = {
        {Road::FolderDrop, Member::Good, "Files left out"},
        {Road::Pattern, Member::Good, "Files left out"},
        {Road::FolderDrop, Member::NotAnImage, "File load error"},
    };
    for (const Row& r : rows) {
        SetOf set = setOf(r.road);
        set.pattern = QStringLiteral("m_t*.tif"); // the copy matches it
        SCOPED_TRACE(QString("%1, %2 middle member").arg(roadName(r.road), memberName(r.middle)).toStdString());
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        std::vector<int> seeds;
        QStringList paths;
        for (int i = 0; i < set.names.size(); ++i) {
            seeds.push_back(20 * i + 7);
            paths << writeMember(dir, set.names[i], set.pages, i == 2 ? r.middle : Member::Good, seeds.back());
        }
        writeMember(dir, "m_t01 copy.tif", set.pages, Member::Good, 200);
        Prompter::Script script;
        const int before = app->arrayCount();
        open(set, dir.path(), paths, paths.front(), script);
        QStringList said;
        for (const Prompter::Request& q : script.asked())
            if (q.kind != Prompter::OpenFile)
                said << q.caption + ": " + q.text;
        const QString text = said.join('\n');
        ASSERT_EQ(said.size(), 1) << qPrintable(text);
        EXPECT_EQ(script.asked().last().caption.toStdString(), r.caption);
        EXPECT_TRUE(text.endsWith("left out 1 file beside the set: m_t01 copy.tif")) << qPrintable(text);
        expectKept(set, seeds, r.middle == Member::Good ? set.timePoints() : 2, r.middle != Member::Good, text,
                   app->arrayCount() - before);
        closeEverything();
    }
}
