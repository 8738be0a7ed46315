// Sessions in the running program: saved through the main window's command,
// read back into an emptied application from another working folder, with
// the real loading thread, palette editor and dialogs. Boxes and file
// questions are answered by the prompter.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/sessionfile.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"
#include "render/view/fragmentprogram.h"
#include "render/volume/voxelarray.h"
#include "tests/threads/loadfixtures.h"
#include "threads/filethread.h"
#include "threads/stacksavethread.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/main/gelkstackitem.h"
#include "ui/main/mergeform.h"
#include "ui/main/clickabletextedit.h"
#include "ui/main/sequencetiffform.h"
#include "ui/main/stackopenform.h"
#include "ui/view/maskeditorform.h"
#include "tests/support/dropfiles.h"
#include "tests/support/messagecapture.h"
#include "tests/support/patternstack.h"
#include "tests/support/startedapp.h"

#include <QAction>
#include <QMenu>
#include <QDir>
#include <QDomDocument>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextStream>
#include <QTimer>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace loadfixtures;

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// What a session restores of one stack, as text for comparison.
QString describe(const VoxelArray* a)
{
    QStringList d;
    const ImageFile* f = a->files.front().get();
    d << QString("files %1").arg(a->files.front()->filePaths().join(","));
    d << QString("range %1 %2 %3 sub %4").arg(f->firstLayer).arg(f->lastLayer).arg(f->layerStep).arg(a->subsample);
    d << QString("target %1 conserve %2").arg(a->target).arg(a->conserve);
    d << QString("crop %1 %2 %3 %4 %5 %6").arg(a->cropBox[0]).arg(a->cropBox[1]).arg(a->cropBox[2])
             .arg(a->cropBox[3]).arg(a->cropBox[4]).arg(a->cropBox[5]);
    d << QString("scale %1 %2 %3 %4").arg(a->scale[0]).arg(a->scale[1]).arg(a->scale[2]).arg(a->preserveScale);
    for (const Channel& c : a->channels) {
        QStringList factors;
        // The planes of the stack (a subsampled stack's first curve may
        // hold more factors than it has planes).
        const QVector<double> all = c.zCurve.factors();
        for (int z = 0; z < a->z() && z < all.size(); ++z)
            factors << QString::number(all[z]);
        d << QString("state %1 curve %2").arg(int(c.state)).arg(factors.join(" "));
    }
    return d.join("; ");
}

// The entries of a palette, as its session text.
QString entries(Palette* p)
{
    makeSharedCurrent();
    QDomDocument d;
    Palette copy(*p);
    copy.setDirectory(QString()); // inline entries, also for a palette read from a file
    return copy.toElement(d, QString()).text();
}

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("data/sub"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("sessions"));
        closeEverything();
    }
    void TearDown() override
    {
        while (app->fileThread->isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        closeEverything();
        QDir::setCurrent(startFolder);
    }
    void closeEverything()
    {
        makeSharedCurrent();
        app->closeAll();
        for (QWidget* w : std::initializer_list<QWidget*>{app->managerForm, app->mergeForm})
            if (w) w->hide();
    }
    // Loads a stack through the loading thread as the stack-open dialog does.
    void load(const QString& path, int first, int last, int step, int subsample)
    {
        FileThread* t = app->fileThread;
        t->reset();
        t->setFiles({QStringList{path}});
        t->setTimePoints(1);
        t->setChannels(1);
        t->setLoadOptions(first, last, step, subsample, LoadRequest::Texture2D, false, 0, false);
        const int before = app->arrayCount();
        ASSERT_TRUE(t->start());
        while (t->isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_EQ(app->arrayCount(), before + 1);
    }
    QString save(const QString& name)
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(name));
        app->saveSession();
        EXPECT_TRUE(script.captions().contains("Save Session")) << qPrintable(script.captions().join(","));
        return SessionFile::withExtension(name);
    }

    // Reads a session that must load without a box or a question.
    void loadQuietly(const QString& file)
    {
        Prompter::Script script;
        app->loadSession(file);
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(",")) << " "
                                              << qPrintable(script.asked().value(0).text);
    }

    // Waits until the loading thread has finished and its events are handled.
    void settle()
    {
        while (app->fileThread->isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // A series of single-page TIFF files data/<prefix>_z001.tif ... of 8 x 6
    // pixels, slice z holding first + z everywhere.
    QStringList writeConstantSeries(const QString& prefix, int slices, int first)
    {
        ImageFile stack(8, 6, slices, 1, 8);
        for (int z = 0; z < slices; ++z)
            std::fill(stack.stack() + z * 48, stack.stack() + (z + 1) * 48, (unsigned char)(first + z));
        QStringList paths;
        for (int z = 1; z <= slices; ++z)
            paths << dir.filePath(QString::asprintf("data/%s_z%03d.tif", qPrintable(prefix), z));
        EXPECT_TRUE(stack.write(paths, TIFF, 8, true));
        return paths;
    }
    static QDomDocument document(const QString& name)
    {
        QFile f(name);
        QDomDocument d;
        EXPECT_TRUE(f.open(QIODevice::ReadOnly) && d.setContent(f.readAll())) << qPrintable(name);
        return d;
    }
    void writeFile(const QString& name, const QByteArray& bytes)
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    GelkApplication* app = nullptr;
    QTemporaryDir dir;
    const QString startFolder = QDir::currentPath();
};

// Channel c of the stack holds first[c] + z in slice z everywhere, and its
// statistics say so.
void expectConstantSlices(VoxelArray* a, std::initializer_list<int> first, int slices)
{
    ASSERT_EQ(a->numberOfChannels(), int(first.size()));
    ASSERT_EQ(a->z(), slices);
    ImageFile* f = a->files.front().get();
    ASSERT_NE(f->stack(), nullptr);
    int c = 0;
    for (int base : first) {
        for (int z : {0, slices / 2, slices - 1})
            EXPECT_EQ(f->voxelValue(3, 2, z, c), base + z) << "channel " << c << " slice " << z;
        f->generateStatistics();
        EXPECT_DOUBLE_EQ(f->statistics(c).mean, base + (slices - 1) / 2.0) << "channel " << c;
        ++c;
    }
}

} // namespace

TEST_F(SessionTest, SavedSessionRestoresPalettesStacksAndDialogs)
{
    const QString a = writeMTiff(dir, "data/a.tif", 40, 32, 12, 5);
    const QString b = writeMTiff(dir, "data/sub/b.tif", 32, 24, 10, 60);
    load(a, 0, 11, 1, 1);
    load(b, 1, 9, 2, 2);
    makeSharedCurrent();
    VoxelArray* first = app->array(0);
    VoxelArray* second = app->array(1);
    ASSERT_TRUE(first && second);
    const int box[6] = {2, 30, 3, 20, 1, 9};
    std::copy(box, box + 6, first->cropBox);
    first->scale[0] = 1.5; first->scale[1] = 2; first->scale[2] = 0.25; first->preserveScale = true;
    first->channels[0].state = Off;
    QVector<double> curve;
    for (int z = 0; z < first->z(); ++z)
        curve << 1.0 + 0.25 * z;
    first->channels[0].zCurve = ZCurve(curve);
    // An inline palette with entries of its own, given to the second stack.
    auto own = std::make_unique<Palette>(QColor(10, 200, 30), 8);
    const int ownIndex = app->appendPalette(std::move(own));
    second->channels[0].palette = ownIndex;

    app->createManagerForm(true);
    app->createMergeForm(true);
    app->managerForm->move(120, 140);
    app->mergeForm->move(300, 260);
    app->mainForm->move(10, 20);
    QCoreApplication::processEvents();

    const QStringList savedStacks = {describe(first), describe(second)};
    QStringList savedPalettes;
    for (Palette* p : app->paletteList())
        savedPalettes << entries(p);
    const int savedChannelPalettes[2] = {first->channels[0].palette, second->channels[0].palette};
    const QString file = save(dir.filePath("sessions/scene"));
    ASSERT_TRUE(QFileInfo::exists(file));

    // The file as another XML reader sees it.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.startsWith("<!DOCTYPE GELK>")) << text.left(40).constData();
    EXPECT_TRUE(text.contains("<file>../data/a.tif</file>")) << text.constData();
    EXPECT_TRUE(text.contains("<file>../data/sub/b.tif</file>"));
    if (QFileInfo::exists(GELK_PYTHON)) {
        QProcess py;
        py.start(GELK_PYTHON, {"-c", "import sys, xml.dom.minidom as m\n"
                                      "d = m.parse(sys.argv[1])\n"
                                      "print(' '.join(s.getAttribute('name') for s in d.getElementsByTagName('section')))\n"
                                      "print(' '.join(e.getAttribute('name') for e in d.getElementsByTagName('dialog')))",
                                 file});
        ASSERT_TRUE(py.waitForFinished(testsupport::HangGuardMs));
        const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split('\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], QString("Gelk Palettes Stacks"));
        EXPECT_EQ(lines[1], SessionFile::dialogNames().join(' '));
    }

    // An emptied application with one favourite palette open (the stored
    // palette indices then count from 1), read from another working folder.
    closeEverything();
    makeSharedCurrent();
    app->appendPalette(std::make_unique<Palette>(QColor(255, 0, 0), 8));
    const int p0 = app->paletteCount();
    app->mainForm->move(400, 400);
    ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
    loadQuietly(file);
    ASSERT_EQ(app->arrayCount(), 2);
    EXPECT_EQ(describe(app->array(0)), savedStacks[0]);
    EXPECT_EQ(describe(app->array(1)), savedStacks[1]);
    ASSERT_EQ(app->paletteCount(), p0 + savedPalettes.size());
    for (int i = 0; i < savedPalettes.size(); ++i)
        EXPECT_EQ(entries(app->palette(p0 + i)), savedPalettes[i]) << "palette " << i;
    EXPECT_EQ(app->array(0)->channels[0].palette, p0 + savedChannelPalettes[0]);
    EXPECT_EQ(app->array(1)->channels[0].palette, p0 + savedChannelPalettes[1]);
    ASSERT_TRUE(app->managerForm && app->mergeForm);
    EXPECT_TRUE(app->managerForm->isVisible());
    EXPECT_TRUE(app->mergeForm->isVisible());
    EXPECT_EQ(app->managerForm->pos(), QPoint(120, 140));
    EXPECT_EQ(app->mergeForm->pos(), QPoint(300, 260));
    EXPECT_EQ(app->mainForm->pos(), QPoint(10, 20));
    EXPECT_EQ(QDir::currentPath(), QFileInfo(file).absolutePath());
}

// One hyperstack file holds two time points of two channels: the stack has
// both, its row says so, Export ▸ All Changes writes both (as tifffile
// reads them), and its session brings both back, each from its own pages.
TEST_F(SessionTest, HyperstackTimePointsAreShownExportedAndRestored)
{
    TIFF_REQUIRE_PYTHON();
    const int T = 2, Z = 4, C = 2;
    const QString path = writeHyperstack(dir, "data/hyper.tif", T, Z, C);
    app->createManagerForm(true);
    load(path, 0, Z - 1, 1, 1);
    VoxelArray* v = app->currentArray();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->numberOfTimePoints(), T);
    ASSERT_EQ(app->managerForm->stackItems.size(), 1u);
    EXPECT_EQ(app->managerForm->stackItems[0]->lblDetails->text(), QString("time points: 2 channels: 2"));

    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(dir.filePath("out") + "\n MTiff (*.tif *.tiff)"));
        app->mainForm->fileSaveAll();
        while (app->exportThread->isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
        EXPECT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
    }
    EXPECT_EQ(QDir(dir.path()).entryList({"out*"}, QDir::Files), QStringList({"out000.tif", "out001.tif"}));
    // tifffile's view of each written time point against the hyperstack's
    // own pages: slices x rows x columns x channels.
    const QString check = tifftools::python(
        "h = tifffile.imread(sys.argv[1])\n"
        "for t in range(2):\n"
        "    a = tifffile.imread(sys.argv[2 + t])\n"
        "    print(a.shape, bool((a == np.moveaxis(h[t], 1, -1)).all()))\n",
        {path, dir.filePath("out000.tif"), dir.filePath("out001.tif")});
    EXPECT_EQ(check, QString("(4, 6, 8, 2) True\n(4, 6, 8, 2) True"));

    const QString file = save(dir.filePath("sessions/hyper"));
    closeEverything();
    loadQuietly(file);
    ASSERT_EQ(app->arrayCount(), 1);
    VoxelArray* restored = app->array(0);
    ASSERT_EQ(restored->numberOfTimePoints(), T);
    ASSERT_EQ(restored->numberOfChannels(), C);
    for (int t = 0; t < T; ++t)
        expectHyperstackTimePoint(restored->files[size_t(t)].get(), t, Z, C);
    // Every time point is read through the file's one description, and
    // Recent Stacks lists the file once, as opening it alone gives them all.
    EXPECT_EQ(restored->files[1]->io, restored->files[0]->io);
    ASSERT_FALSE(app->mainForm->recentStacks.empty());
    EXPECT_EQ(app->mainForm->recentStacksMenu->actions().first()->text(),
              QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
    EXPECT_EQ(app->mainForm->recentStacks.front().files, std::vector<QStringList>{{QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath())}});
    EXPECT_EQ(app->mainForm->recentStacks.front().timePoints, T);
}

// Single-channel time-lapse files loaded as the channels of one stack with
// memory conserved: the session names each file's channel at every time
// point and brings every time point of both channels back, each read again
// from its own frame of each file. When one file later holds fewer time
// points, the stack is not restored and the box names both files.
TEST_F(SessionTest, TimeLapseChannelFilesAreRestoredAtEveryTimePoint)
{
    TIFF_REQUIRE_PYTHON();
    const ChannelTimeLapses files(dir, "data/");
    FileThread* thread = app->fileThread;
    thread->reset();
    thread->setFiles({QStringList{files.green, files.red}});
    thread->setChannels(2);
    thread->setTimePoints(1);
    thread->setLoadOptions(0, files.Z - 1, 1, 1, LoadRequest::Texture2D, false, 0, true);
    {
        Prompter::Script loading;
        ASSERT_TRUE(thread->start());
        settle();
        EXPECT_TRUE(loading.asked().isEmpty()) << qPrintable(loading.asked().value(0).text);
    }
    ASSERT_EQ(app->arrayCount(), 1);
    ASSERT_EQ(app->currentArray()->numberOfTimePoints(), files.T);

    const QString file = save(dir.filePath("sessions/lapse"));
    closeEverything();
    loadQuietly(file);
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_TRUE(app->array(0)->conserve);
    files.expectLoaded(app->array(0), true);
    closeEverything();

    ASSERT_TRUE(QFile::remove(files.red));
    writeHyperstack(dir, "data/red.tif", files.T - 1, files.Z, 1, files.bases[1]);
    Prompter::Script script;
    app->loadSession(file);
    EXPECT_EQ(app->arrayCount(), 0);
    ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_EQ(script.asked()[0].caption, QString("Session Load Error"));
    EXPECT_TRUE(script.asked()[0].text.contains(
        "red.tif holds 3 time points but green.tif holds 4: the files cannot be the channels of one stack"))
        << qPrintable(script.asked()[0].text);
}

// A DeltaVision, LSM or Olympus file of several time points: its session
// brings every time point back, each from its own data, and so does a
// session of an older build, which listed the file for one time point only.
// Export ▸ All Changes writes every time point.
TEST_F(SessionTest, MicroscopeTimeSeriesAreExportedAndRestored)
{
    TIFF_REQUIRE_PYTHON();
    const int T = 3, Z = 4, C = 2;
    const struct { const char* name; QString path; } files[] = {
        {"DeltaVision", writeDeltaVisionSeries(dir, "data/series.dv", T, Z, C, 0)},
        {"Zeiss LSM", writeLsmSeries(dir, "data/series.lsm", T, Z, C, T)},
        {"Olympus", writeOifSeries(dir, "data/series.oif", T, Z, C)},
        {"ImageJ, one directory", writeHyperstackOfOneDirectory(dir, "data/one.tif", T, Z, C)},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        load(f.path, 0, Z - 1, 1, 1);
        ASSERT_EQ(app->currentArray()->numberOfTimePoints(), T);
        {
            Prompter::Script script;
            script.queue(Prompter::Answer::file(dir.filePath("out") + "\n MTiff (*.tif *.tiff)"));
            app->mainForm->fileSaveAll();
            while (app->exportThread->isRunning())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::processEvents();
        }
        for (int t = 0; t < T; ++t) {
            const QString out = dir.filePath(QString("out%1.tif").arg(t, 3, 10, QLatin1Char('0')));
            ImageFile written(QStringList{out});
            ASSERT_TRUE(written.readAll()) << qPrintable(out);
            expectHyperstackTimePoint(&written, t, Z, C);
            QFile::remove(out);
        }

        const QString file = save(dir.filePath(QString("sessions/series%1").arg(&f - files)));
        closeEverything();
        // The same session as an older build wrote it: one time point element.
        QFile saved(file);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        QDomDocument older;
        ASSERT_TRUE(older.setContent(&saved));
        saved.close();
        const QDomNodeList points = older.elementsByTagName("timepoint");
        ASSERT_EQ(points.size(), T);
        for (int t = T - 1; t > 0; --t)
            points.item(t).parentNode().removeChild(points.item(t));
        const QString olderFile = dir.filePath(QString("sessions/older%1.glk").arg(&f - files));
        QFile out(olderFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(older.toByteArray());
        out.close();

        for (const QString& session : {file, olderFile}) {
            SCOPED_TRACE(session.toStdString());
            loadQuietly(session);
            ASSERT_EQ(app->arrayCount(), 1);
            VoxelArray* restored = app->array(0);
            ASSERT_EQ(restored->numberOfTimePoints(), T);
            ASSERT_EQ(restored->numberOfChannels(), C);
            for (int t = 0; t < T; ++t)
                expectHyperstackTimePoint(restored->files[size_t(t)].get(), t, Z, C);
            closeEverything();
        }
    }
}

// A session of an LSM series cut short, or of an ImageJ hyperstack whose
// pages end a time point early, brings back the time points the file holds
// and says, with what else was not restored, which it could not read.
TEST_F(SessionTest, TimePointsAFileCannotGiveAreSaid)
{
    TIFF_REQUIRE_PYTHON();
    const struct { QString path; const char* says; } files[] = {
        {writeLsmSeries(dir, "data/cut.lsm", 2, 4, 2, 3),
         "stack 1 (cut.lsm): read 2 of 3 time points: cut.lsm holds image directories for 2 time points of 4 layers"},
        {writeHyperstackEndingEarly(dir, "data/ends.tif", 2, 4, 2),
         "stack 1 (ends.tif): read 2 of 3 time points: ends.tif ends in time point 3: it holds 16 of the 24 pages "
         "its ImageJ description counts"},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.path.toStdString());
        {
            Prompter::Script loading; // the load's own box
            load(f.path, 0, 3, 1, 1);
            EXPECT_EQ(loading.asked().size(), 1);
        }
        ASSERT_EQ(app->currentArray()->numberOfTimePoints(), 2);
        const QString file = save(dir.filePath(QString("sessions/cut%1").arg(&f - files)));
        closeEverything();
        Prompter::Script script;
        app->loadSession(file);
        ASSERT_EQ(app->arrayCount(), 1);
        EXPECT_EQ(app->array(0)->numberOfTimePoints(), 2);
        ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(script.asked()[0].caption, QString("Session Load Error"));
        EXPECT_TRUE(script.asked()[0].text.contains(f.says)) << qPrintable(script.asked()[0].text);
        closeEverything();
    }
}

TEST_F(SessionTest, SaveAsksBeforeOverwritingAndReportsWhatCannotBeWritten)
{
    const QString name = dir.filePath("sessions/kept.glk");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(name));
        script.queue(Prompter::Answer::choose(QMessageBox::No));
        app->saveSession();
        // One question: the file dialog leaves it to the one asked here.
        ASSERT_EQ(script.asked().size(), 2);
        EXPECT_FALSE(script.asked()[0].confirmsOverwrite);
        EXPECT_EQ(script.asked()[1].caption, QString("Overwrite File"));
        EXPECT_EQ(script.asked()[1].text, "Overwrite " + name + "?");
    }
    QFile f(name);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old"));
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(dir.filePath("no/such/folder/x")));
        app->saveSession();
        ASSERT_EQ(script.asked().size(), 2);
        EXPECT_EQ(script.asked()[1].caption, QString("Session Save Error"));
        EXPECT_TRUE(script.asked()[1].text.contains(dir.filePath("no/such/folder/x.glk")));
    }
    // A name that is taken by a folder cannot be overwritten, whoever runs
    // the program: the user is told so and asked nothing else.
    const QString taken = dir.filePath("sessions/taken.glk");
    ASSERT_TRUE(QDir().mkpath(taken));
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(dir.filePath("sessions/taken")));
        app->saveSession();
        ASSERT_EQ(script.asked().size(), 2) << qPrintable(script.captions().join(","));
        EXPECT_EQ(script.asked()[1].caption, QString("File not writeable"));
        EXPECT_EQ(script.asked()[1].text, taken + " already exists and cannot be overwritten.  Sorry.");
    }
    EXPECT_TRUE(QFileInfo(taken).isDir());
}

// What a session cannot restore is named in one message at the end: a
// palette of an impossible depth, a stack read with a slice step of 0, a
// stack whose slice range its file does not have and a Bio-Rad file cut
// inside its samples, each with its reason; the rest comes back, and the
// status bar shows the depth correction the session switched on.
TEST_F(SessionTest, WhatCannotBeRestoredIsNamedOnceAndTheIndicatorsFollow)
{
    const QString good = writeMTiff(dir, "data/good.tif", 16, 16, 4);
    const QString stepless = writeMTiff(dir, "data/stepless.tif", 16, 16, 4);
    const QString short4 = writeMTiff(dir, "data/short.tif", 16, 16, 4);
    const QString cut = writeBiorad(dir, "data/cut.pic", 16, 16, 4);
    ASSERT_TRUE(QFile::resize(cut, 76 + 16 * 16 * 2));
    QString inline256;
    for (int i = 0; i < 256; ++i)
        inline256 += QString("%1 %1 %1 255\n").arg(i);
    const auto stack = [](const QString& file, int first, int last, int step) {
        return QString("<stack><slices first=\"%2\" last=\"%3\" step=\"%4\" subsample=\"1\"/>"
                       "<timepoint label=\"\"><file>../data/%1</file></timepoint>"
                       "<channel palette=\"0\" state=\"0\"/></stack>")
            .arg(file).arg(first).arg(last).arg(step);
    };
    const QString name = dir.filePath("sessions/partial.glk");
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("<!DOCTYPE GELK>\n<session><section name=\"Gelk\">"
                 "<dialog name=\"zscaleform\" show=\"0\"><zcorrection state=\"1\" lazy=\"0\" channel=\"All\"/></dialog>"
                 "</section><section name=\"Palettes\">"
                 "<palette saved=\"0\" depth=\"8\">" + inline256 + "</palette>"
                 "<palette saved=\"0\" depth=\"3\">" + inline256 + "</palette>"
                 "</section><section name=\"Stacks\">" +
                 stack("good.tif", 0, 3, 1) + stack("stepless.tif", 0, 3, 0) + stack("short.tif", 0, 500, 1) +
                 stack("cut.pic", 0, 3, 1) +
                 "</section></session>").toUtf8());
    }
    EXPECT_TRUE(QFileInfo::exists(good) && QFileInfo::exists(stepless) && QFileInfo::exists(short4));
    app->fragmentProgram->setZCorrection(false);
    app->mainForm->updateZCorrectionStatus();
    ASSERT_FALSE(app->mainForm->zCorrectionLabel->isEnabled());
    {
        Prompter::Script script;
        app->loadSession(name);
        ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
        const Prompter::Request& told = script.asked()[0];
        EXPECT_EQ(told.caption, QString("Session Load Error"));
        EXPECT_TRUE(told.text.startsWith("Not everything in " + name + " was restored:\n")) << qPrintable(told.text);
        const QStringList lines = told.text.split('\n').mid(1);
        ASSERT_EQ(lines.size(), 4) << qPrintable(told.text);
        EXPECT_EQ(lines[0], QString("palette 2: its depth \"3\" is not 8 to 16"));
        EXPECT_TRUE(lines[1].startsWith("stack 2 (stepless.tif): ")) << qPrintable(lines[1]);
        EXPECT_TRUE(lines[1].contains("slice step of 0")) << qPrintable(lines[1]);
        EXPECT_EQ(lines[2], QString("stack 3 (short.tif): the session asks for slices 1 to 501, short.tif has 4"));
        EXPECT_EQ(lines[3], QString("stack 4 (cut.pic): Could not read cut.pic: Bio-Rad PIC file cut.pic is cut short: "
                                    "its 4 sections of 16 x 16 pixels of 8 bits end at byte 1100, the file holds 588 "
                                    "bytes"));
    }
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_EQ(app->array(0)->z(), 4);
    EXPECT_TRUE(app->fragmentProgram->zCorrection());
    EXPECT_TRUE(app->mainForm->zCorrectionLabel->isEnabled());
    app->fragmentProgram->setZCorrection(false);
    app->mainForm->updateZCorrectionStatus();
}

TEST_F(SessionTest, BadSessionsRestoreNothingHalfway)
{
    const QString damaged = dir.filePath("sessions/damaged.glk");
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<!DOCTYPE GELK>\n<session><section name=\"Palettes\"><palette saved=\"0\" depth=\"8\">0 0 0");
    }
    const int palettes = app->paletteCount();
    {
        Prompter::Script script;
        app->loadSession(damaged);
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, QString("Session Load Error"));
        EXPECT_TRUE(script.asked()[0].text.startsWith(damaged));
    }
    EXPECT_EQ(app->paletteCount(), palettes);

    // A missing palette file given up at the second of three palettes: the
    // first stays, nothing else is restored.
    const QString stack = writeMTiff(dir, "data/c.tif", 16, 16, 4);
    QString inline256;
    for (int i = 0; i < 256; ++i)
        inline256 += QString("%1 %1 %1 255\n").arg(i);
    const QString missing = dir.filePath("sessions/missing.glk");
    {
        QFile f(missing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("<!DOCTYPE GELK>\n<session><section name=\"Gelk\"><dialog name=\"managerform\" show=\"1\"/>"
                        "<dialog name=\"nosuchform\" show=\"1\"/></section>"
                        "<section name=\"Palettes\"><palette saved=\"0\" depth=\"8\">%1</palette>"
                        "<palette saved=\"1\" depth=\"8\">gone.map</palette>"
                        "<palette saved=\"0\" depth=\"8\">%1</palette></section>"
                        "<section name=\"Stacks\"><stack><slices first=\"0\" last=\"3\" step=\"1\" subsample=\"1\"/>"
                        "<timepoint label=\"\"><file>../data/c.tif</file></timepoint><channel palette=\"0\" state=\"0\"/>"
                        "</stack></section></session>")
                    .arg(inline256)
                    .toUtf8());
    }
    if (app->managerForm)
        app->managerForm->hide();
    {
        Prompter::Script script; // the "Missing File" question is cancelled
        app->loadSession(missing);
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_TRUE(script.asked()[0].caption.startsWith("Missing File")) << qPrintable(script.asked()[0].caption);
    }
    EXPECT_EQ(app->paletteCount(), palettes + 1);
    EXPECT_EQ(app->arrayCount(), 0);
    EXPECT_FALSE(app->managerForm && app->managerForm->isVisible());

    // Found again: everything is restored; the unknown dialog is skipped.
    const QString map = dir.filePath("data/found.map");
    makeSharedCurrent();
    ASSERT_TRUE(PaletteFile(map).save(Palette(QColor(200, 200, 0), 8)));
    closeEverything();
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(map));
        app->loadSession(missing);
        EXPECT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
    }
    EXPECT_EQ(app->paletteCount(), 3);
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_EQ(app->array(0)->x(), 16);
    EXPECT_TRUE(app->managerForm && app->managerForm->isVisible());
}

// Stacks whose files are not there: giving up on the first offers to skip
// the missing files of the others (one file question a stack was asked,
// however many there were), and the one message names each file not found.
TEST_F(SessionTest, MissingStackFilesCanBeSkippedAndAreNamed)
{
    writeMTiff(dir, "data/good.tif", 16, 16, 4);
    const auto stack = [](const QString& file) {
        return "<stack><slices first=\"0\" last=\"3\" step=\"1\" subsample=\"1\"/><timepoint label=\"\"><file>../data/" +
               file + "</file></timepoint><channel palette=\"0\" state=\"0\"/></stack>";
    };
    const QString file = dir.filePath("sessions/missing.glk");
    writeFile(file, ("<!DOCTYPE GELK>\n<session><section name=\"Stacks\">" + stack("gone1.tif") + stack("good.tif") +
                     stack("gone2.tif") + stack("gone3.tif") + "</section></session>").toUtf8());
    const auto notFound = [this](int stackNumber, const QString& name) {
        return QString("stack %1 (%2): %3 was not found.")
            .arg(stackNumber)
            .arg(name, QDir::toNativeSeparators(QDir::cleanPath(dir.filePath("data/" + name))));
    };
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(QString())); // gone1.tif is not looked for
        script.queue(Prompter::Answer::choose(QMessageBox::Yes));
        app->loadSession(file);
        ASSERT_EQ(script.captions(),
                  QStringList({"Missing File gone1.tif", "Skip Missing Files", "Session Load Error"}));
        EXPECT_EQ(script.asked()[1].text, QString("gone1.tif was not found, and 2 more stacks of this session list "
                                                  "files that are not there.  Skip them without asking for their "
                                                  "files?"));
        const QStringList lines = script.asked()[2].text.split('\n').mid(1);
        EXPECT_EQ(lines, QStringList({notFound(1, "gone1.tif"), notFound(3, "gone2.tif"), notFound(4, "gone3.tif")}));
    }
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_EQ(app->array(0)->z(), 4);

    // Not skipped: each is asked for, and after the last nothing is offered.
    closeEverything();
    Prompter::Script script; // every question answered with Escape
    app->loadSession(file);
    EXPECT_EQ(script.captions(),
              QStringList({"Missing File gone1.tif", "Skip Missing Files", "Missing File gone2.tif",
                           "Skip Missing Files", "Missing File gone3.tif", "Session Load Error"}));
    EXPECT_EQ(script.asked()[3].text, QString("gone2.tif was not found, and 1 more stack of this session lists files "
                                              "that are not there.  Skip it without asking for its files?"));
    EXPECT_EQ(app->arrayCount(), 1);
}

// A session stack that asks for more channels than a stack can have is
// refused with the session's error box; the stacks beside it still load.
TEST_F(SessionTest, StackWithTooManyChannelsIsRefused)
{
    const QString stack = writeMTiff(dir, "data/many.tif", 16, 16, 4);
    QString channels;
    for (int c = 0; c < 300; ++c)
        channels += "<channel palette=\"0\" state=\"0\"><ZCurve>1</ZCurve></channel>";
    const QString stackXml = "<stack><slices first=\"0\" last=\"1048575\" step=\"1\" subsample=\"1\"/>"
                             "<timepoint label=\"\"><file>../data/many.tif</file></timepoint>%1</stack>";
    const QString file = dir.filePath("sessions/many.glk");
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("<!DOCTYPE GELK>\n<session><section name=\"Stacks\">%1%2</section></session>")
                    .arg(stackXml.arg(channels))
                    .arg(QString(stackXml).replace("1048575", "3").arg("<channel palette=\"0\" state=\"0\"/>"))
                    .toUtf8());
    }
    closeEverything();
    Prompter::Script script;
    app->loadSession(file);
    ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_EQ(script.asked()[0].caption, QString("Session Load Error"));
    EXPECT_TRUE(script.asked()[0].text.contains("lists 300 channels")) << qPrintable(script.asked()[0].text);
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_EQ(app->array(0)->numberOfChannels(), 1);
}

// Two series of single-page TIFF files opened as the two channels of one
// stack through the stack-open dialog's sequence page, and two multi-page
// files opened as two channels: a session restores both with their
// channels, slices and samples, however the files are listed in it.
TEST_F(SessionTest, ChannelsReadFromFilesOfTheirOwnComeBackAsChannels)
{
    if (app->sequenceTiffForm == nullptr || app->stackForm == nullptr)
        GTEST_SKIP() << "the application's dialogs were not made";
    const QStringList c1 = writeConstantSeries("img_c1", 20, 11);
    const QStringList c2 = writeConstantSeries("img_c2", 20, 111);
    {
        Prompter::Script script;
        SequenceTiffForm* seq = app->sequenceTiffForm;
        seq->setFilename(c1.first(), 2);
        ASSERT_EQ(seq->tedFileName->toPlainText(), QString("img_c1_z001.tif"));
        QTest::mouseClick(seq->btnNone, Qt::LeftButton); // no time field
        QTextCursor cursor(seq->tedFileName->document());
        for (int position : {9, 6}) { // the slices, then the channels
            cursor.setPosition(position);
            QTest::mouseClick(seq->tedFileName->viewport(), Qt::LeftButton, Qt::NoModifier,
                              seq->tedFileName->cursorRect(cursor).center());
        }
        ASSERT_TRUE(app->stackForm->isVisible());
        QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
        settle();
        ASSERT_EQ(app->arrayCount(), 1) << qPrintable(script.captions().join(", "));
    }
    expectConstantSlices(app->array(0), {11, 111}, 20);
    const QString a = writeMTiff(dir, "data/a.tif", 8, 6, 5, 3);
    const QString b = writeMTiff(dir, "data/b.tif", 8, 6, 5, 90);
    {
        FileThread* t = app->fileThread;
        t->reset();
        t->setFiles({QStringList{a, b}});
        t->setChannels(2);
        t->setTimePoints(1);
        t->setUseRange(false);
        ASSERT_TRUE(t->start());
        settle();
        ASSERT_EQ(app->arrayCount(), 2);
        ASSERT_EQ(app->array(1)->numberOfChannels(), 2);
    }
    const auto expectMultiPage = [](VoxelArray* m) {
        ASSERT_EQ(m->numberOfChannels(), 2);
        EXPECT_EQ(m->z(), 5);
        EXPECT_EQ(m->files[0]->voxelValue(4, 1, 3, 0), 3 + 4 + 2 + 9);
        EXPECT_EQ(m->files[0]->voxelValue(4, 1, 3, 1), 90 + 4 + 2 + 9);
    };
    expectMultiPage(app->array(1));

    const QString file = save(dir.filePath("sessions/channels"));
    const QDomDocument written = document(file);
    const QDomNodeList stacks = written.elementsByTagName("stack");
    ASSERT_EQ(stacks.size(), 2);
    QMap<QString, int> channelOf;
    const QDomNodeList files = stacks.item(0).toElement().elementsByTagName("file");
    for (int i = 0; i < files.size(); ++i)
        channelOf[QFileInfo(files.item(i).toElement().text()).fileName()] =
            files.item(i).toElement().attribute("channel", "-1").toInt();
    EXPECT_EQ(channelOf.size(), 40);
    EXPECT_EQ(channelOf.value("img_c1_z007.tif", -1), 0);
    EXPECT_EQ(channelOf.value("img_c2_z020.tif", -1), 1);

    // Restored into an emptied application: two stacks of two channels each,
    // and nothing to report.
    closeEverything();
    ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
    loadQuietly(file);
    ASSERT_EQ(app->arrayCount(), 2);
    expectConstantSlices(app->array(0), {11, 111}, 20);
    expectMultiPage(app->array(1));

    // What it writes again is what it read.
    const QDomDocument rewritten = document(save(dir.filePath("sessions/again")));
    const auto text = [](const QDomElement& e) {
        QString t;
        QTextStream out(&t);
        e.save(out, 1);
        return t;
    };
    EXPECT_EQ(text(rewritten.documentElement().lastChildElement()), text(written.documentElement().lastChildElement()));
}

// A session of an older build lists the files of every channel together and
// does not say which belongs to which channel: its stack of separate
// channel files still loads as it did (the first channel's series as the
// slices of one channel), and the one message says that the files did not
// give the channels the session lists. Files that can no longer form the
// channels are named in the same message.
TEST_F(SessionTest, OlderSessionsAndFilesThatNoLongerFormTheChannels)
{
    const QStringList c1 = writeConstantSeries("img_c1", 20, 11);
    const QStringList c2 = writeConstantSeries("img_c2", 20, 111);
    const QString a = writeMTiff(dir, "data/a.tif", 8, 6, 5, 3);
    const QString b = writeMTiff(dir, "data/b.tif", 8, 6, 5, 90);
    const auto fileElements = [](const QStringList& paths, int channel) {
        QString xml;
        for (const QString& p : paths)
            xml += (channel < 0 ? QString("<file>") : QString("<file channel=\"%1\">").arg(channel)) + "../data/" +
                   QFileInfo(p).fileName() + "</file>";
        return xml;
    };
    const auto session = [&](const QString& name, const QString& stacks) {
        const QString path = dir.filePath("sessions/" + name);
        writeFile(path, ("<!DOCTYPE GELK>\n<session><section name=\"Stacks\">" + stacks + "</section></session>").toUtf8());
        return path;
    };
    const auto stack = [](int last, const QString& files) {
        return QString("<stack><slices first=\"0\" last=\"%1\" step=\"1\" subsample=\"1\"/>"
                       "<timepoint label=\"\">%2</timepoint>"
                       "<channel palette=\"0\" state=\"0\"/><channel palette=\"0\" state=\"0\"/></stack>")
            .arg(last)
            .arg(files);
    };
    const QString old = session("old.glk", stack(19, fileElements(c1 + c2, -1)) + stack(4, fileElements({a, b}, -1)));
    {
        Prompter::Script script;
        app->loadSession(old);
        ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(script.asked()[0].caption, QString("Session Load Error"));
        const QStringList lines = script.asked()[0].text.split('\n');
        ASSERT_EQ(lines.size(), 2) << qPrintable(script.asked()[0].text);
        EXPECT_EQ(lines[1], QString("stack 1 (img_c1_z001.tif): the session lists 2 channels, its files hold 1"));
    }
    ASSERT_EQ(app->arrayCount(), 2);
    expectConstantSlices(app->array(0), {11}, 20);
    EXPECT_EQ(app->array(1)->numberOfChannels(), 2);

    // The second channel's files replaced by images of another size, and a
    // session that gives a file to a channel the stack does not list.
    closeEverything();
    ImageFile small(4, 4, 20, 1, 8);
    std::fill(small.stack(), small.stack() + 4 * 4 * 20, 5);
    ASSERT_TRUE(small.write(c2, TIFF, 8, true));
    const QString broken = session("broken.glk", stack(19, fileElements(c1, 0) + fileElements(c2, 1)) +
                                                     stack(4, fileElements({a}, 0) + fileElements({b}, 2)) +
                                                     stack(4, fileElements({a}, 0) + fileElements({b}, 1)));
    {
        Prompter::Script script;
        app->loadSession(broken);
        ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
        const QStringList lines = script.asked()[0].text.split('\n');
        ASSERT_EQ(lines.size(), 3) << qPrintable(script.asked()[0].text);
        EXPECT_TRUE(lines[1].startsWith("stack 1 (img_c1_z001.tif): ")) << qPrintable(lines[1]);
        EXPECT_TRUE(lines[1].contains("img_c2_z001.tif")) << qPrintable(lines[1]);
        EXPECT_EQ(lines[2], QString("stack 2 (a.tif): The session gives b.tif to channel \"2\", but the stack lists "
                                    "2 channels."));
    }
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_EQ(app->array(0)->numberOfChannels(), 2);

    // One file of a channel's series of another size: it is the one named,
    // with its size, not the first file of the channel.
    closeEverything();
    writeConstantSeries("img_c2", 20, 111);
    ImageFile odd(4, 4, 1, 1, 8);
    std::fill(odd.stack(), odd.stack() + 16, 5);
    ASSERT_TRUE(odd.write(QStringList{c2[6]}, TIFF, 8, true));
    const QString oneOdd = session("odd.glk", stack(19, fileElements(c1, 0) + fileElements(c2, 1)));
    {
        Prompter::Script script;
        app->loadSession(oneOdd);
        ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(script.asked()[0].text.split('\n').value(1),
                  QString("stack 1 (img_c1_z001.tif): img_c2_z007.tif is 4 x 4 pixels of 1 sample, but "
                          "img_c2_z001.tif is 8 x 6 pixels of 1 sample: the files of a series must be one size"));
    }
    EXPECT_EQ(app->arrayCount(), 0);
}

// A session file deeper or larger than any the program writes is refused
// before it is parsed (a deep one overflowed the parser's stack), and
// running out of memory while reading one is reported: each with the one
// box, and the program goes on.
TEST_F(SessionTest, DeepLargeOrUnallocatableSessionsAreRefusedWithTheBox)
{
    const QString deep = dir.filePath("sessions/deep.glk");
    writeFile(deep, "<!DOCTYPE GELK>\n<session>" + QByteArray("<a>").repeated(25000) +
                        QByteArray("</a>").repeated(25000) + "</session>");
    const QString large = dir.filePath("sessions/large.glk");
    {
        QFile f(large);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(SessionFile::MaxBytes + 1)); // sparse: no disk is used
    }
    // Stacks naming a file longer than any path, within the bounds above
    // (their question about the missing file, titled with the whole name,
    // broke the program's connection to the display).
    const auto naming = [&](const char* name, const QByteArray& file) {
        const QString session = dir.filePath(QString("sessions/%1.glk").arg(name));
        writeFile(session, "<!DOCTYPE GELK>\n<session>\n<section name=\"Stacks\">\n<stack>\n"
                           "<slices first=\"0\" last=\"0\" step=\"1\" subsample=\"1\"/>\n<timepoint label=\"\">"
                           "<file>" + file + "</file></timepoint>\n<channel palette=\"0\" state=\"0\"/>\n"
                           "</stack>\n</section>\n</session>\n");
        return session;
    };
    const struct
    {
        QString file;
        QString reason;
    } cases[] = {
        {deep, "nest more than 256 levels deep"},
        {large, "more than a session file can"},
        {naming("long-name", QByteArray(16777190, 'a')),
         "stack 1, time point 1, names a file of 16777190 bytes, longer than a path can be (4096 bytes) (line 6)"},
        {naming("long-cjk-name", QByteArray("\xE4\xB8\xAD").repeated(6 << 20)),
         "stack 1, time point 1, names a file of 18874368 bytes"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        Prompter::Script script;
        app->loadSession(k.file);
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, QString("Session Load Error"));
        EXPECT_TRUE(script.asked()[0].text.startsWith(k.file + " is not a readable session file: "))
            << qPrintable(script.asked()[0].text);
        EXPECT_TRUE(script.asked()[0].text.contains(k.reason)) << qPrintable(script.asked()[0].text);
    }

    // A session of 24 MB read while the process may map only 8 MB more.
    const QString big = dir.filePath("sessions/big.glk");
    writeFile(big, "<!DOCTYPE GELK>\n<session><section name=\"Palettes\"><palette saved=\"0\" depth=\"8\">" +
                       QByteArray(24 << 20, ' ') + "</palette></section></session>");
    {
        Prompter::Script script;
        rlimit old{};
        getrlimit(RLIMIT_AS, &old);
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        ASSERT_GT(pages, 0);
        rlimit tight = old;
        tight.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (8 << 20);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
        app->loadSession(big);
        setrlimit(RLIMIT_AS, &old);
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, QString("Session Load Error"));
        EXPECT_EQ(script.asked()[0].text, "Could not allocate memory for reading session " + big);
    }
    // And the program goes on: a good session still loads.
    const QString good = writeMTiff(dir, "data/good.tif", 16, 16, 4);
    const QString fine = dir.filePath("sessions/fine.glk");
    writeFile(fine, "<!DOCTYPE GELK>\n<session><section name=\"Stacks\"><stack><slices first=\"0\" last=\"3\" "
                    "step=\"1\" subsample=\"1\"/><timepoint label=\"\"><file>../data/good.tif</file></timepoint>"
                    "<channel palette=\"0\" state=\"0\"/></stack></section></session>");
    Prompter::Script script;
    app->loadSession(fine);
    EXPECT_TRUE(script.asked().isEmpty());
    EXPECT_EQ(app->arrayCount(), 1);
}

// However many stacks cannot be restored, the one message names the first
// few and counts the rest, so that it fits on the screen.
TEST_F(SessionTest, ManySkippedStacksAreCountedNotAllListed)
{
    QString stacks;
    for (int i = 1; i <= 200; ++i)
        stacks += QString("<stack><slices first=\"0\" last=\"3\" step=\"0\" subsample=\"1\"/>"
                          "<timepoint label=\"\"><file>../data/s%1.tif</file></timepoint>"
                          "<channel palette=\"0\" state=\"0\"/></stack>")
                      .arg(i);
    const QString file = dir.filePath("sessions/many.glk");
    writeFile(file, ("<!DOCTYPE GELK>\n<session><section name=\"Stacks\">" + stacks + "</section></session>").toUtf8());
    Prompter::Script script;
    app->loadSession(file);
    ASSERT_EQ(script.asked().size(), 1);
    const QStringList lines = script.asked()[0].text.split('\n');
    ASSERT_EQ(lines.size(), 1 + SessionFile::NotRestoredLines + 1) << qPrintable(script.asked()[0].text.left(2000));
    EXPECT_EQ(lines[0], "Not everything in " + file + " was restored:");
    EXPECT_TRUE(lines[1].startsWith("stack 1 (s1.tif): ")) << qPrintable(lines[1]);
    EXPECT_TRUE(lines[SessionFile::NotRestoredLines].startsWith(QString("stack %1 ").arg(SessionFile::NotRestoredLines)));
    EXPECT_EQ(lines.last(), QString("and %1 more").arg(200 - SessionFile::NotRestoredLines));
    EXPECT_EQ(app->arrayCount(), 0);
}

// The mask editor is made on first use: a session saved while it was shown
// makes and shows it again in a program that has not made it yet, and one
// that did not show it leaves it unmade; neither is an unknown dialog.
TEST_F(SessionTest, MaskEditorElementIsReadBackWhetherOrNotItExists)
{
    app->createMaskEditorForm(true);
    ASSERT_NE(app->maskEditorForm, nullptr);
    app->maskEditorForm->move(210, 180);
    QCoreApplication::processEvents();
    const QString shown = save(dir.filePath("sessions/mask-shown"));
    app->maskEditorForm->hide();
    const QString hidden = save(dir.filePath("sessions/mask-hidden"));
    const auto unmake = [this] {
        delete app->maskEditorForm;
        app->maskEditorForm = nullptr;
    };
    const struct
    {
        QString file;
        bool shows;
    } cases[] = {{hidden, false}, {shown, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        unmake();
        testsupport::MessageCapture warnings(testsupport::MessageCapture::WarningsOnly);
        Prompter::Script script;
        app->loadSession(k.file);
        EXPECT_FALSE(warnings.contains("Unknown dialog")) << qPrintable(warnings.lines().join("\n"));
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
        ASSERT_EQ(app->maskEditorForm != nullptr, k.shows);
        if (k.shows) {
            EXPECT_TRUE(app->maskEditorForm->isVisible());
            EXPECT_EQ(app->maskEditorForm->pos(), QPoint(210, 180));
        }
    }
    // A dialog no build writes is still named.
    const QString odd = dir.filePath("sessions/odd.glk");
    writeFile(odd, "<!DOCTYPE GELK>\n<session><section name=\"Gelk\"><dialog name=\"nosuchform\" show=\"0\"/>"
                   "</section></session>");
    testsupport::MessageCapture warnings(testsupport::MessageCapture::WarningsOnly);
    app->loadSession(odd);
    EXPECT_TRUE(warnings.contains("Unknown dialog in session file nosuchform"));
    if (app->maskEditorForm)
        app->maskEditorForm->hide();
}

// One Cancel of the progress box stops a session of many stacks: the stacks
// loaded so far stay, no further one is started, and no box follows for
// the stacks left out. Each stack of the session is a small stack of its
// own; the box is answered the way a user does, with its Cancel button,
// while it shows the load of a stack after the third.
TEST_F(SessionTest, OneCancelStopsTheLoadOfASessionOfManyStacks)
{
    const QString path = dir.filePath("data/one.tif");
    ASSERT_TRUE(testsupport::writeStack({path}, MTIFF, 32, 24, 6, 1, 8));
    load(path, 0, 5, 1, 1);
    const QString one = save(dir.filePath("sessions/one"));
    closeEverything();

    // The same stack forty times over.
    constexpr int listed = 40;
    QDomDocument d = document(one);
    QDomElement stacks;
    for (QDomElement s = d.documentElement().firstChildElement("section"); !s.isNull();
         s = s.nextSiblingElement("section"))
        if (s.attribute("name") == "Stacks")
            stacks = s;
    ASSERT_EQ(stacks.elementsByTagName("stack").size(), 1);
    const QDomElement first = stacks.firstChildElement("stack");
    for (int i = 1; i < listed; ++i)
        stacks.appendChild(first.cloneNode(true));
    const QString many = dir.filePath("sessions/many.glk");
    writeFile(many, d.toByteArray());

    int atCancel = -1;
    bool loadingAtCancel = false;
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QProgressDialog* box = app->progressDialog;
        if (atCancel >= 0 || app->arrayCount() < 3 || box == nullptr || !box->isVisible())
            return;
        QPushButton* cancel = box->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        atCancel = app->arrayCount();
        loadingAtCancel = app->fileThread->isRunning();
        cancel->click();
        user.stop();
    });
    user.start();
    testsupport::MessageCapture warnings(testsupport::MessageCapture::WarningsOnly);
    Prompter::Script script;
    app->loadSession(many);
    user.stop();
    settle();

    ASSERT_GE(atCancel, 3) << "the progress box never showed after the third stack";
    // The stack being read when Cancel came (or read, its arrival not yet
    // handled) may have been finished already; none after it is read.
    EXPECT_GE(app->arrayCount(), atCancel);
    EXPECT_LE(app->arrayCount(), atCancel + 1)
        << "of " << listed << " stacks, Cancel came after " << atCancel << (loadingAtCancel ? ", one loading" : "");
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.asked().value(0).text.left(500));
    EXPECT_TRUE(warnings.contains("was cancelled")) << qPrintable(warnings.lines().join("\n"));
    for (int i = 0; i < app->arrayCount(); ++i)
        EXPECT_EQ(app->array(i)->z(), 6) << "stack " << i;
}

namespace {

// Opens a FIFO for writing, and so lets a reader that is waiting in its
// open go on to an empty file, if the test has not said it is done within
// the bound: a program that opens the FIFO then fails the test rather than
// hanging it.
class FifoRelease
{
public:
    explicit FifoRelease(const QString& fifo)
        : path(QFile::encodeName(fifo))
    {
        watcher = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            if (changed.wait_for(lock, std::chrono::seconds(15), [this] { return done; }))
                return;
            // Opening for writing without waiting succeeds only while a
            // reader has it open: a slow test that opened nothing is not
            // taken for one that waits.
            while (!done) {
                const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    released = true;
                    ::close(fd);
                }
                changed.wait_for(lock, std::chrono::milliseconds(20), [this] { return done; });
            }
        });
    }
    ~FifoRelease() { finish(); }
    // True when the program had the FIFO open and had to be let go.
    bool finish()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        changed.notify_all();
        if (watcher.joinable())
            watcher.join();
        return released;
    }

private:
    const QByteArray path;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool released = false;
    std::thread watcher;
};

} // namespace

// A FIFO where a session or one of its stack files should be is never
// opened (opening it waits for a writer that never comes): whichever way
// the session is opened, the box names the FIFO, and the program goes on.
TEST_F(SessionTest, AFifoIsNamedAndNeverOpened)
{
    enum Road { Menu, Drop, CommandLine };
    const char* const roadNames[] = {"File > Load > Session", "drop", "command line"};
    // The session itself a FIFO.
    const QString fifoSession = dir.filePath("sessions/piped.glk");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifoSession).constData(), 0644), 0);
    // Three Bio-Rad channels of one time point, the second a FIFO, listed
    // as older sessions list them (read together) and with each file's
    // channel.
    QStringList channels;
    for (int c = 1; c <= 3; ++c)
        channels << writeMember(dir, QString("data/cell%1.pic").arg(c, 2, 10, QChar('0')), 4,
                                c == 2 ? Member::Fifo : Member::Good, 10 * c);
    const auto session = [&](const QString& name, bool namedChannels) {
        QString files;
        for (int c = 0; c < 3; ++c)
            files += (namedChannels ? QString("<file channel=\"%1\">").arg(c) : QString("<file>")) + "../data/" +
                     QFileInfo(channels[c]).fileName() + "</file>";
        const QString path = dir.filePath("sessions/" + name);
        writeFile(path, ("<!DOCTYPE GELK>\n<session><section name=\"Stacks\"><stack><slices first=\"0\" last=\"3\" "
                         "step=\"1\" subsample=\"1\"/><timepoint label=\"\">" + files + "</timepoint>" +
                         QString("<channel palette=\"0\" state=\"0\"/>").repeated(3) + "</stack></section></session>")
                            .toUtf8());
        return path;
    };
    const struct {
        QString session;
        QString fifo; // the FIFO's path
        QString line; // what the box says of it
    } cases[] = {
        {fifoSession, fifoSession, fifoSession + " is not a readable session file: it is a FIFO, socket or device, "
                                                 "not a regular file"},
        {session("together.glk", false), channels[1],
         "stack 1 (cell01.pic): cell02.pic is not a regular file (a FIFO, socket or device)"},
        {session("named.glk", true), channels[1],
         "stack 1 (cell01.pic): cell02.pic is not a regular file (a FIFO, socket or device)"},
    };
    for (const auto& c : cases) {
        for (const Road road : {Menu, Drop, CommandLine}) {
            SCOPED_TRACE(QString("%1 by %2").arg(QFileInfo(c.session).fileName(), roadNames[road]).toStdString());
            Prompter::Script script;
            FifoRelease release(c.fifo);
            switch (road) {
            case Menu:
                script.queue(Prompter::Answer::file(c.session));
                app->mainForm->loadSession();
                break;
            case Drop:
                EXPECT_TRUE(testsupport::dropFiles(app->mainForm, {c.session}));
                break;
            case CommandLine:
                app->setCommandLineArguments({"gelk2", c.session});
                app->openCommandLineFiles();
                app->setCommandLineArguments({});
                break;
            }
            settle();
            EXPECT_FALSE(release.finish()) << "the program opened the FIFO and waited for a writer";
            QStringList said;
            for (const Prompter::Request& r : script.asked())
                if (r.kind != Prompter::OpenFile)
                    said << r.caption + ": " + r.text;
            const QString box = said.value(0);
            EXPECT_EQ(said.size(), 1) << qPrintable(said.join("\n"));
            EXPECT_TRUE(box.startsWith("Session Load Error: ")) << qPrintable(box);
            EXPECT_TRUE(box.split('\n').contains(c.line) || box.endsWith(c.line)) << qPrintable(box);
            EXPECT_EQ(app->arrayCount(), 0);
            closeEverything();
        }
    }
}
