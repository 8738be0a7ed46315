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
#include "tests/support/startedapp.h"

#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>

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

    GelkApplication* app = nullptr;
    QTemporaryDir dir;
    const QString startFolder = QDir::currentPath();
};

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
        ASSERT_TRUE(py.waitForFinished(30000));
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
    {
        Prompter::Script script;
        app->loadSession(file);
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    }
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
    {
        Prompter::Script script;
        app->loadSession(file);
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    }
    ASSERT_EQ(app->arrayCount(), 1);
    VoxelArray* restored = app->array(0);
    ASSERT_EQ(restored->numberOfTimePoints(), T);
    ASSERT_EQ(restored->numberOfChannels(), C);
    for (int t = 0; t < T; ++t)
        expectHyperstackTimePoint(restored->files[size_t(t)].get(), t, Z, C);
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
        ASSERT_EQ(script.asked().size(), 2);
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
// palette of an impossible depth, a stack read with a slice step of 0 and a
// stack whose slice range its file does not have; the rest comes back, and
// the status bar shows the depth correction the session switched on.
TEST_F(SessionTest, WhatCannotBeRestoredIsNamedOnceAndTheIndicatorsFollow)
{
    const QString good = writeMTiff(dir, "data/good.tif", 16, 16, 4);
    const QString stepless = writeMTiff(dir, "data/stepless.tif", 16, 16, 4);
    const QString short4 = writeMTiff(dir, "data/short.tif", 16, 16, 4);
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
        ASSERT_EQ(lines.size(), 3) << qPrintable(told.text);
        EXPECT_EQ(lines[0], QString("palette 2: its depth \"3\" is not 8 to 16"));
        EXPECT_TRUE(lines[1].startsWith("stack 2 (stepless.tif): ")) << qPrintable(lines[1]);
        EXPECT_TRUE(lines[1].contains("slice step of 0")) << qPrintable(lines[1]);
        EXPECT_TRUE(lines[2].startsWith("stack 3 (short.tif): I cannot undestand the data in")) << qPrintable(lines[2]);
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
