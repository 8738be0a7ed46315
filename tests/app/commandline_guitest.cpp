// Opening the command line in the running program's way: real readers and
// writers, real uploads into the first GL context, the application's lists.
// Runs under an X server with real GL (no views are made here).
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "imagefile/formats/bioradio.h"
#include "imagefile/formats/unknownio.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"
#include "render/volume/voxelarray.h"
#include "tests/support/waituntil.h"
#include "threads/filethread.h"
#include "tests/support/addressspacelimit.h"
#include "tests/support/messagecapture.h"
#include "tests/support/patternstack.h"
#include "tests/support/testpaths.h"
#include "tests/threads/loadfixtures.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

using testsupport::MessageCapture;


class CommandLineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_TRUE(dir.isValid());
        if (app->glInfoWidget == nullptr) {
            ASSERT_TRUE(app->probeCapabilities()) << "no GL context (run under an X server)";
        }
        // The stacks are loaded by the loading thread, as in the program.
        if (app->fileThread == nullptr)
            app->fileThread = new FileThread();
        clear();
    }
    void TearDown() override
    {
        app->glInfoWidget->makeCurrent();
        clear();
        app->setCommandLineArguments({});
    }
    void clear()
    {
        while (app->arrayCount() > 0)
            app->takeArray(0);
        app->clearPalettes();
        app->setCurrentIndex(-1);
    }

    // An 8-bit Bio-Rad stack whose slice k holds the value 10 * (k + 1).
    QString writeStack(const char* name, int x, int y, int z)
    {
        std::vector<unsigned char> samples(size_t(x) * y * z);
        for (int k = 0; k < z; ++k)
            std::fill(samples.begin() + size_t(k) * x * y, samples.begin() + size_t(k + 1) * x * y,
                      (unsigned char)(10 * (k + 1)));
        ImageFile stack(samples.empty() ? nullptr : copy(samples), x, y, z, 1, 8);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(BioradIO::write({path}, stack.attributes(), stack.stack(), true).isEmpty());
        return path;
    }
    static unsigned char* copy(const std::vector<unsigned char>& v)
    {
        auto* b = new unsigned char[v.size()];
        std::copy(v.begin(), v.end(), b);
        return b;
    }
    QString writeMap(const char* name, const QColor& colour)
    {
        app->glInfoWidget->makeCurrent();
        Palette palette(colour, 8);
        const QString path = dir.filePath(name);
        PaletteFile file(path);
        EXPECT_TRUE(file.save(palette));
        return path;
    }
    void open(const QStringList& args)
    {
        app->setCommandLineArguments(QStringList{"gelk2"} + args);
        app->openCommandLineFiles();
        EXPECT_TRUE(testsupport::waitUntil([this] { return !app->fileThread->isRunning(); })) << "the load never ended";
        QCoreApplication::processEvents(); // progress and loaded events
        QCoreApplication::processEvents();
    }

    GelkApplication* app = nullptr;
    QTemporaryDir dir;
    Prompter::Script quiet; // no box ever waits for a click
};

} // namespace

TEST_F(CommandLineTest, StackAndPaletteOpenOneStackInThatPalette)
{
    const QString stack = writeStack("cells.pic", 16, 12, 6);
    const QString red = writeMap("red.map", Qt::red);
    app->appendPalette(std::make_unique<Palette>(QStringLiteral("favourite"), 8)); // P0 = 1
    Prompter::Script script;
    MessageCapture lines;
    open({stack, red});
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("Made it to stack Loaded!!!")));
    VoxelArray* a = app->currentArray();
    EXPECT_EQ(a->x(), 16);
    EXPECT_EQ(a->y(), 12);
    EXPECT_EQ(a->z(), 6);
    ASSERT_EQ(a->numberOfChannels(), 1);
    EXPECT_EQ(a->channels[0].palette, 1); // the command line's palette, after the favourite
    ASSERT_EQ(app->paletteCount(), 2);
    EXPECT_GT(app->palette(1)->red[255], 250);
    EXPECT_EQ(app->palette(1)->green[255], 0);
    EXPECT_TRUE(script.asked().isEmpty());
}

TEST_F(CommandLineTest, UnknownArgumentsAndNumbersAloneOpenNothing)
{
    MessageCapture lines;
    open({"no-such-thing", "3", "7"});
    EXPECT_TRUE(lines.contains(QStringLiteral("I have no idea what this is! no-such-thing")));
    EXPECT_EQ(app->arrayCount(), 0);
    EXPECT_EQ(app->paletteCount(), 0);
}

TEST_F(CommandLineTest, PalettesAloneAreLoaded)
{
    open({writeMap("a.map", Qt::green), writeMap("b.map", Qt::blue)});
    EXPECT_EQ(app->arrayCount(), 0);
    EXPECT_EQ(app->paletteCount(), 2);
}

TEST_F(CommandLineTest, TwoStacksWithoutPalettesGetTwoGreyOnes)
{
    open({writeStack("a.pic", 8, 8, 3), writeStack("b.pic", 8, 8, 3)});
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_EQ(app->paletteCount(), 2);
    EXPECT_EQ(app->currentArray()->numberOfChannels(), 2);
    EXPECT_EQ(app->currentArray()->channels[1].palette, 1);
}

TEST_F(CommandLineTest, SliceRangeReadsOnlyThoseSlices)
{
    open({writeStack("long.pic", 10, 10, 9), writeMap("r.map", Qt::red), "2", "5", "1"});
    ASSERT_EQ(app->arrayCount(), 1);
    VoxelArray* a = app->currentArray();
    EXPECT_EQ(a->z(), 4);
    ASSERT_EQ(a->files.size(), 1u);
    EXPECT_EQ(a->files[0]->stack()[0], 30); // slice 2 first
}

TEST_F(CommandLineTest, RawFileOpensWithTheNamedPalette)
{
    // 8 x 6 x 5 bytes written by the raw writer, slice k filled with k.
    std::vector<unsigned char> samples(8 * 6 * 5);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (unsigned char)(i / 48);
    ImageFile stack(copy(samples), 8, 6, 5, 1, 8);
    const QString raw = dir.filePath("plain.raw");
    ASSERT_TRUE(UnknownIO::write({raw}, stack.attributes(), stack.stack(), true).isEmpty());
    app->appendPalette(std::make_unique<Palette>(QStringLiteral("favourite"), 8));
    open({raw, writeMap("r.map", Qt::red), "1", "4", "8", "6", "0"});
    ASSERT_EQ(app->arrayCount(), 1);
    VoxelArray* a = app->currentArray();
    EXPECT_EQ(a->x(), 8);
    EXPECT_EQ(a->y(), 6);
    EXPECT_EQ(a->z(), 4);
    EXPECT_EQ(a->files[0]->stack()[0], 1);
    EXPECT_EQ(a->channels[0].palette, 1); // the named palette, not palette 0
}

TEST_F(CommandLineTest, MissingRawFileIsNamed)
{
    Prompter::Script script;
    open({dir.filePath("gone.raw"), writeMap("r.map", Qt::red), "0", "4", "8", "6", "0"});
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, QStringLiteral("File does not exist"));
    EXPECT_EQ(script.asked()[0].text, QStringLiteral("Cannot find ") + dir.filePath("gone.raw"));
    EXPECT_EQ(app->arrayCount(), 0);
}

// A missing session is named as a missing stack is (the session alone
// counts, so the stack beside it is not opened).
TEST_F(CommandLineTest, MissingSessionIsNamed)
{
    const QString stack = writeStack("cells.pic", 8, 8, 3);
    const QString session = dir.filePath("gone/x.glk");
    Prompter::Script script;
    open({session, stack});
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, QStringLiteral("File load error"));
    EXPECT_EQ(script.asked()[0].text, QStringLiteral("Cannot find ") + session);
    EXPECT_EQ(app->arrayCount(), 0);
}

// Stacks that are recognised but do not read together (channel files of
// different sizes) are dropped with the name in the load error box; nothing
// half-made is added.
TEST_F(CommandLineTest, UnreadableStackIsDroppedWithAMessage)
{
    const QString small = writeStack("small.pic", 8, 8, 3);
    const QString large = writeStack("large.pic", 16, 16, 3);
    Prompter::Script script;
    open({small, large});
    EXPECT_EQ(app->arrayCount(), 0);
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, QStringLiteral("File load error"));
    EXPECT_TRUE(script.asked()[0].text.contains(QStringLiteral("small.pic"))) << qPrintable(script.asked()[0].text);
}

TEST_F(CommandLineTest, MapThatIsNoPaletteIsRefusedByName)
{
    const QString bad = dir.filePath("bad.map");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a palette\n");
    f.close();
    Prompter::Script script;
    open({bad});
    EXPECT_EQ(app->paletteCount(), 0);
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].text,
              QStringLiteral("The file bad.map does not use a known palett file format."));
}

namespace {

// A multi-page TIFF of the known pattern.
QString writeMultiPage(const QTemporaryDir& dir, const char* name, int x, int y, int z, int seed, int channels = 1,
                       int bits = 8)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(testsupport::writeStack({path}, MTIFF, x, y, z, channels, bits, seed));
    return path;
}

} // namespace

// Multi-page TIFF files of one channel each, named together, are the
// channels of one stack, whole or in a slice range.
TEST_F(CommandLineTest, SingleChannelMultiPageFilesBecomeChannels)
{
    const QString a = writeMultiPage(dir, "a.tif", 12, 10, 6, 0);
    const QString b = writeMultiPage(dir, "b.tif", 12, 10, 6, 100);
    for (const QStringList& args : {QStringList{a, b}, QStringList{a, b, "1", "4", "1"}}) {
        SCOPED_TRACE(args.join(' ').toStdString());
        clear();
        Prompter::Script script;
        open(args);
        ASSERT_EQ(app->arrayCount(), 1);
        EXPECT_TRUE(script.asked().isEmpty());
        VoxelArray* v = app->currentArray();
        ASSERT_EQ(v->numberOfChannels(), 2);
        const bool ranged = args.size() > 2;
        EXPECT_EQ(v->z(), ranged ? 4 : 6);
        ImageFile* f = v->files[0].get();
        const int z0 = ranged ? 1 : 0;
        if (f->attributes().channels == 2) {
            EXPECT_EQ(f->voxelValue(3, 2, 1, 0), (3 + 4 + 3 * (z0 + 1)) & 0xff);
            EXPECT_EQ(f->voxelValue(3, 2, 1, 1), (100 + 3 + 4 + 3 * (z0 + 1)) & 0xff);
        } else { // one file per channel
            ASSERT_EQ(v->files.size(), 2u);
            EXPECT_EQ(v->files[1]->voxelValue(3, 2, 1, 0), (100 + 3 + 4 + 3 * (z0 + 1)) & 0xff);
        }
    }
}

// Single-channel time-lapse files named together are one stack of their
// channels and time points, whole or in a slice range, each time point read
// from the same frame of every file; files of different time-point counts
// open nothing, and the box names both.
TEST_F(CommandLineTest, TimeLapseFilesNamedTogetherAreTheChannelsOfEveryTimePoint)
{
    TIFF_REQUIRE_PYTHON();
    const int T = 4, Z = 3;
    const std::vector<int> bases{0, 128};
    const QString green = loadfixtures::writeHyperstack(dir, "green.tif", T, Z, 1, bases[0]);
    const QString red = loadfixtures::writeHyperstack(dir, "red.tif", T, Z, 1, bases[1]);
    for (const QStringList& range : {QStringList(), QStringList{"1", "2", "1"}}) {
        SCOPED_TRACE(range.join(' ').toStdString());
        clear();
        Prompter::Script script;
        open(QStringList{green, red} + range);
        ASSERT_EQ(app->arrayCount(), 1);
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
        VoxelArray* v = app->currentArray();
        ASSERT_EQ(v->numberOfChannels(), 2);
        ASSERT_EQ(v->numberOfTimePoints(), T);
        ASSERT_EQ(v->files.size(), size_t(T));
        const int first = range.isEmpty() ? 0 : 1;
        for (int t = 0; t < T; ++t)
            loadfixtures::expectChannelFilesTimePoint(v->files[size_t(t)].get(), t, Z, bases, first,
                                                      range.isEmpty() ? Z : 2);
    }
    const QString shorter = loadfixtures::writeHyperstack(dir, "short.tif", T - 1, Z, 1, 64);
    for (const QStringList& range : {QStringList(), QStringList{"1", "2", "1"}}) {
        SCOPED_TRACE(range.join(' ').toStdString());
        clear();
        Prompter::Script script;
        open(QStringList{green, shorter} + range);
        EXPECT_EQ(app->arrayCount(), 0);
        ASSERT_EQ(script.asked().size(), 1);
        // The pair that does not fit, not one of them said to be unreadable.
        EXPECT_EQ(script.asked()[0].text, "short.tif holds 3 time points but green.tif holds 4: the files cannot be "
                                          "the channels of one stack");
    }
}

// Files named together that cannot be the channels of one stack open
// nothing; the load error box names the file.
TEST_F(CommandLineTest, FilesThatCannotBeChannelsAreRefusedByName)
{
    const QString a = writeMultiPage(dir, "a.tif", 12, 10, 6, 0);
    const struct
    {
        QStringList args;
        const char* named;
    } cases[] = {
        {{a, writeMultiPage(dir, "short.tif", 12, 10, 5, 0)}, "short.tif"},
        {{a, writeMultiPage(dir, "deep.tif", 12, 10, 6, 0, 1, 16)}, "deep.tif"},
        {{a, writeMultiPage(dir, "pair.tif", 12, 10, 6, 0, 2)}, "pair.tif holds 2 channels"},
        {{writeMultiPage(dir, "first.tif", 12, 10, 6, 0, 2), a}, "first.tif holds 2 channels"},
        {{a, dir.filePath("pair.tif"), "1", "3", "1"}, "pair.tif holds 2 channels"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.args.join(' ').toStdString());
        clear();
        Prompter::Script script;
        open(k.args);
        EXPECT_EQ(app->arrayCount(), 0);
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, QStringLiteral("File load error"));
        EXPECT_TRUE(script.asked()[0].text.contains(QLatin1String(k.named))) << qPrintable(script.asked()[0].text);
    }
}

// Every name that opens nothing gets a load error box that names it and
// says why, whether or not a stack opens beside it.
TEST_F(CommandLineTest, NamesThatOpenNothingAreNamedWithTheirReason)
{
    const auto write = [this](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const QString stk = writeMultiPage(dir, "whole.tif", 16, 16, 4, 0);
    QByteArray truncatedStk;
    {
        // A MetaMorph file cut inside its directory.
        ImageFile stack(16, 16, 4, 1, 8);
        std::fill(stack.stack(), stack.stack() + 16 * 16 * 4, 7);
        ASSERT_TRUE(stack.write({dir.filePath("whole.stk")}, METAMORPH, 8, true));
        QFile f(dir.filePath("whole.stk"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        truncatedStk = f.read(100);
    }
    QDir(dir.path()).mkdir("folder");
    // Damaged copies of files a reader takes: the first directory offset
    // points past the end of the file.
    const auto damagedOffset = [&write](const char* name, const QString& from) {
        QFile f(from);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        QByteArray bytes = f.readAll();
        const quint32 past = quint32(bytes.size() + 100);
        bytes.replace(4, 4, QByteArray(reinterpret_cast<const char*>(&past), 4)); // little-endian host
        return write(name, bytes);
    };
    // An OIF description of one 3 x 2 plane of 8 bits, with its plane file
    // cut short, and one copied without its folder of plane files.
    const QByteArray oif = "[Axis 0 Parameters Common]\r\nAxisName=\"X\"\r\nMaxSize=3\r\n"
                           "[Axis 2 Parameters Common]\r\nAxisName=\"Ch\"\r\nMaxSize=1\r\n"
                           "[Axis 3 Parameters Common]\r\nAxisName=\"Z\"\r\nMaxSize=1\r\n"
                           "[Reference Image Parameter]\r\nImageWidth=3\r\nImageHeight=2\r\nValidBitCounts=8\r\n";
    const QString shortPlane = write("short.oif", oif);
    QDir(dir.path()).mkdir("short.oif.files");
    write("short.oif.files/s_C001.tif", QByteArray("II*\0", 4));
    // A DeltaVision header of 4 sections of 8 x 6 bytes that counts no time points.
    QByteArray noTime(1024 + 4 * 48, '\0');
    noTime[3] = 8;
    noTime[7] = 6;
    noTime[11] = 4;
    noTime[96] = char(0xC0);
    noTime[97] = char(0xA0);
    noTime[197] = 1;
    // A file a reader takes is a channel of the stack it is named with, so
    // a damaged one is tried alone.
    struct Case
    {
        QString name;
        QString text;
        bool taken;
    };
    std::vector<Case> cases = {
        {dir.filePath("gone.pic"), "Cannot find " + dir.filePath("gone.pic"), false},
        {write("empty.pic", QByteArray()), "empty.pic is empty", false},
        {dir.filePath("folder"), "folder is a folder, not a stack file", false},
        {write("notes.pic", "just some text\n"),
         "notes.pic does not appear to be any image file format recognized by Gelk.", false},
        {write("cut.stk", truncatedStk), "cut.stk", true},
        {write("lonely.oif", oif), "Could not read lonely.oif:\nlonely.oif.files does not exist", true},
        {shortPlane, "Could not read short.oif:\nPlane file s_C001.tif holds 4 bytes", true},
        {damagedOffset("offset.stk", dir.filePath("whole.stk")), "Could not read offset.stk:\nBad offset", true},
        {damagedOffset("offset.tif", stk), "Could not read offset.tif:\nFailed to parse header\noffset.tif: "
                                           "ifdOffset not in range", true},
        {damagedOffset("offset.lsm", stk), "Could not read offset.lsm:\noffset.lsm: ifdOffset not in range", true},
        {write("notime.dv", noTime),
         "Could not read notime.dv:\nDeltaVision header of notime.dv is damaged: 4 sections cannot be 1 wavelengths x 0 "
         "time points x some layers",
         true},
    };
    // A real MetaMorph file cut short before its directory, which it keeps at the end.
    if (QFileInfo::exists(testpaths::sample("stk/movie.stk"))) {
        QFile movie(testpaths::sample("stk/movie.stk"));
        ASSERT_TRUE(movie.open(QIODevice::ReadOnly));
        cases.push_back({write("movie.stk", movie.read(2000)), "Could not read movie.stk:\nBad offset", true});
    }
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name.toStdString());
        for (const QStringList& args : {QStringList{k.name}, QStringList{stk, k.name}}) {
            if (k.taken && args.size() > 1)
                continue;
            clear();
            Prompter::Script script;
            open(args);
            EXPECT_EQ(app->arrayCount(), args.size() - 1); // the good stack opens
            ASSERT_EQ(script.asked().size(), 1);
            EXPECT_EQ(script.asked()[0].caption, QStringLiteral("File load error"));
            EXPECT_TRUE(script.asked()[0].text.contains(k.text)) << qPrintable(script.asked()[0].text);
        }
    }
    // An option and its value are not names.
    clear();
    Prompter::Script script;
    open({"-b", "geforce", stk});
    EXPECT_EQ(app->arrayCount(), 1);
    EXPECT_TRUE(script.asked().isEmpty());
}

// A DeltaVision, LSM or Olympus file named alone gives the stack every one
// of its time points, whole or in a slice range; an LSM series cut short
// loads what it holds and says what it could not read.
TEST_F(CommandLineTest, MicroscopeTimeSeriesAreTheStacks)
{
    TIFF_REQUIRE_PYTHON();
    const int T = 3, Z = 4, C = 2;
    const QString files[] = {
        loadfixtures::writeDeltaVisionSeries(dir, "series.dv", T, Z, C, 2),
        loadfixtures::writeLsmSeries(dir, "series.lsm", T, Z, C, T),
        loadfixtures::writeOifSeries(dir, "series.oif", T, Z, C),
    };
    for (const QString& file : files)
        for (const QStringList& range : {QStringList(), QStringList{"0", "1", "3"}}) {
            SCOPED_TRACE((QStringList{file} + range).join(' ').toStdString());
            clear();
            Prompter::Script script;
            open(QStringList{file} + range);
            ASSERT_EQ(app->arrayCount(), 1);
            EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
            VoxelArray* v = app->currentArray();
            ASSERT_EQ(v->numberOfTimePoints(), T);
            ASSERT_EQ(v->numberOfChannels(), C);
            const int first = range.isEmpty() ? 0 : 1, slices = range.isEmpty() ? Z : 3;
            ASSERT_EQ(v->z(), slices);
            for (int t = 0; t < T; ++t)
                for (int z = 0; z < slices; ++z)
                    for (int c = 0; c < C; ++c)
                        for (const QPoint& p : {QPoint(0, 0), QPoint(7, 5), QPoint(3, 2)})
                            ASSERT_EQ(v->files[size_t(t)]->voxelValue(p.x(), p.y(), z, c),
                                      loadfixtures::hyperstackValue(t, first + z, c, p.x(), p.y(), Z, C))
                                << "time point " << t << " slice " << z << " channel " << c;
        }

    const QString cutDv = loadfixtures::writeDeltaVisionSeries(dir, "cut.dv", T, Z, C, 2);
    ASSERT_TRUE(QFile(cutDv).resize(1024 + 2 * Z * C * 48 + 100)); // inside time point 02
    const struct { QString path; const char* says; } cuts[] = {
        {loadfixtures::writeLsmSeries(dir, "cut.lsm", 2, Z, C, 3),
         "read 2 of 3 time points: cut.lsm holds image directories for 2 time points of 4 layers"},
        {cutDv, "read 2 of 3 time points: cut.dv is cut short in time point 02: its sections end at byte 2176, the "
                "file holds 1892 bytes"},
        {loadfixtures::writeHyperstackEndingEarly(dir, "ends.tif", 2, Z, C),
         "read 2 of 3 time points: ends.tif ends in time point 3: it holds 16 of the 24 pages its ImageJ description "
         "counts"},
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(cut.path.toStdString());
        clear();
        Prompter::Script script;
        open({cut.path});
        ASSERT_EQ(app->arrayCount(), 1) << qPrintable(script.asked().isEmpty() ? QString() : script.asked()[0].text);
        EXPECT_EQ(app->currentArray()->numberOfTimePoints(), 2);
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, QStringLiteral("File load error"));
        EXPECT_EQ(script.asked()[0].text, cut.says);
    }
}

// A small file that declares tens of thousands of one-voxel time points is
// refused, with the reason, when they cannot fit in the memory left; before
// any is read.
TEST_F(CommandLineTest, TimePointsThatCannotFitAreRefusedBeforeTheLoad)
{
    const QString many = loadfixtures::writeDeltaVisionVoxels(dir, "many.dv", 65535);
    Prompter::Script script;
    {
        testsupport::NoRoomForThreads cap(rlim_t(160) << 20);
        ASSERT_TRUE(cap.set());
        open({many});
    }
    EXPECT_EQ(app->arrayCount(), 0);
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, QStringLiteral("File load error"));
    EXPECT_TRUE(script.asked()[0].text.startsWith("Not enough memory to load many.dv: its 65535 time points"))
        << qPrintable(script.asked()[0].text);
}

// A hyperstack named alone gives the stack every one of its time points,
// whole or in a slice range, each read from its own pages.
TEST_F(CommandLineTest, HyperstackTimePointsAreTheStacks)
{
    TIFF_REQUIRE_PYTHON();
    const struct { int T, Z, C; QStringList range; int first; } cases[] = {
        {2, 10, 1, {}, 0},
        {2, 10, 1, {"0", "2", "5"}, 2},
        {2, 4, 2, {}, 0},
    };
    for (const auto& k : cases) {
        const QString h = loadfixtures::writeHyperstack(dir, QString("h%1.tif").arg(k.C), k.T, k.Z, k.C);
        SCOPED_TRACE((QStringList{h} + k.range).join(' ').toStdString());
        clear();
        Prompter::Script script;
        open(QStringList{h} + k.range);
        ASSERT_EQ(app->arrayCount(), 1);
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
        VoxelArray* v = app->currentArray();
        ASSERT_EQ(v->numberOfTimePoints(), k.T);
        ASSERT_EQ(v->numberOfChannels(), k.C);
        ASSERT_EQ(v->files.size(), size_t(k.T));
        const int slices = k.range.isEmpty() ? k.Z : 4;
        ASSERT_EQ(v->z(), slices);
        for (int t = 0; t < k.T; ++t)
            for (int z = 0; z < slices; ++z)
                for (int c = 0; c < k.C; ++c)
                    for (const QPoint& p : {QPoint(0, 0), QPoint(7, 5), QPoint(3, 2)})
                        ASSERT_EQ(v->files[size_t(t)]->voxelValue(p.x(), p.y(), z, c),
                                  loadfixtures::hyperstackValue(t, k.first + z, c, p.x(), p.y(), k.Z, k.C))
                            << "time point " << t << " slice " << z << " channel " << c;
    }
}

// Files named together are one stack (single-page files its slices,
// multi-page files its channels): one of them that opens nothing (empty,
// no image, a folder, refused by its reader) is named and the others make
// no stack with the gap closed; one whose samples cannot be read is the
// file named, not the first. A file of another kind named with them is
// named and they still open.
TEST_F(CommandLineTest, AFileOfTheSetThatCannotBeReadIsNamedAndTheSetRefused)
{
    using namespace loadfixtures;
    const struct
    {
        int bad;
        Member kind;
        QString text; // the box, for the file named bad
    } cases[] = {
        {2, Member::Empty, "m_t02.tif is empty"},
        {2, Member::NotAnImage, "m_t02.tif does not appear to be any image file format recognized by Gelk."},
        {2, Member::Folder, "m_t02.tif is a folder, not a stack file"},
        {2, Member::FillOrder3, "m_t02.tif"},
        {3, Member::Cut, "m_t03.tif:"},
    };
    for (const int pages : {1, 3}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(QString("%1 pages, file %2, kind %3").arg(pages).arg(c.bad).arg(int(c.kind)).toStdString());
            QTemporaryDir set;
            QStringList files;
            for (int t = 0; t < 5; ++t)
                files << writeMember(set, QString("m_t%1.tif").arg(t, 2, 10, QLatin1Char('0')), pages,
                                     t == c.bad ? c.kind : Member::Good, 10 * t);
            clear();
            Prompter::Script script;
            open(files);
            EXPECT_EQ(app->arrayCount(), 0);
            ASSERT_EQ(script.asked().size(), 1);
            EXPECT_EQ(script.asked()[0].caption, QStringLiteral("File load error"));
            // Led by the file, after "Could not read" where the reader's
            // reason follows.
            QString text = script.asked()[0].text;
            if (text.startsWith("Could not read "))
                text.remove(0, 15);
            EXPECT_TRUE(text.startsWith(c.text)) << qPrintable(text);
            EXPECT_FALSE(text.contains("m_t00.tif")) << qPrintable(text);
        }
    }
    // A note beside the stack is no file of it.
    QTemporaryDir set;
    QStringList files;
    for (int t = 0; t < 3; ++t)
        files << writeMember(set, QString("m_t%1.tif").arg(t), 1, Member::Good, 10 * t);
    clear();
    Prompter::Script script;
    open(files + QStringList{writeMember(set, "notes.txt", 1, Member::NotAnImage, 0)});
    EXPECT_EQ(app->arrayCount(), 1);
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_TRUE(script.asked()[0].text.startsWith("notes.txt does not appear")) << qPrintable(script.asked()[0].text);
}
