// The export thread: the names it writes, the depth correction, crops and
// formats read back, a stack that dropped its samples, and failed writes.
#include "app/exportfailedevent.h"
#include "app/gelkapp.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "tests/imagefile/tifftools.h"
#include "tests/support/filesizelimit.h"
#include "threads/stacksavethread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Sample of voxel (x, y, z) of channel c in the fixtures.
int sample(int x, int y, int z, int c, int bits)
{
    const int v = (7 * x + 3 * y + 11 * z + 40 * c) & 0xff;
    return bits > 8 ? v * 16 : v;
}

std::unique_ptr<ImageFile> makeFile(int X, int Y, int Z, int C, int bits)
{
    auto f = std::make_unique<ImageFile>(X, Y, Z, C, bits);
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                for (int c = 0; c < C; ++c) {
                    if (bits > 8)
                        *f->shortVoxel(x, y, z, c) = quint16(sample(x, y, z, c, bits));
                    else
                        *f->byteVoxel(x, y, z, c) = quint8(sample(x, y, z, c, bits));
                }
    return f;
}

std::unique_ptr<VoxelArray> makeArray(int X, int Y, int Z, int C, int bits, int timePoints)
{
    auto a = std::make_unique<VoxelArray>(X, Y, Z, false);
    a->setNumberOfChannels(C);
    a->setNumberOfTimePoints(timePoints);
    a->attributes->channels = C;
    a->attributes->bitDepth = bits;
    for (int t = 0; t < timePoints; ++t)
        a->files.push_back(makeFile(X, Y, Z, C, bits));
    return a;
}

// Collects the export failures posted to the application.
class FailureCatcher : public QObject
{
public:
    FailureCatcher() { qApp->installEventFilter(this); }
    ~FailureCatcher() override { qApp->removeEventFilter(this); }
    QStringList texts;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == qApp && e->type() == ExportFailedEvent::Type) {
            texts << static_cast<ExportFailedEvent*>(e)->text();
            return true;
        }
        return false;
    }
};

// Runs the application's export thread on the stack made current for it.
void runExport(StackSaveThread& thread, std::unique_ptr<VoxelArray> array, const QString& name, int mode)
{
    GelkApplication* app = application();
    app->appendArray(std::move(array));
    app->setCurrentIndex(app->arrayCount() - 1);
    thread.setFileName(name);
    thread.setMode(mode);
    ASSERT_TRUE(thread.start());
    thread.wait();
    QCoreApplication::processEvents();
    app->takeArray(app->arrayCount() - 1);
    app->setCurrentIndex(-1);
}

} // namespace

TEST(StackSaveThread, TimePointNamesAndFormats)
{
    struct Case { const char* name; int i; int count; const char* expected; };
    const Case cases[] = {
        {"/d/a.pic", 0, 1, "/d/a.pic"},
        {"/d/a.pic", 2, 3, "/d/a002.pic"},
        {"/d/cells.tif", 1, 3, "/d/cells001.tif"},
        {"/d/cells.PIC", 0, 2, "/d/cells000.PIC"},
        {"/runs.pic/cells.tiff", 12, 20, "/runs.pic/cells012.tiff"},
        {"/d.x/noext", 0, 2, "/d.x/noext000"},
        {"/d/a.pic.tif", 1, 2, "/d/a.pic001.tif"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(StackSaveThread::timePointName(c.name, c.i, c.count), QString(c.expected)) << c.name;
    // Every file an export writes: one per time point, and a Bio-Rad
    // export one per channel of each.
    EXPECT_EQ(StackSaveThread::outputNames("/d/a.pic", 3, 1), QStringList({"/d/a000.pic", "/d/a001.pic", "/d/a002.pic"}));
    EXPECT_EQ(StackSaveThread::outputNames("/d/q.pic", 1, 2), QStringList({"/d/q_c00.pic", "/d/q_c01.pic"}));
    EXPECT_EQ(StackSaveThread::outputNames("/d/q.pic", 2, 2),
              QStringList({"/d/q000_c00.pic", "/d/q000_c01.pic", "/d/q001_c00.pic", "/d/q001_c01.pic"}));
    EXPECT_EQ(StackSaveThread::outputNames("/d/a.PIC", 1, 1), QStringList({"/d/a.PIC.pic"}));
    EXPECT_EQ(StackSaveThread::outputNames("/d/q.tif", 1, 3), QStringList({"/d/q.tif"}));

    EXPECT_TRUE(StackSaveThread::writesBiorad("a.PIC"));
    EXPECT_FALSE(StackSaveThread::writesBiorad("a.tif"));
    const char* biorad = "Biorad (*.pic)";
    const char* mtiff = " MTiff (*.tif *.tiff)";
    struct Chosen { const char* chosen; const char* filter; const char* name; };
    const Chosen chosen[] = {
        {"cells", biorad, "cells.pic"},   {"cells.PIC", biorad, "cells.PIC"},  {"cells", mtiff, "cells.tif"},
        {"cells.TIFF", mtiff, "cells.TIFF"}, {"cells.pic", mtiff, "cells.pic.tif"}, {"cells.tif", biorad, "cells.tif.pic"},
    };
    for (const Chosen& c : chosen)
        EXPECT_EQ(StackSaveThread::exportFileName(c.chosen, c.filter), QString(c.name)) << c.chosen;
}

TEST(StackSaveThread, DepthCorrectionRoundsAndClamps)
{
    ImageFile bytes(1, 1, 3, 1, 8);
    const int in8[3] = {200, 101, 100};
    for (int z = 0; z < 3; ++z)
        *bytes.byteVoxel(0, 0, z, 0) = quint8(in8[z]);
    StackSaveThread::correctDepth(&bytes, {QVector<double>{1.5, 1.5, 1.0}}, 0);
    EXPECT_EQ(bytes.voxelValue(0, 0, 0, 0), 255);
    EXPECT_EQ(bytes.voxelValue(0, 0, 1, 0), 152);
    EXPECT_EQ(bytes.voxelValue(0, 0, 2, 0), 100);

    ImageFile words(1, 1, 2, 2, 12);
    *words.shortVoxel(0, 0, 0, 0) = 4000;
    *words.shortVoxel(0, 0, 1, 0) = 1000;
    *words.shortVoxel(0, 0, 0, 1) = 1000;
    *words.shortVoxel(0, 0, 1, 1) = 1000;
    // Cropped from plane 2 on: the planes take factors 2 and 3 of the curve;
    // the second channel has no curve and stays.
    StackSaveThread::correctDepth(&words, {QVector<double>{1.0, 1.0, 1.5, 3.0}}, 2);
    EXPECT_EQ(words.voxelValue(0, 0, 0, 0), 4095);
    EXPECT_EQ(words.voxelValue(0, 0, 1, 0), 3000);
    EXPECT_EQ(words.voxelValue(0, 0, 0, 1), 1000);
}

TEST(StackSaveThread, WritesOneFilePerTimePointAndLeavesTheStackAlone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    StackSaveThread thread;
    runExport(thread, makeArray(8, 6, 4, 1, 8, 1), dir.filePath("a.pic"), 9);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"a.pic"}));
    runExport(thread, makeArray(8, 6, 4, 1, 8, 3), dir.filePath("b.pic"), 9);
    EXPECT_EQ(QDir(dir.path()).entryList({"b*"}, QDir::Files), QStringList({"b000.pic", "b001.pic", "b002.pic"}));

    // Cropped and corrected: the file has the crop box's size and the
    // factors of the planes' places; the stack keeps its samples.
    auto array = makeArray(8, 6, 5, 2, 12, 1);
    const int box[6] = {1, 6, 2, 4, 1, 3};
    std::copy(box, box + 6, array->cropBox);
    array->channels[0].zCurve = ZCurve(QVector<double>{1, 2, 3, 4, 5});
    QString reason;
    thread.setMode(2);
    ASSERT_TRUE(thread.exportTimePoint(*array, 0, dir.filePath("c.tif"), &reason)) << qPrintable(reason);
    ImageFile back(QStringList{dir.filePath("c.tif")});
    ASSERT_TRUE(back.readAll());
    ASSERT_EQ(back.attributes().x, 6);
    ASSERT_EQ(back.attributes().y, 3);
    ASSERT_EQ(back.attributes().z, 3);
    ASSERT_EQ(back.attributes().channels, 2);
    for (int z = 0; z < 3; ++z)
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 6; ++x) {
                const int v = sample(x + 1, y + 2, z + 1, 0, 12) * (z + 2);
                EXPECT_EQ(back.voxelValue(x, y, z, 0), std::min(v, 4095)) << x << "," << y << "," << z;
                EXPECT_EQ(back.voxelValue(x, y, z, 1), sample(x + 1, y + 2, z + 1, 1, 12));
            }
    ImageFile* held = array->files[0].get();
    EXPECT_EQ(held->attributes().x, 8);
    EXPECT_EQ(held->voxelValue(7, 5, 4, 1), sample(7, 5, 4, 1, 12));

    // Other readers see the same samples in the multi-page TIFF.
    if (QProcess::execute("tiffinfo", {dir.filePath("c.tif")}) == 0 && QFileInfo::exists(GELK_PYTHON)) {
        QProcess py;
        py.start(GELK_PYTHON, {"-c", "import sys\ntry:\n import tifffile\nexcept ImportError:\n print('skip'); sys.exit(0)\n"
                                      "a = tifffile.imread(sys.argv[1])\nprint(a.shape, int(a.sum()))",
                                 dir.filePath("c.tif")});
        ASSERT_TRUE(py.waitForFinished(60000));
        const QString out = QString::fromUtf8(py.readAllStandardOutput()).trimmed();
        if (out != "skip") {
            qint64 sum = 0;
            for (int z = 0; z < 3; ++z)
                for (int y = 0; y < 3; ++y)
                    for (int x = 0; x < 6; ++x)
                        sum += back.voxelValue(x, y, z, 0) + back.voxelValue(x, y, z, 1);
            EXPECT_TRUE(out.endsWith(" " + QString::number(sum))) << qPrintable(out);
        }
    }
}

// A one-channel 8-bit stack of 8 x 6 x 4 read from source that dropped its
// samples, as a stack conserving memory holds them; null if source is not read.
static std::unique_ptr<VoxelArray> stackWithoutSamples(const QString& source)
{
    auto array = std::make_unique<VoxelArray>(8, 6, 4, true);
    array->attributes->channels = 1;
    array->attributes->bitDepth = 8;
    array->setNumberOfTimePoints(1);
    auto held = std::make_unique<ImageFile>(QStringList{source});
    if (!held->readAll())
        return nullptr;
    held->deleteStack();
    array->files.push_back(std::move(held));
    return array;
}

TEST(StackSaveThread, StackWithoutSamplesIsReadAgainAsShown)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("src.pic");
    ASSERT_TRUE(makeFile(8, 6, 4, 1, 8)->write(QStringList{source}, BIORAD));
    auto array = stackWithoutSamples(source);
    ASSERT_NE(array, nullptr);
    // Shown mirrored along x, inverted and then filtered: a maximum of the
    // inverted samples, which differs from the inverse of their maximum.
    SampleOperation mirror;
    mirror.kind = SampleOperation::Flip;
    mirror.axis = 'X';
    SampleOperation inversion;
    inversion.kind = SampleOperation::Invert;
    SampleOperation maximum;
    maximum.kind = SampleOperation::MaxFilter;
    maximum.channel = 0;
    for (const SampleOperation& done : {mirror, inversion, maximum})
        array->recordOperation(0, done);

    StackSaveThread thread;
    QString reason;
    ASSERT_TRUE(thread.exportTimePoint(*array, 0, dir.filePath("out.pic"), &reason)) << qPrintable(reason);
    EXPECT_EQ(array->files[0]->stack(), nullptr); // the stack's own buffer was not refilled
    ImageFile back(QStringList{dir.filePath("out.pic")});
    ASSERT_TRUE(back.readAll());
    ImageFile shown(QStringList{source});
    ASSERT_TRUE(shown.readAll());
    shown.flip('X');
    shown.invert();
    shown.maxfilter(3, 0, false);
    const qint64 bytes = shown.sampleCount();
    ASSERT_EQ(back.sampleCount(), bytes);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back.stack()), int(bytes)),
              QByteArray(reinterpret_cast<const char*>(shown.stack()), int(bytes)));
}

TEST(StackSaveThread, FailedWritesAreReportedWithTheirFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A "folder" that is a file cannot hold the export.
    const QString plain = dir.filePath("plain");
    QFile f(plain);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    FailureCatcher failures;
    StackSaveThread thread;
    runExport(thread, makeArray(8, 6, 4, 1, 8, 2), plain + "/a.tif", 9);
    ASSERT_EQ(failures.texts.size(), 2);
    EXPECT_TRUE(failures.texts[0].startsWith("The stack could not be exported to " + plain + "/a000.tif"))
        << qPrintable(failures.texts[0]);
    EXPECT_TRUE(failures.texts[1].contains(plain + "/a001.tif"));
    EXPECT_TRUE(failures.texts[0].contains("Not a directory")) << qPrintable(failures.texts[0]);

    // A write the system refuses half-way (a full disk) is a failure naming
    // the file, and the file that was there stays as it was.
    failures.texts.clear();
    const QString full = dir.filePath("full.tif");
    ASSERT_TRUE(tifftools::writeBytes(full, "old contents"));
    {
        const testsupport::FileSizeLimit limit{600};
        runExport(thread, makeArray(32, 32, 4, 1, 8, 1), full, 9);
    }
    // One sentence with the system's reason, not each step that failed.
    ASSERT_EQ(failures.texts.size(), 1);
    EXPECT_EQ(failures.texts[0], "The stack could not be exported to " + full + ": File too large")
        << qPrintable(failures.texts[0]);
    EXPECT_EQ(tifftools::readBytes(full), QByteArray("old contents"));

    // A Bio-Rad export of two channels writes one file per channel: on a
    // full disk both old files stay whole, and where there were none no
    // file is left.
    for (const bool oldFiles : {true, false}) {
        SCOPED_TRACE(oldFiles);
        failures.texts.clear();
        const QString exp = dir.filePath("exp.pic");
        const QStringList written{dir.filePath("exp_c00.pic"), dir.filePath("exp_c01.pic")};
        for (const QString& w : written) {
            QFile::remove(w);
            if (oldFiles)
                ASSERT_TRUE(tifftools::writeBytes(w, "old " + w.toUtf8()));
        }
        {
            const testsupport::FileSizeLimit limit{8000};
            runExport(thread, makeArray(64, 64, 4, 2, 8, 1), exp, 9);
        }
        ASSERT_EQ(failures.texts.size(), 1);
        EXPECT_EQ(failures.texts[0],
                  "The stack could not be exported to " + exp + ": Cannot write " + written[0] + ": File too large")
            << qPrintable(failures.texts[0]);
        for (const QString& w : written) {
            if (oldFiles)
                EXPECT_EQ(tifftools::readBytes(w), "old " + w.toUtf8());
            else
                EXPECT_FALSE(QFileInfo::exists(w)) << qPrintable(w);
        }
        EXPECT_TRUE(QDir(dir.path()).entryList({"*exp*"}, QDir::Files | QDir::Hidden).size() == (oldFiles ? 2 : 0))
            << qPrintable(QDir(dir.path()).entryList({"*exp*"}, QDir::Files | QDir::Hidden).join(", "));
    }
}

// A time point that cannot be exported is named as the stack manager shows
// it, counted from 00.
TEST(StackSaveThread, TimePointsThatCannotBeExportedAreNamedAsTheManagerShowsThem)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath("gone.pic");
    ASSERT_TRUE(makeFile(8, 6, 4, 1, 8)->write(QStringList{source}, BIORAD));
    auto array = stackWithoutSamples(source);
    ASSERT_NE(array, nullptr);
    ASSERT_TRUE(QFile::remove(source));

    StackSaveThread thread;
    QString reason;
    EXPECT_FALSE(thread.exportTimePoint(*array, 0, dir.filePath("out.pic"), &reason));
    EXPECT_TRUE(reason.startsWith("the samples of time point 00 could not be read")) << qPrintable(reason);
    EXPECT_FALSE(thread.exportTimePoint(*array, 1, dir.filePath("out.pic"), &reason));
    EXPECT_EQ(reason, "the stack has no time point 01");
}
