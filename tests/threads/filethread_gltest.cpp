// The loading thread against real files written by the project's writers
// and a real shared GL context: progress, the loaded array, failures,
// cancelling, the busy thread, session stacks and the steps after a load.
#include "tests/threads/loadfixtures.h"
#include "tests/support/addressspacelimit.h"
#include "tests/support/rewriteinplace.h"
#include "tests/support/testpaths.h"
#include "imagefile/threadpool.h"
#include "threads/filewidget.h"
#include "app/viewcalls.h"
#include "threads/loadcost.h"
#include "threads/timepointcopy.h"

#include <QColor>

#include <algorithm>
#include <malloc.h>
#include <QDomDocument>
#include <QGLContext>
#include <QOpenGLContext>
#include <QThread>

using namespace loadfixtures;

namespace {

class FileThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(haveGL()) << "no GL context (run under an X server)";
        ASSERT_TRUE(dir.isValid());
        clearPalettes();
        application()->paletteGeneration = 1;
        application()->defaultEncode = 0;
    }
    void TearDown() override { clearPalettes(); }

    // The thread's own progress events must climb to their total in steps
    // of 100 and end there.
    static void expectProgressTo(const std::vector<Progress>& events, int total)
    {
        ASSERT_FALSE(events.empty());
        int last = -1;
        for (const Progress& p : events) {
            EXPECT_FALSE(p.done) << p.text.toStdString();
            EXPECT_EQ(p.total, total);
            EXPECT_GE(p.progress, last);
            last = p.progress;
        }
        EXPECT_EQ(events.back().progress, total);
    }

    QTemporaryDir dir;
};

QString colourOf(const Palette* p)
{
    // Which components the ramp's top entry lights.
    const size_t top = size_t(p->size() - 1);
    return QString("%1 %2 %3").arg(p->red[top] > 200).arg(p->green[top] > 200).arg(p->blue[top] > 200);
}

// Runs a load that must make no stack; gives what the thread said when it
// ended (nothing when it said nothing).
QString refusal(FileThread& thread)
{
    LoadCatcher catcher;
    EXPECT_TRUE(runLoad(thread));
    EXPECT_TRUE(catcher.arrays.empty());
    const std::vector<Progress> done = catcher.doneEvents();
    return done.empty() ? QString() : done.back().text;
}

} // namespace

TEST_F(FileThreadTest, LoadsTimePointsWithProgressAndPalettes)
{
    const QString t0 = writeMTiff(dir, "t0.tif", 40, 30, 6, 0);
    const QString t1 = writeMTiff(dir, "t1.tif", 40, 30, 6, 7);
    LoadCatcher catcher;
    FileThread thread;
    EXPECT_EQ(thread.fileWidget->objectName(), "filestuff");
    EXPECT_FALSE(thread.fileWidget->isVisible());
    thread.setFiles({{t0}, {t1}});
    thread.setChannels(1);
    thread.setTimePoints(2);
    thread.setUseRange(false);
    ASSERT_TRUE(runLoad(thread));

    expectProgressTo(catcher.events, 400);
    EXPECT_EQ(catcher.events.front().text, "Loading " + t0);
    EXPECT_EQ(catcher.events[1].text, "Encoding " + t0);
    EXPECT_EQ(catcher.events[1].progress, 100);
    EXPECT_FALSE(catcher.relative.empty()); // the upload's own steps
    ASSERT_EQ(catcher.arrays.size(), 1u);
    VoxelArray* a = catcher.arrays[0];
    EXPECT_EQ(a->numberOfTimePoints(), 2);
    EXPECT_EQ(a->encodedCount(), 2);
    EXPECT_EQ(a->x(), 40);
    EXPECT_EQ(a->z(), 6);
    EXPECT_EQ(a->textureTarget(), GLenum(GL_TEXTURE_2D));
    EXPECT_EQ(a->files[1]->voxelValue(3, 2, 1, 0), (7 + 3 + 4 + 3) & 0xff);
    EXPECT_EQ(catcher.fileLists[0], (std::vector<QStringList>{{t0}, {t1}}));
    ASSERT_EQ(size_t(application()->paletteCount()), 1u);
    EXPECT_EQ(colourOf(application()->palette(0)), "0 1 0");
    EXPECT_EQ(a->channels[0].palette, 0);
    EXPECT_EQ(a->channels[0].zCurve.planes(), 6);

    // The context is back in the GUI thread and the request at its defaults.
    EXPECT_EQ(thread.fileWidget->context()->contextHandle()->thread(), qApp->thread());
    EXPECT_EQ(thread.channels(), 1);
    EXPECT_EQ(thread.timePoints(), 1);
    EXPECT_EQ(thread.files().size(), 2u); // the lists stay
}

TEST_F(FileThreadTest, TiffSeriesOfSeparateChannelFiles)
{
    std::vector<QStringList> lists;
    for (int t = 0; t < 2; ++t)
        for (int c = 0; c < 3; ++c)
            lists.push_back(writeTiffSeries(dir, QString("s_t%1_c%2").arg(t).arg(c), 16, 12, 4, 10 * c + t));
    {
        LoadCatcher catcher;
        FileThread thread;
        thread.setFiles(lists);
        thread.setFileType(TIFF);
        thread.setChannels(3);
        thread.setTimePoints(2);
        ASSERT_TRUE(runLoad(thread));
        expectProgressTo(catcher.events, 1200);
        ASSERT_EQ(catcher.arrays.size(), 1u);
        VoxelArray* a = catcher.arrays[0];
        EXPECT_EQ(a->numberOfChannels(), 3);
        EXPECT_EQ(a->numberOfTimePoints(), 2);
        EXPECT_EQ(a->files[1]->attributes().channels, 3);
        EXPECT_EQ(a->files[1]->voxelValue(5, 1, 2, 2), (21 + 5 + 2 + 6) & 0xff);
        // Each merged channel's statistics are those of its own series.
        ASSERT_EQ(a->files[1]->statisticsList().size(), 3u);
        for (int c = 0; c < 3; ++c) {
            ImageFile alone(lists[size_t(3 + c)]);
            ASSERT_TRUE(alone.readAll());
            const ChannelStatistics& merged = a->files[1]->statisticsList()[size_t(c)];
            EXPECT_EQ(merged.max, alone.statisticsList()[0].max) << c;
            EXPECT_DOUBLE_EQ(merged.mean, alone.statisticsList()[0].mean) << c;
            EXPECT_EQ(merged.sliceMean, alone.statisticsList()[0].sliceMean) << c;
        }
        // Samples dropped after the upload come back from the files as they
        // were loaded, each channel from its own series: into the stack, and
        // into a copy of the time point.
        ImageFile& held = *a->files[1];
        const QByteArray loaded(reinterpret_cast<const char*>(held.stack()),
                                int(held.sampleCount() * held.attributes().bytesPerSample()));
        held.deleteStack();
        const std::unique_ptr<ImageFile> copy = copyTimePoint(*a, 1);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(copy->stack()), loaded.size()), loaded);
        ASSERT_TRUE(a->restoreSamples(1));
        ASSERT_EQ(held.attributes().channels, 3);
        ASSERT_EQ(held.sampleCount() * held.attributes().bytesPerSample(), loaded.size());
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(held.stack()), loaded.size()), loaded);
        ASSERT_EQ(size_t(application()->paletteCount()), 3u);
        EXPECT_EQ(colourOf(application()->palette(0)), "1 0 0");
        EXPECT_EQ(colourOf(application()->palette(2)), "0 0 1");
    }
    {
        // Fewer lists than channels x time points: refused, nothing read past the list.
        LoadCatcher catcher;
        FileThread thread;
        lists.pop_back();
        thread.setFiles(lists);
        thread.setFileType(TIFF);
        thread.setChannels(3);
        thread.setTimePoints(2);
        ASSERT_TRUE(runLoad(thread));
        ASSERT_EQ(catcher.events.size(), 1u);
        EXPECT_TRUE(catcher.events[0].done);
        EXPECT_EQ(catcher.events[0].text,
                  "The TIFF series lists 5 sets of files, but 3 channels and 2 time points need 6.");
        EXPECT_TRUE(catcher.arrays.empty());
    }
}

// Channel files of a series that hold several time points: named once per
// time point, each time point reads its own one from every channel's file;
// named for fewer time points than they hold, the load says so.
TEST_F(FileThreadTest, SeparateChannelFilesThatHoldTimePoints)
{
    TIFF_REQUIRE_PYTHON();
    const QString green = writeHyperstack(dir, "green.tif", 2, 3, 1);
    const QString red = writeHyperstack(dir, "red.tif", 2, 3, 1);
    {
        LoadCatcher catcher;
        FileThread thread;
        thread.setFiles({{green}, {red}, {green}, {red}});
        thread.setFileType(TIFF);
        thread.setChannels(2);
        thread.setTimePoints(2);
        ASSERT_TRUE(runLoad(thread));
        ASSERT_EQ(catcher.arrays.size(), 1u) << catcher.events.back().text.toStdString();
        VoxelArray* a = catcher.arrays[0];
        ASSERT_EQ(a->files.size(), 2u);
        for (int t = 0; t < 2; ++t) {
            ImageFile& f = *a->files[size_t(t)];
            ASSERT_EQ(f.attributes().channels, 2);
            for (int z = 0; z < 3; ++z)
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ(f.voxelValue(4, 1, z, c), hyperstackValue(t, z, 0, 4, 1, 3, 1))
                        << "time point " << t << " slice " << z << " channel " << c;
        }
    }
    {
        FileThread thread;
        thread.setFiles({{green}, {red}});
        thread.setFileType(TIFF);
        thread.setChannels(2);
        thread.setTimePoints(1);
        EXPECT_EQ(refusal(thread), "green.tif holds 2 time points, but the stack names it for one time point.");
    }
}

// Single-channel time-lapse files given as the channels of one list make
// one stack of their channels and time points, each time point read from
// the same frame of every file: kept, or conserved and read again (in
// reverse order, so each re-read finds its own frame, not the last one
// read). Files of different time-point counts are refused naming both.
TEST_F(FileThreadTest, ChannelFilesThatAreTimeLapses)
{
    TIFF_REQUIRE_PYTHON();
    const ChannelTimeLapses files(dir);
    const int T = files.T, Z = files.Z;
    for (const bool conserve : {false, true}) {
        SCOPED_TRACE(conserve ? "conserve memory" : "samples kept");
        LoadCatcher catcher;
        FileThread thread;
        thread.setFiles({{files.green, files.red}});
        thread.setChannels(2);
        thread.setTimePoints(1);
        if (conserve)
            thread.setLoadOptions(0, Z - 1, 1, 1, GL_TEXTURE_2D, false, 0, true);
        else
            thread.setUseRange(false);
        ASSERT_TRUE(runLoad(thread));
        ASSERT_EQ(catcher.arrays.size(), 1u) << catcher.events.back().text.toStdString();
        EXPECT_EQ(catcher.arrays[0]->encodedCount(), T);
        files.expectLoaded(catcher.arrays[0], conserve);
    }
    const QString shorter = writeHyperstack(dir, "short.tif", T - 1, Z, 1, 64);
    FileThread thread;
    thread.setFiles({{files.green, shorter}});
    thread.setChannels(2);
    thread.setTimePoints(1);
    // The pair that does not fit is named; neither is said to be unreadable.
    EXPECT_EQ(refusal(thread),
              "short.tif holds 3 time points but green.tif holds 4: the files cannot be the channels of one stack");
}

TEST_F(FileThreadTest, RequestsThatLoadNothing)
{
    const QString stack = writeMTiff(dir, "s.tif", 16, 16, 4);
    const QString junk = dir.filePath("junk.tif");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, 'j'));
    }
    struct Case
    {
        const char* name;
        std::function<void(FileThread&)> fill;
        QString text;
        int progress, total;
    } cases[] = {
        {"no files", [](FileThread&) {}, "No files to load", 0, 0},
        {"empty list", [](FileThread& t) { t.setFiles({QStringList()}); }, "No files to load", 0, 0},
        {"range of no slices",
         [&](FileThread& t) {
             t.setFiles({{stack}});
             t.setLoadOptions(3, 2, 1, 1, GL_TEXTURE_2D, false, 0, false);
         },
         "Error: trying to load 0 slices", 0, 0},
        {"unrecognised first file", [&](FileThread& t) { t.setFiles({{junk}}); }, QString(), 1, 1},
    };
    for (const Case& c : cases) {
        LoadCatcher catcher;
        FileThread thread;
        thread.setChannels(1);
        thread.setTimePoints(1);
        c.fill(thread);
        ASSERT_TRUE(runLoad(thread));
        ASSERT_EQ(catcher.events.size(), 1u) << c.name;
        const Progress& p = catcher.events[0];
        EXPECT_TRUE(p.done) << c.name;
        if (!c.text.isNull())
            EXPECT_EQ(p.text, c.text) << c.name;
        else
            EXPECT_FALSE(p.text.isEmpty()) << c.name; // the identifying stack's messages
        EXPECT_EQ(p.progress, c.progress) << c.name;
        EXPECT_EQ(p.total, c.total) << c.name;
        EXPECT_TRUE(catcher.arrays.empty()) << c.name;
        EXPECT_TRUE((application()->paletteCount() == 0)) << c.name;
    }
}

// A small file that declares tens of thousands of one-voxel time points:
// what each costs beyond its samples is known before the load, and a load
// that cannot fit in the memory left is refused with the reason, before it
// takes any; one that fits loads.
TEST_F(FileThreadTest, TimePointsThatCannotFitAreRefusedBeforeTheLoad)
{
    const QString many = writeDeltaVisionVoxels(dir, "many.dv", 65535);
    {
        LoadCatcher catcher;
        FileThread thread;
        thread.setChannels(1);
        thread.setTimePoints(1);
        thread.setFiles({{many}});
        {
            testsupport::NoRoomForThreads cap(rlim_t(160) << 20);
            ASSERT_TRUE(cap.set());
            ASSERT_TRUE(runLoad(thread));
        }
        ASSERT_FALSE(catcher.events.empty());
        const Progress& p = catcher.events.back();
        EXPECT_TRUE(p.done);
        EXPECT_TRUE(p.text.startsWith("Not enough memory to load many.dv: its 65535 time points need about"))
            << p.text.toStdString();
        EXPECT_TRUE(catcher.arrays.empty());
    }
    LoadCatcher catcher;
    FileThread thread;
    thread.setChannels(1);
    thread.setTimePoints(1);
    thread.setFiles({{writeDeltaVisionVoxels(dir, "few.dv", 300)}});
    ASSERT_TRUE(runLoad(thread));
    ASSERT_EQ(catcher.arrays.size(), 1u);
    const VoxelArray* array = catcher.arrays.front();
    ASSERT_EQ(array->numberOfTimePoints(), 300);
    EXPECT_EQ(array->files[299]->voxelValue(0, 0, 0, 0), 299);
}

// A second time point cut short keeps the first, saying which file ended
// the time points and why; a list without files fails the load.
TEST_F(FileThreadTest, DamagedSecondTimePointEndsTheTimePointsAndTheNextLoadWorks)
{
    const QString good = writeBiorad(dir, "good.pic", 32, 32, 8);
    const QString cut = writeBiorad(dir, "cut.pic", 32, 32, 8, 5);
    {
        QFile f(cut);
        ASSERT_TRUE(f.resize(76 + 32 * 32 * 3)); // header and three of eight slices
    }
    FileThread thread;
    {
        LoadCatcher catcher;
        thread.setFiles({{good}, {cut}});
        thread.setChannels(1);
        thread.setTimePoints(2);
        ASSERT_TRUE(runLoad(thread));
        const auto done = catcher.doneEvents();
        ASSERT_EQ(done.size(), 1u);
        // The reader refuses the short file when it identifies it, with
        // its figures.
        EXPECT_EQ(done[0].text, "read 1 of 2 time points: cut.pic: Bio-Rad PIC file cut.pic is cut short: its 8 "
                                "sections of 32 x 32 pixels of 8 bits end at byte 8268, the file holds 3148 bytes");
        ASSERT_EQ(catcher.arrays.size(), 1u);
        EXPECT_EQ(catcher.arrays[0]->numberOfTimePoints(), 1);
        EXPECT_EQ(catcher.fileLists[0], (std::vector<QStringList>{{good}}));
    }
    {
        // Time points are named as the stack manager shows them, from 00.
        LoadCatcher catcher;
        thread.setFiles({{good}, QStringList()});
        thread.setChannels(1);
        thread.setTimePoints(2);
        ASSERT_TRUE(runLoad(thread));
        ASSERT_EQ(catcher.doneEvents().size(), 1u);
        EXPECT_EQ(catcher.doneEvents()[0].text, "Time point 01 lists no files.");
        EXPECT_TRUE(catcher.arrays.empty());
    }
    {
        LoadCatcher catcher;
        thread.setFiles({{good}});
        thread.setChannels(1);
        thread.setTimePoints(1);
        ASSERT_TRUE(runLoad(thread));
        EXPECT_TRUE(catcher.doneEvents().empty());
        EXPECT_EQ(catcher.arrays.size(), 1u);
    }
}

// A file rewritten in place after it was described (the same size, its
// modification time put back) is not read through the old description: a
// DeltaVision file of 1 time point of 20 slices become 2 of 10 is refused,
// naming it, not loaded as 1 x 20.
TEST_F(FileThreadTest, AFileRewrittenAfterItWasDescribedIsRefused)
{
    TIFF_REQUIRE_PYTHON();
    const QString path = writeDeltaVisionSeries(dir, "lapse.dv", 1, 20, 1, 0);
    QFile now(writeDeltaVisionSeries(dir, "now.dv", 2, 10, 1, 0));
    ASSERT_TRUE(now.open(QIODevice::ReadOnly));
    const QByteArray bytes = now.readAll();
    ASSERT_EQ(bytes.size(), QFileInfo(path).size());
    const auto described = std::make_shared<ImageFile>(QStringList{path});
    ASSERT_EQ(described->attributes().fileZ, 20);

    LoadCatcher catcher;
    FileThread thread;
    thread.setFiles({{path}});
    thread.setChannels(1);
    thread.setTimePoints(1);
    thread.setDescribedFiles(described, {path});
    ASSERT_TRUE(testsupport::rewriteInPlace(path, bytes));
    ASSERT_TRUE(runLoad(thread));
    EXPECT_TRUE(catcher.arrays.empty()) << catcher.arrays[0]->numberOfTimePoints() << " x " << catcher.arrays[0]->z();
    const auto done = catcher.doneEvents();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].text.startsWith("Could not read lapse.dv:\n")) << qPrintable(done[0].text);
    EXPECT_TRUE(done[0].text.contains("lapse.dv changed on disk after it was opened")) << qPrintable(done[0].text);
}

// A time point whose file is not of the first one's size is refused before
// it is read, naming the file and the one it is held against; a range of
// slices both files hold reads the same slices of each.
TEST_F(FileThreadTest, TimePointThatCannotBeUploadedFailsTheLoad)
{
    const QString a = writeMTiff(dir, "a.tif", 16, 16, 4);
    const auto other = [this](const char* name, int x, int y, int z, int bits) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeStack({path}, MTIFF, x, y, z, 1, bits, 3));
        return path;
    };
    const struct
    {
        QString file;
        QString size;
    } cases[] = {
        {other("wider.tif", 20, 16, 4, 8), "20 x 16 x 4 voxels of 8 bits"},
        {other("taller.tif", 16, 18, 4, 8), "16 x 18 x 4 voxels of 8 bits"},
        {other("fewer.tif", 16, 16, 3, 8), "16 x 16 x 3 voxels of 8 bits"},
        {other("deeper.tif", 16, 16, 4, 16), "16 x 16 x 4 voxels of 16 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size.toStdString());
        LoadCatcher catcher;
        FileThread thread;
        thread.setFiles({{a}, {c.file}});
        thread.setChannels(1);
        thread.setTimePoints(2);
        ASSERT_TRUE(runLoad(thread));
        const auto done = catcher.doneEvents();
        ASSERT_EQ(done.size(), 1u);
        EXPECT_EQ(done[0].text, QFileInfo(c.file).fileName() + " has " + c.size +
                                    " but a.tif has 16 x 16 x 4 voxels of 8 bits: the files cannot be the time points "
                                    "of one stack");
        EXPECT_TRUE(catcher.arrays.empty());
    }
    {
        // Slices 0 to 2, which a file of 3 slices holds too.
        LoadCatcher catcher;
        FileThread thread;
        thread.setFiles({{a}, {cases[2].file}});
        thread.setChannels(1);
        thread.setTimePoints(2);
        thread.setLoadOptions(0, 2, 1, 1, LoadRequest::Texture2D, false, 0, false);
        ASSERT_TRUE(runLoad(thread));
        EXPECT_TRUE(catcher.doneEvents().empty()) << qPrintable(catcher.doneEvents()[0].text);
        ASSERT_EQ(catcher.arrays.size(), 1u);
        EXPECT_EQ(catcher.arrays[0]->numberOfTimePoints(), 2);
        EXPECT_EQ(catcher.arrays[0]->z(), 3);
    }
    {
        // A stored count that does not match the lists: the lists decide.
        LoadCatcher catcher;
        FileThread thread;
        thread.setFiles({{a}, {a}});
        thread.setChannels(1);
        thread.setTimePoints(5);
        ASSERT_TRUE(runLoad(thread));
        ASSERT_EQ(catcher.arrays.size(), 1u);
        EXPECT_EQ(catcher.arrays[0]->numberOfTimePoints(), 2);
        EXPECT_EQ(catcher.arrays[0]->encodedCount(), 2);
    }
}

TEST_F(FileThreadTest, CancelPostsOnlyEmptyDoneEvents)
{
    std::vector<QStringList> lists;
    for (int t = 0; t < 6; ++t)
        lists.push_back({writeMTiff(dir, QString("c%1.tif").arg(t), 256, 256, 32, t)});
    LoadCatcher catcher;
    FileThread thread;
    thread.setFiles(lists);
    thread.setChannels(1);
    thread.setTimePoints(6);
    {
        // Cancelled at the first step the GUI thread sees, before the load
        // goes on.
        HeldLoad held(thread);
        catcher.onProgress = [&](const Progress&) {
            thread.cancel();
            held.open();
        };
        ASSERT_TRUE(runLoad(thread));
    }
    catcher.onProgress = nullptr;
    EXPECT_TRUE(catcher.arrays.empty());
    EXPECT_TRUE((application()->paletteCount() == 0));
    // After the first empty done event every event is one.
    size_t first = catcher.events.size();
    for (size_t i = 0; i < catcher.events.size(); ++i)
        if (catcher.events[i].done) {
            first = i;
            break;
        }
    ASSERT_LT(first, catcher.events.size()) << "no done event after cancel";
    for (size_t i = first; i < catcher.events.size(); ++i) {
        const Progress& p = catcher.events[i];
        EXPECT_TRUE(p.done && p.text.isEmpty() && p.progress == 1 && p.total == 1) << i;
    }
}

TEST_F(FileThreadTest, CancelDuringATimePointsUploadStopsIt)
{
    // One time point of many thin slices: its upload is a long run of
    // textures, and the cancel comes as it begins.
    const QString many = writeMTiff(dir, "many.tif", 2, 2, 4000, 3);
    LoadCatcher catcher;
    FileThread thread;
    thread.setFiles({{many}});
    thread.setChannels(1);
    thread.setTimePoints(1);
    // The thread waits after each step it posts until the GUI thread has
    // seen that step.
    auto seen = std::make_shared<std::atomic<int>>(0);
    auto passed = std::make_shared<int>(0);
    thread.setProgressGate([seen, passed] {
        ++*passed;
        testsupport::holdUntil([&] { return seen->load() >= *passed; });
    });
    bool cancelled = false;
    size_t stepsBeforeCancel = 0;
    catcher.onProgress = [&](const Progress& p) {
        if (!cancelled && p.text.startsWith(QLatin1String("Encoding"))) {
            thread.cancel();
            cancelled = true;
            stepsBeforeCancel = catcher.relative.size();
        }
        ++*seen;
    };
    ASSERT_TRUE(runLoad(thread));
    catcher.onProgress = nullptr;
    thread.setProgressGate(nullptr);
    ASSERT_TRUE(cancelled) << "the load never reached its upload";
    EXPECT_TRUE(catcher.arrays.empty());
    EXPECT_EQ(application()->paletteCount(), 0);
    ASSERT_FALSE(catcher.events.empty());
    const Progress& last = catcher.events.back();
    EXPECT_TRUE(last.done && last.text.isEmpty()) << last.text.toStdString();
    // The upload stopped at its first texture: it stepped no further.
    int furthest = 0;
    for (size_t i = stepsBeforeCancel; i < catcher.relative.size(); ++i)
        furthest = std::max(furthest, catcher.relative[i].progress);
    EXPECT_LE(furthest, 1) << "percent of the upload reached after the cancel";
}

// Bytes this process has read from files so far (the kernel's count of
// read calls, page cache included); -1 where it is not kept.
qint64 bytesReadSoFar()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// The next time point is read on a pool thread while the one before is
// uploaded. A cancel during that upload ends the read at its next range:
// the thread reads a small part of the samples, if any, makes no stack, and
// is free for the next load. The pool's threads are kept busy until the
// cancel, so that the read begins after it however the threads run.
TEST_F(FileThreadTest, CancelEndsTheReadOfTheNextTimePointBetweenItsRanges)
{
    if (bytesReadSoFar() < 0)
        GTEST_SKIP() << "this system does not count the bytes a process reads";
    constexpr int X = 512, Y = 512, Z = 64;
    const qint64 samples = qint64(X) * Y * Z;
    const struct
    {
        const char* name;
        QStringList paths;
    } cases[] = {
        {"multi-page TIFF", {writeMTiff(dir, "t0.tif", X, Y, Z, 5), writeMTiff(dir, "t1.tif", X, Y, Z, 6)}},
        {"Bio-Rad", {writeBiorad(dir, "t0.pic", X, Y, Z, 5), writeBiorad(dir, "t1.pic", X, Y, Z, 6)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoadCatcher catcher;
        FileThread thread;
        thread.setFiles({{c.paths[0]}, {c.paths[1]}});
        thread.setChannels(1);
        thread.setTimePoints(2);
        // More waiting tasks than the pool has threads: the read posted
        // after them starts once they are let go.
        auto letGo = std::make_shared<std::atomic<bool>>(false);
        for (int i = 0; i < 4 * QThread::idealThreadCount() + 8; ++i)
            ThreadPool::global().post([letGo] { testsupport::holdUntil([&] { return letGo->load(); }); });
        // The thread waits after each step it posts until the GUI thread
        // has seen that step.
        auto seen = std::make_shared<std::atomic<int>>(0);
        auto passed = std::make_shared<int>(0);
        thread.setProgressGate([seen, passed] {
            ++*passed;
            testsupport::holdUntil([&] { return seen->load() >= *passed; });
        });
        bool cancelled = false;
        qint64 before = 0;
        catcher.onProgress = [&](const Progress& p) {
            if (!cancelled && p.text.startsWith(QLatin1String("Encoding"))) {
                before = bytesReadSoFar();
                thread.cancel();
                cancelled = true;
                *letGo = true;
            }
            ++*seen;
        };
        const bool ran = runLoad(thread);
        *letGo = true;
        catcher.onProgress = nullptr;
        thread.setProgressGate(nullptr);
        ASSERT_TRUE(ran);
        const qint64 read = bytesReadSoFar() - before;
        ASSERT_TRUE(cancelled) << "the load never reached its upload";
        EXPECT_TRUE(catcher.arrays.empty());
        EXPECT_LT(read, samples / 2) << "bytes read after the cancel, of " << samples << " in the time point";
        ASSERT_FALSE(catcher.events.empty());
        EXPECT_TRUE(catcher.events.back().done && catcher.events.back().text.isEmpty())
            << catcher.events.back().text.toStdString();
    }
}

TEST_F(FileThreadTest, SessionStackWithAMovedFileAndABusyThread)
{
    const QString a = writeMTiff(dir, "a.tif", 20, 20, 5, 1);
    const QString moved = writeMTiff(dir, "moved.tif", 20, 20, 5, 2);
    const QString gone = dir.filePath("gone.tif");
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QString(R"(<stack>
        <slices first="0" last="4" step="1" subsample="1"/>
        <encoding type="32879" conserve="0"/>
        <cutplanes xmin="2" xmax="19" ymin="1" ymax="20" zmin="0" zmax="3"/>
        <scale x="1" y="1" z="2" preserve="1"/>
        <timepoint label="first"><file>%1</file></timepoint>
        <timepoint><file>%2</file></timepoint>
        <channel palette="5" state="1"/>
      </stack>)").arg(a, gone)));

    // Two palettes exist: the session's index 5 is not one of them.
    makeSharedCurrent();
    application()->appendPalette(std::make_unique<Palette>(QString(), 8));
    application()->appendPalette(std::make_unique<Palette>(QString(), 8));

    LoadCatcher catcher;
    FileThread thread;
    bool refusedWhileBusy = false;
    QThread* askedIn = nullptr;
    thread.setMissingFileLocator([&](QDomText& node) {
        askedIn = QThread::currentThread();
        // The loading thread waits for this answer: it is running.
        thread.setFiles({{a}});
        refusedWhileBusy = !thread.start() && thread.files().empty();
        node.setData(moved);
        return true;
    });
    thread.setSessionElement(doc.documentElement());
    ASSERT_TRUE(runLoad(thread));
    EXPECT_EQ(askedIn, qApp->thread());
    EXPECT_TRUE(refusedWhileBusy);
    ASSERT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
    VoxelArray* v = catcher.arrays[0];
    EXPECT_EQ(v->numberOfTimePoints(), 2);
    EXPECT_EQ(v->textureTarget(), GLenum(GL_TEXTURE_3D));
    EXPECT_EQ(v->timeLabels, (QStringList{"first", "00:00:00"}));
    EXPECT_EQ(v->channels[0].palette, 0);
    EXPECT_EQ(v->channels[0].state, Off);
    EXPECT_EQ(std::vector<int>(v->cropBox, v->cropBox + 6), (std::vector<int>{2, 19, 1, 19, 0, 3}));
    EXPECT_TRUE(v->preserveScale);
    EXPECT_DOUBLE_EQ(v->scale[2], 2.0);
    EXPECT_EQ(catcher.fileLists[0][1], QStringList{QDir::toNativeSeparators(moved)});
    EXPECT_EQ(size_t(application()->paletteCount()), 2u);
}

// A session whose range of slices its file no longer holds (the file was
// written again with fewer slices) says so, counting the slices from 1 as
// the user does, whatever the format; a range one slice too long too.
TEST_F(FileThreadTest, SessionSliceRangesBeyondTheirFilesSayWhy)
{
    const auto deltaVision = [this](const QString& name, int z) {
        const QByteArray bytes = deltaVisionHeader(8, 6, quint32(z), 0, 1) + QByteArray(8 * 6 * z, '\7');
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return path;
    };
    const QString stk = dir.filePath("m.stk");
    ASSERT_TRUE(writeStack({stk}, METAMORPH, 8, 6, 5, 1));
    const struct
    {
        QStringList files;
        int last; // counted from 0
        QString text;
    } cases[] = {
        {{deltaVision("one20.dv", 20)}, 25, "the session asks for slices 1 to 26, one20.dv has 20"},
        {{deltaVision("one5.dv", 5)}, 5, "the session asks for slices 1 to 6, one5.dv has 5"},
        {{writeMTiff(dir, "m.tif", 8, 6, 4)}, 9, "the session asks for slices 1 to 10, m.tif has 4"},
        {{writeBiorad(dir, "b.pic", 8, 6, 3)}, 3, "the session asks for slices 1 to 4, b.pic has 3"},
        {{stk}, 7, "the session asks for slices 1 to 8, m.stk has 5"},
        {writeTiffSeries(dir, "s", 8, 6, 3), 4, "the session asks for slices 1 to 5, s_z00.tif has 3"},
        // Named as it is on disk, place markers and all.
        {{deltaVision("50%1 a%2.dv", 5)}, 5, "the session asks for slices 1 to 6, 50%1 a%2.dv has 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString files;
        for (const QString& f : c.files)
            files += "<file>" + f + "</file>";
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(QString(R"(<stack><slices first="0" last="%1" step="1" subsample="1"/>
            <timepoint label="">%2</timepoint><channel palette="0" state="0"/></stack>)")
                                       .arg(c.last)
                                       .arg(files)));
        FileThread thread;
        thread.setSessionElement(doc.documentElement());
        EXPECT_EQ(refusal(thread), c.text);
    }
}

// A range is read as the range asked, by every reader and on both roads
// that ask for one (the open dialog's and a session's): one slice is that
// slice alone, a step longer than the range reads its first slice and does
// not widen the depth, and a range of no layers is refused with the read's
// reason.
TEST_F(FileThreadTest, SliceRangesAreReadAsAskedInEveryFormat)
{
    constexpr int Z = 8;
    const auto deltaVision = [this] {
        QByteArray bytes = deltaVisionHeader(8, 6, Z, 0, 1);
        // The voxel size of the others: 0.5 x 0.5 x 1 um.
        const float sizes[3] = {0.5f, 0.5f, 1.0f};
        const int at[3] = {deltavision::SpacingXOffset, deltavision::SpacingYOffset, deltavision::SpacingZOffset};
        for (int i = 0; i < 3; ++i)
            bytes.replace(at[i], 4, reinterpret_cast<const char*>(&sizes[i]), 4);
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < 6; ++y)
                for (int x = 0; x < 8; ++x)
                    bytes += char((x + 2 * y + 3 * z) & 0xff);
        const QString path = dir.filePath("d.dv");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        return QStringList{path};
    };
    const auto written = [this](const QString& name, ImageFileType type) {
        const QStringList paths{dir.filePath(name)};
        EXPECT_TRUE(writeStack(paths, type, 8, 6, Z, 1, 8, 0, 0.5));
        return paths;
    };
    QStringList series;
    for (int k = 0; k < Z; ++k)
        series << dir.filePath(QString("s_z%1.tif").arg(k));
    ASSERT_TRUE(writeStack(series, TIFF, 8, 6, Z, 1, 8, 0, 0.5));
    const struct
    {
        const char* name;
        QStringList files;
        bool spaced; // the file gives its slice spacing
    } formats[] = {
        {"multi-page TIFF", written("m.tif", MTIFF), false}, {"Bio-Rad", written("b.pic", BIORAD), true},
        {"MetaMorph", written("m.stk", METAMORPH), true},     {"TIFF series", series, false},
        {"DeltaVision", deltaVision(), true},
    };
    const struct
    {
        const char* name;
        int first, last, step; // counted from 0
        int slices;            // the first read is slice `first`, then every step-th
        double spacing;        // of the slices read, in micrometres (the file's are 1 um apart)
        QString refusal;       // after "Could not read <file>:\n"; the slices when empty
    } ranges[] = {
        {"every slice", 0, 7, 1, Z, 1, ""},
        {"one slice", 4, 4, 1, 1, 1, ""},
        {"the last slice", 7, 7, 1, 1, 1, ""},
        {"a step longer than the range", 4, 5, 2, 1, 1, ""},
        {"a step as long as the range", 2, 4, 3, 1, 1, ""},
        {"every second slice", 1, 7, 2, 3, 2, ""},
        {"every third slice", 0, 7, 3, 2, 3, ""},
        {"no layer in the range", 5, 5, 3, 0, 0, "slices 6 to 6 in steps of 3 are no slices to read"},
    };
    for (const auto& f : formats) {
        SCOPED_TRACE(f.name);
        // The depth of a slice of the whole stack, by road: one layer's is the same.
        double sliceDepth[3] = {0, 0, 0};
        const char* roads[] = {", from the dialog", ", from the dialog with the voxel size", ", from a session"};
        for (const auto& k : ranges) {
            for (const int road : {0, 1, 2}) {
                const bool session = road == 2;
                SCOPED_TRACE(testing::Message() << k.name << roads[road]);
                LoadCatcher catcher;
                FileThread thread;
                QDomDocument doc;
                if (session) {
                    QString files;
                    for (const QString& name : f.files)
                        files += "<file>" + name.toHtmlEscaped() + "</file>";
                    ASSERT_TRUE(doc.setContent(QString(R"(<stack><slices first="%1" last="%2" step="%3" subsample="1"/>
                        <timepoint label="">%4</timepoint><channel palette="0" state="0"/></stack>)")
                                                   .arg(k.first)
                                                   .arg(k.last)
                                                   .arg(k.step)
                                                   .arg(files)));
                    thread.setSessionElement(doc.documentElement());
                } else {
                    thread.setFiles({f.files});
                    thread.setChannels(1);
                    thread.setTimePoints(1);
                    thread.setLoadOptions(k.first, k.last, k.step, 1, LoadRequest::Texture2D, false, 0, false);
                    // The dialog shows the file's voxel size, which may be typed in.
                    if (road == 1)
                        thread.setScale(0.5, 0.5, 1.0);
                }
                ASSERT_TRUE(runLoad(thread));
                if (!k.refusal.isEmpty()) {
                    EXPECT_TRUE(catcher.arrays.empty());
                    const std::vector<Progress> done = catcher.doneEvents();
                    ASSERT_FALSE(done.empty());
                    EXPECT_EQ(done.back().text,
                              "Could not read " + QFileInfo(f.files.front()).fileName() + ":\n" + k.refusal);
                    continue;
                }
                ASSERT_EQ(catcher.arrays.size(), 1u)
                    << (catcher.doneEvents().empty() ? "" : catcher.doneEvents().back().text.toStdString());
                VoxelArray* a = catcher.arrays[0];
                ASSERT_EQ(a->z(), k.slices);
                ImageFile* file = a->files[0].get();
                ASSERT_EQ(file->attributes().z, k.slices);
                for (int z = 0; z < k.slices; ++z)
                    EXPECT_EQ(file->voxelValue(3, 2, z, 0), (3 + 4 + 3 * (k.first + z * k.step)) & 0xff) << "layer " << z;
                if (k.slices == Z) {
                    sliceDepth[road] = a->scale[2];
                } else if (k.slices == 1) {
                    EXPECT_DOUBLE_EQ(a->scale[2], sliceDepth[road]);
                }
                // The stack's slices are as far apart as it holds them, and
                // are drawn that deep against the 0.5 um of a voxel's side.
                if (f.spaced || road == 1) {
                    EXPECT_DOUBLE_EQ(a->attributes->dimZ, k.spacing);
                    EXPECT_DOUBLE_EQ(a->scale[0], 1.0);
                    EXPECT_DOUBLE_EQ(a->scale[2], k.spacing / 0.5);
                } else {
                    EXPECT_LE(a->attributes->dimZ, 0.0);
                }
                EXPECT_EQ(a->channels[0].zCurve.planes(), k.slices);
            }
        }
    }
}

// A hyperstack file's time points are the stack's: each read from its own
// pages, also when the samples are dropped after upload and read again, and
// when each is read while the one before it is uploaded. The channels'
// ranges cover every time point of their own channel.
TEST_F(FileThreadTest, HyperstackTimePointsFromOneFile)
{
    TIFF_REQUIRE_PYTHON();
    const struct { const char* name; int T, Z, C; } cases[] = {
        {"TZYX", 2, 10, 1},
        {"TZCYX", 2, 4, 2},
        {"long TZYX", 8, 3, 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = writeHyperstack(dir, QString(k.name) + ".tif", k.T, k.Z, k.C);
        for (bool conserve : {false, true}) {
            SCOPED_TRACE(conserve ? "conserving memory" : "keeping the samples");
            LoadCatcher catcher;
            FileThread thread;
            thread.setFiles({{path}});
            thread.setChannels(1);
            thread.setTimePoints(1);
            thread.setLoadOptions(0, k.Z - 1, 1, 1, LoadRequest::Texture2D, false, 0, conserve);
            ASSERT_TRUE(runLoad(thread));
            ASSERT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
            expectProgressTo(catcher.events, k.T * 200);
            VoxelArray* v = catcher.arrays[0];
            ASSERT_EQ(v->numberOfTimePoints(), k.T);
            ASSERT_EQ(v->numberOfChannels(), k.C);
            ASSERT_EQ(v->files.size(), size_t(k.T));
            for (int t = 0; t < k.T; ++t) {
                const std::unique_ptr<ImageFile> copy = copyTimePoint(*v, t);
                expectHyperstackTimePoint(copy.get(), t, k.Z, k.C);
            }
            for (int c = 0; c < k.C; ++c) {
                EXPECT_EQ(v->channels[size_t(c)].statistics.min, hyperstackValue(0, 0, c, 0, 0, k.Z, k.C));
                EXPECT_EQ(v->channels[size_t(c)].statistics.max, hyperstackValue(k.T - 1, k.Z - 1, c, 7, 2, k.Z, k.C));
            }
        }
    }

    // Among the files of a series, or named for more time points than it
    // holds, the file's time points do not fit: the load says so.
    const QString hyper = writeHyperstack(dir, "three.tif", 3, 2, 1);
    const QString plain = writeMTiff(dir, "plain.tif", 8, 6, 2);
    const struct { std::vector<QStringList> files; const char* says; } refused[] = {
        {{{hyper}, {plain}}, "three.tif holds 3 time points, but it is given as one time point of a series of 2 files"},
        {{{hyper}, {hyper}, {hyper}, {hyper}}, "three.tif holds 3 time points, but the stack names it for 4 time points"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.says);
        LoadCatcher catcher;
        FileThread thread;
        thread.setFiles(r.files);
        thread.setChannels(1);
        thread.setTimePoints(int(r.files.size()));
        thread.setUseRange(false);
        ASSERT_TRUE(runLoad(thread));
        EXPECT_TRUE(catcher.arrays.empty());
        ASSERT_FALSE(catcher.doneEvents().empty());
        EXPECT_TRUE(catcher.doneEvents().back().text.contains(r.says)) << catcher.doneEvents().back().text.toStdString();
    }
}

// The time points of a DeltaVision, Zeiss LSM or Olympus file are the
// stack's, each read from its own sections, images or planes, also when the
// samples are dropped after upload and read again.
TEST_F(FileThreadTest, MicroscopeTimeSeriesKeepEveryTimePoint)
{
    TIFF_REQUIRE_PYTHON();
    const int T = 3, Z = 4, C = 2;
    const struct { const char* name; QString path; } files[] = {
        {"DeltaVision ZWT", writeDeltaVisionSeries(dir, "zwt.dv", 4, 3, 2, 2)},
        {"DeltaVision ZTW", writeDeltaVisionSeries(dir, "ztw.dv", T, Z, C, 0)},
        {"DeltaVision WZT", writeDeltaVisionSeries(dir, "wzt.dv", T, Z, C, 1)},
        {"Zeiss LSM", writeLsmSeries(dir, "series.lsm", T, Z, C, T)},
        {"Olympus OIF", writeOifSeries(dir, "series.oif", T, Z, C)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        const int t0 = &f == &files[0] ? 4 : T, z0 = &f == &files[0] ? 3 : Z;
        for (bool conserve : {false, true}) {
            SCOPED_TRACE(conserve ? "conserving memory" : "keeping the samples");
            LoadCatcher catcher;
            FileThread thread;
            thread.setFiles({{f.path}});
            thread.setChannels(C);
            thread.setTimePoints(1);
            thread.setLoadOptions(0, z0 - 1, 1, 1, LoadRequest::Texture2D, false, 0, conserve);
            ASSERT_TRUE(runLoad(thread));
            ASSERT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
            EXPECT_TRUE(catcher.doneEvents().empty()) << catcher.doneEvents().front().text.toStdString();
            expectProgressTo(catcher.events, t0 * 200);
            VoxelArray* v = catcher.arrays[0];
            ASSERT_EQ(v->numberOfTimePoints(), t0);
            ASSERT_EQ(v->numberOfChannels(), C);
            ASSERT_EQ(v->files.size(), size_t(t0));
            for (int t = 0; t < t0; ++t) {
                const std::unique_ptr<ImageFile> copy = copyTimePoint(*v, t);
                expectHyperstackTimePoint(copy.get(), t, z0, C);
            }
        }
    }

    // A series cut short loads the time points it holds and says which it
    // could not read, once the stack is there.
    const QString cutDv = writeDeltaVisionSeries(dir, "cut.dv", T, Z, C, 2);
    ASSERT_TRUE(QFile(cutDv).resize(1024 + 2 * Z * C * 48 + 100)); // inside time point 02
    // A hyperstack whose last page says its one strip holds no bytes.
    const QString noCount = writeHyperstack(dir, "nocount.tif", T, Z, C);
    tifftools::python("with tifffile.TiffFile(sys.argv[1]) as f:\n"
                      "    tag = f.pages[-1].tags['StripByteCounts']\n"
                      "    assert tag.count == 1\n"
                      "    at = tag.valueoffset\n"
                      "b = bytearray(open(sys.argv[1], 'rb').read())\n"
                      "b[at:at + 4] = bytes(4)\n"
                      "open(sys.argv[1], 'wb').write(bytes(b))\n",
                      {noCount});
    const struct { QString path; const char* says; } cuts[] = {
        {noCount, "read 2 of 3 time points: page 24 of nocount.tif, in time point 3: The strips of a page hold 0 "
                  "bytes, a slice needs 48 bytes"},
        {writeLsmSeries(dir, "cut.lsm", 2, Z, C, 3),
         "read 2 of 3 time points: cut.lsm holds image directories for 2 time points of 4 layers"},
        {cutDv, "read 2 of 3 time points: cut.dv is cut short in time point 02: its sections end at byte 2176, the "
                "file holds 1892 bytes"},
        {writeHyperstackEndingEarly(dir, "ends.tif", 2, Z, C),
         "read 2 of 3 time points: ends.tif ends in time point 3: it holds 16 of the 24 pages its ImageJ description "
         "counts"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.path.toStdString());
        LoadCatcher catcher;
        FileThread thread;
        thread.setFiles({{cut.path}});
        thread.setChannels(C);
        thread.setTimePoints(1);
        thread.setUseRange(false);
        ASSERT_TRUE(runLoad(thread));
        ASSERT_EQ(catcher.arrays.size(), 1u) << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
        EXPECT_EQ(catcher.arrays[0]->numberOfTimePoints(), 2);
        for (int t = 0; t < 2; ++t) {
            const std::unique_ptr<ImageFile> copy = copyTimePoint(*catcher.arrays[0], t);
            expectHyperstackTimePoint(copy.get(), t, Z, C);
        }
        ASSERT_EQ(catcher.doneEvents().size(), 1u);
        EXPECT_EQ(catcher.doneEvents()[0].text, cut.says);
    }
}

// A file is described once for all the time points read from it, opened
// alone or named once per time point (as a session names it): every time
// point reads through the one reader, its own frame, and a stack conserving
// memory reads each again through it. A Bio-Rad file named for two time
// points goes the same way through its own reader.
TEST_F(FileThreadTest, TimePointsOfOneFileShareItsDescription)
{
    TIFF_REQUIRE_PYTHON();
    const QString hyper = writeHyperstack(dir, "shared.tif", 3, 2, 2);
    const QString biorad = writeBiorad(dir, "twice.pic", 8, 6, 3, 5);
    const struct { const char* name; std::vector<QStringList> files; bool hyperstack; } cases[] = {
        {"hyperstack alone", {{hyper}}, true},
        {"hyperstack per time point", {{hyper}, {hyper}, {hyper}}, true},
        {"Bio-Rad per time point", {{biorad}, {biorad}}, false},
    };
    for (const auto& k : cases) {
        for (bool conserve : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (conserve ? ", conserving memory" : ""));
            LoadCatcher catcher;
            FileThread thread;
            thread.setFiles(k.files);
            thread.setChannels(1);
            thread.setTimePoints(int(k.files.size()));
            thread.setLoadOptions(0, k.hyperstack ? 1 : 2, 1, 1, LoadRequest::Texture2D, false, 0, conserve);
            ASSERT_TRUE(runLoad(thread));
            ASSERT_EQ(catcher.arrays.size(), 1u)
                << (catcher.events.empty() ? "" : catcher.events.back().text.toStdString());
            VoxelArray* v = catcher.arrays[0];
            const size_t T = k.hyperstack ? 3 : 2;
            ASSERT_EQ(v->files.size(), T);
            for (size_t t = 0; t < T; ++t) {
                EXPECT_EQ(v->files[t]->io, v->files[0]->io) << "time point " << t << " described the file again";
                const std::unique_ptr<ImageFile> copy = copyTimePoint(*v, int(t));
                if (k.hyperstack) {
                    expectHyperstackTimePoint(copy.get(), int(t), 2, 2);
                    continue;
                }
                ASSERT_NE(copy, nullptr);
                ASSERT_NE(copy->stack(), nullptr);
                ImageFile whole(QStringList{biorad});
                ASSERT_TRUE(whole.readAll());
                ASSERT_EQ(copy->sampleCount(), whole.sampleCount());
                EXPECT_TRUE(std::equal(whole.stack(), whole.stack() + whole.sampleCount(), copy->stack()));
            }
        }
    }
}

TEST_F(FileThreadTest, PalettesForNewChannels)
{
    struct Case
    {
        int existing, channels, generation;
        std::vector<int> sessionPalettes;
        QStringList colours;        // of the palettes appended
        std::vector<int> assigned;  // palette of each channel
    } cases[] = {
        {0, 1, 1, {}, {"0 1 0"}, {0}},
        {0, 2, 1, {}, {"1 0 0", "0 1 0"}, {0, 1}},
        {0, 4, 1, {}, {"1 0 0", "0 1 0", "0 0 1", "1 1 1"}, {0, 1, 2, 3}},
        {2, 3, 1, {}, {"1 0 0", "0 0 1"}, {0, 1, 2}},
        {0, 2, 0, {}, {"1 1 1", "1 1 1"}, {0, 1}},
        {3, 3, 1, {2, -1, 3}, {}, {2, 0, 0}},
    };
    makeSharedCurrent();
    for (const Case& c : cases) {
        const auto made = FileThread::newPalettes(c.channels, c.sessionPalettes, c.existing, c.generation);
        QStringList colours;
        for (const auto& p : made)
            colours << colourOf(p.get());
        EXPECT_EQ(colours, c.colours) << c.channels << " channels, " << c.existing << " palettes";
        VoxelArray array(false);
        array.setNumberOfChannels(c.channels);
        FileThread::assignPalettes(&array, c.sessionPalettes, c.existing + int(made.size()));
        std::vector<int> assigned;
        for (const Channel& ch : array.channels)
            assigned.push_back(ch.palette);
        EXPECT_EQ(assigned, c.assigned) << c.channels << " channels";
    }
}

TEST_F(FileThreadTest, DisplayScaleAndStackSettings)
{
    struct Case
    {
        double dim[3];
        int step;
        double scale[3];
    } cases[] = {
        {{0.2, 0.2, 1.0}, 2, {1, 1, 5}}, // dimZ already holds the step's spacing
        {{1.0, 0.5, 0.5}, 1, {1, 0.5, 0.5}},
        {{1.0, -1.0, 2.0}, 1, {1, 1, 1}}, // a size missing: the scale stays
    };
    for (const Case& c : cases) {
        VoxelArray array(false);
        array.attributes->dimX = c.dim[0];
        array.attributes->dimY = c.dim[1];
        array.attributes->dimZ = c.dim[2];
        LoadRequest r;
        r.step = c.step;
        r.subsample = 3;
        FileThread::applySessionScale(&array, r);
        EXPECT_EQ(array.subsample, 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(array.scale[i], c.scale[i]) << c.dim[0] << " axis " << i;
    }
    {
        // An imposed voxel size wins over the file's.
        VoxelArray array(false);
        LoadRequest r;
        r.scale[0] = 0.5;
        r.scale[1] = 0.5;
        r.scale[2] = 2.0;
        FileThread::applySessionScale(&array, r);
        EXPECT_DOUBLE_EQ(array.attributes->dimZ, 2.0);
        EXPECT_DOUBLE_EQ(array.scale[2], 4.0);
        // It is the file's spacing: a stack of every second slice holds
        // slices twice as far apart, drawn once as deep.
        r.useRange = true;
        r.first = 0;
        r.last = 7;
        r.step = 2;
        FileThread::applySessionScale(&array, r);
        EXPECT_DOUBLE_EQ(array.attributes->dimZ, 4.0);
        EXPECT_DOUBLE_EQ(array.scale[2], 8.0);
    }
    {
        makeSharedCurrent();
        VoxelArray array(false);
        array.attributes->x = 10;
        array.attributes->y = 8;
        array.attributes->z = 4;
        array.setNumberOfChannels(2);
        array.setNumberOfTimePoints(3);
        std::fill(array.cropBox, array.cropBox + 6, 0);
        LoadRequest r;
        r.timeLabels = QStringList{"a", "b"};
        r.channelStates = {2, 77};
        const int crop[6] = {1, 10, 2, 7, 0, 4}; // 10 and 4 are not below the sizes
        std::copy(crop, crop + 6, r.crop);
        r.zCurves = {{1, 2, 3, 4}, {0.5, 0.5, 0.5, 0.5}};
        FileThread::applyStackSettings(&array, r);
        EXPECT_EQ(array.timeLabels, (QStringList{"a", "b", "00:00:00"}));
        EXPECT_EQ(array.channels[0].state, Flash);
        EXPECT_EQ(array.channels[1].state, On);
        EXPECT_EQ(std::vector<int>(array.cropBox, array.cropBox + 6), (std::vector<int>{1, 0, 2, 7, 0, 0}));
        EXPECT_EQ(array.channels[1].zCurve.factors(), (QVector<double>{0.5, 0.5, 0.5, 0.5}));
        r.zCurves.pop_back();
        FileThread::applyStackSettings(&array, r);
        EXPECT_EQ(array.channels[0].zCurve.planes(), 4);
    }
}

TEST_F(FileThreadTest, LoadErrorTexts)
{
    const QString pic = writeBiorad(dir, "deep.pic", 8, 8, 2);
    ImageFile file(QStringList{pic});
    const QString name = "deep.pic";
    // A failure the library gave no reason for names the file alone.
    EXPECT_EQ(FileThread::loadErrorText(&file, RenderArbFragment), "Could not read " + name);
    file.attributes().bitDepth = 12;
    EXPECT_EQ(FileThread::loadErrorText(&file, RenderPalettedTextures),
              name + " is a 12-bit stack.\n  Greater than 8-bit images are not supported on your video card.  Please convert the stack.");
    EXPECT_EQ(FileThread::loadErrorText(&file, RenderArbFragment), "Could not read " + name);
    // The reasons of the reader that took the file, each once, after the
    // sentence the command line leads with too; whether it refused the file
    // at once or failed to read it.
    file.attributes().bitDepth = 8;
    for (const char* m : {"first", "second", "first"})
        file.addMessage(m);
    EXPECT_EQ(FileThread::loadErrorText(&file, RenderArbFragment), "Could not read " + name + ":\nfirst\nsecond");
    file.attributes().fileType = UNKNOWN;
    EXPECT_EQ(FileThread::loadErrorText(&file, RenderArbFragment), "Could not read " + name + ":\nfirst\nsecond");
    // A file no reader took is of no supported type.
    const QString junk = dir.filePath("junk.xyz");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
    }
    ImageFile none(QStringList{junk});
    ASSERT_EQ(none.io, nullptr);
    // Its reason leads; that no reader was made is no allocation failure to the user.
    EXPECT_EQ(FileThread::loadErrorText(&none, RenderArbFragment, {junk}),
              "junk.xyz does not appear to be any image file format recognized by Gelk.\n"
              "junk.xyz is not a supported file type.  Aborting!");
}

// A palette the GUI thread appends while a load gives its channels palettes
// comes before or after the load's palettes, never between: every palette
// the load made is one of its channels' palettes, and the channels take
// consecutive palettes.
TEST_F(FileThreadTest, PaletteAppendedDuringALoadDoesNotShiftItsPalettes)
{
    const QString a = writeBiorad(dir, "a.pic", 8, 8, 2, 1);
    const QString b = writeBiorad(dir, "b.pic", 8, 8, 2, 2);
    GelkApplication* app = application();
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        clearPalettes();
        std::vector<const Palette*> fromGui;
        LoadCatcher catcher;
        // When the last time point is encoded the thread goes on to the
        // palettes: the GUI thread appends one of its own then.
        catcher.onProgress = [&](const Progress& p) {
            if (p.progress == p.total && fromGui.empty()) {
                makeSharedCurrent();
                auto palette = std::make_unique<Palette>(QStringLiteral("gui"), 8);
                fromGui.push_back(palette.get());
                app->appendPalette(std::move(palette));
            }
        };
        FileThread thread;
        thread.setFiles({{a, b}});
        thread.setChannels(2);
        thread.setTimePoints(1);
        ASSERT_TRUE(runLoad(thread));
        ASSERT_EQ(catcher.arrays.size(), 1u);
        const VoxelArray* v = catcher.arrays[0];
        ASSERT_EQ(v->numberOfChannels(), 2);
        EXPECT_EQ(v->channels[1].palette, v->channels[0].palette + 1);
        const std::vector<Palette*> list = app->paletteList();
        for (size_t i = 0; i < list.size(); ++i) {
            const bool gui = std::find(fromGui.begin(), fromGui.end(), list[i]) != fromGui.end();
            const bool used = v->channels[0].palette == int(i) || v->channels[1].palette == int(i);
            EXPECT_TRUE(gui || used) << "palette " << i << " of " << list.size() << " was made for no channel";
        }
    }
}

// A time lapse of separate files, single-page or multi-page, as every road
// hands it to the loading thread: one file per time point. A file after the
// first that is empty, no image, a folder, or that its reader refuses or
// cannot read whole ends the stack's time points before it, which are kept
// and said so, naming the file; no later file takes its place. A file of
// another size refuses the set naming it, and so does a first file that
// cannot be read.
TEST_F(FileThreadTest, ATimePointThatCannotBeReadEndsTheTimePointsBeforeIt)
{
    const struct
    {
        int count;     // time points of the set
        int bad;       // the file that is not a good one (from 0)
        Member kind;
        int kept;      // time points of the stack; 0: refused
        QString note;  // its beginning
    } cases[] = {
        {5, 2, Member::Empty, 2, "read 2 of 5 time points: m_t02.tif is empty"},
        {5, 2, Member::NotAnImage, 2,
         "read 2 of 5 time points: m_t02.tif does not appear to be any image file format recognized by Gelk."},
        {5, 2, Member::Folder, 2, "read 2 of 5 time points: m_t02.tif is a folder, not a stack file"},
        {5, 2, Member::FillOrder3, 2, "read 2 of 5 time points: m_t02.tif"},
        {5, 2, Member::Cut, 2, "read 2 of 5 time points: m_t02.tif"},
        {6, 3, Member::Cut, 3, "read 3 of 6 time points: m_t03.tif"},
        {5, 2, Member::Wider, 0, ""},
        {5, 0, Member::Cut, 0, ""},
    };
    FileThread thread;
    for (const int pages : {1, 3}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(QString("%1 pages, file %2 of %3, kind %4")
                             .arg(pages)
                             .arg(c.bad)
                             .arg(c.count)
                             .arg(int(c.kind))
                             .toStdString());
            QTemporaryDir set;
            std::vector<QStringList> lists;
            for (int t = 0; t < c.count; ++t)
                lists.push_back({writeMember(set, QString("m_t%1.tif").arg(t, 2, 10, QLatin1Char('0')), pages,
                                             t == c.bad ? c.kind : Member::Good, 10 * t)});
            const QString badName = QFileInfo(lists[size_t(c.bad)].front()).fileName();
            LoadCatcher catcher;
            thread.setFiles(lists);
            thread.setChannels(1);
            thread.setTimePoints(c.count);
            ASSERT_TRUE(runLoad(thread));
            const auto done = catcher.doneEvents();
            ASSERT_EQ(done.size(), 1u);
            EXPECT_TRUE(done[0].text.contains(badName)) << qPrintable(done[0].text);
            if (c.kept == 0) {
                EXPECT_TRUE(catcher.arrays.empty());
                EXPECT_FALSE(done[0].text.startsWith("read ")) << qPrintable(done[0].text);
                continue;
            }
            EXPECT_TRUE(done[0].text.startsWith(c.note)) << qPrintable(done[0].text);
            ASSERT_EQ(catcher.arrays.size(), 1u);
            VoxelArray* a = catcher.arrays[0];
            ASSERT_EQ(a->numberOfTimePoints(), c.kept);
            ASSERT_EQ(a->files.size(), size_t(c.kept));
            EXPECT_EQ(a->timeLabels.size(), c.kept);
            // Each time point holds its own file's samples, in its place.
            for (int t = 0; t < c.kept; ++t)
                EXPECT_EQ(a->files[size_t(t)]->voxelValue(5, 4, pages - 1, 0), (10 * t + (pages - 1) * 3 + 5 + 8) & 0xff)
                    << t;
            EXPECT_EQ(catcher.fileLists[0], std::vector<QStringList>(lists.begin(), lists.begin() + c.kept));
        }
    }

    // A TIFF sequence, each time point its slices' files: an empty slice
    // file in the third ends the time points there.
    QTemporaryDir set;
    std::vector<QStringList> lists;
    for (int t = 0; t < 4; ++t) {
        QStringList slices;
        for (int z = 0; z < 3; ++z)
            slices << writeMember(set, QString("s_t%1_z%2.tif").arg(t).arg(z), 1,
                                  t == 2 && z == 1 ? Member::Empty : Member::Good, 10 * t + z);
        lists.push_back(slices);
    }
    LoadCatcher catcher;
    thread.setFileType(TIFF);
    thread.setFiles(lists);
    thread.setChannels(1);
    thread.setTimePoints(4);
    ASSERT_TRUE(runLoad(thread));
    const auto done = catcher.doneEvents();
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].text.startsWith("read 2 of 4 time points: s_t2_z1.tif")) << qPrintable(done[0].text);
    ASSERT_EQ(catcher.arrays.size(), 1u);
    EXPECT_EQ(catcher.arrays[0]->numberOfTimePoints(), 2);
    EXPECT_EQ(catcher.arrays[0]->z(), 3);
}

namespace {

// A tiny-page file whose ImageJ description counts `pages` slices or time
// points.
QString writeTinyPages(const QTemporaryDir& dir, const QString& name, qint64 pages, bool timePoints)
{
    const QByteArray text = QStringLiteral("ImageJ=1.11a\nimages=%1\n%2=%1")
                                .arg(pages)
                                .arg(timePoints ? QStringLiteral("frames") : QStringLiteral("slices"))
                                .toLatin1();
    return writeTinyPageFile(dir, name, text, pages);
}

qint64 heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}

} // namespace

// A stack of many tiny slices or time points holds no more than the memory
// check counted for it: their records, textures and slice lists count as
// well as their samples, which are next to nothing.
TEST_F(FileThreadTest, TinyPagesTakeNoMoreThanTheMemoryCheckCounts)
{
    const struct
    {
        const char* name;
        qint64 pages;
        bool timePoints;
    } cases[] = {{"slices.tif", 6000, false}, {"frames.tif", 6000, true}, {"slices2.tif", 12000, false}, {"frames2.tif", 12000, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        const QString path = writeTinyPages(dir, k.name, k.pages, k.timePoints);
        const ImageFile probe(QStringList{path});
        const StackAttributes& a = probe.attributes();
        ASSERT_EQ(qint64(a.fileZ) * a.timePoints, k.pages);
        loadcost::TimePoint t = loadcost::TimePoint::of(a, false, 0, 0, 1, 1, false, true);
        t.firstSet = viewcalls::drawnSliceSet(application()->currentView); // as the loading thread counts
        const double counted = loadcost::stackBytes(t, a.timePoints);
        makeSharedCurrent();
        const qint64 before = heapInUse();
        LoadCatcher catcher;
        FileThread thread;
        thread.setChannels(1);
        thread.setTimePoints(1);
        thread.setFiles({{path}});
        ASSERT_TRUE(runLoad(thread));
        ASSERT_EQ(catcher.arrays.size(), 1u);
        const qint64 taken = heapInUse() - before;
        EXPECT_EQ(qint64(catcher.arrays.front()->z()) * catcher.arrays.front()->numberOfTimePoints(), k.pages);
        EXPECT_LE(double(taken), counted) << "taken " << taken / 1024 << " KB, counted " << qint64(counted) / 1024
                                          << " KB";
        // Counted close to what it takes: a check that counted far more
        // would refuse stacks that fit.
        EXPECT_GE(double(taken), 0.4 * counted) << "taken " << taken / 1024 << " KB, counted "
                                                << qint64(counted) / 1024 << " KB";
    }
}
