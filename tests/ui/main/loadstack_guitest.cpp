// Loading a stack in the running program: the application started as the
// program starts it, the stack-open dialog it made, its loading thread, its
// progress handling and its view. Boxes are answered by the prompter.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/sessionfile.h"
#include "imagefile/describedfiles.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/renderpause.h"
#include "tests/render/view/drawexpect.h"
#include "tests/support/allocationfailure.h"
#include "tests/support/dropfiles.h"
#include "tests/support/rewriteinplace.h"
#include "tests/support/startedapp.h"
#include "tests/support/testpaths.h"
#include "tests/support/waituntil.h"
#include "tests/threads/loadfixtures.h"
#include "threads/stacksavethread.h"
#include "ui/filechooser.h"
#include "ui/main/clickabletextedit.h"
#include "ui/main/gelkstackitem.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/main/sequencetiffform.h"
#include "ui/main/stackopenextension.h"
#include "ui/main/stackopenform.h"

#include <QCheckBox>
#include <QDir>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QMutex>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTest>

using namespace loadfixtures;

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// Debug lines and the thread's own progress events, without taking them
// from the application.
class Watch : public QObject
{
public:
    Watch()
    {
        current() = this;
        previous = qInstallMessageHandler(&Watch::handler);
        qApp->installEventFilter(this);
    }
    ~Watch() override
    {
        qApp->removeEventFilter(this);
        qInstallMessageHandler(previous);
        current() = nullptr;
    }
    bool said(const QString& text) const
    {
        QMutexLocker lock(&mutex);
        for (const QString& l : lines)
            if (l.contains(text))
                return true;
        return false;
    }
    std::vector<Progress> events;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == qApp && e->type() == ProgressEvent::Type) {
            auto* p = static_cast<ProgressEvent*>(e);
            if (p->total() != -1)
                events.push_back({p->text(), p->progress(), p->total(), p->done()});
        }
        return false;
    }

private:
    static Watch*& current()
    {
        static Watch* w = nullptr;
        return w;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (Watch* w = current()) {
            QMutexLocker lock(&w->mutex);
            w->lines << message;
        }
    }
    mutable QMutex mutex;
    QStringList lines;
    QtMessageHandler previous = nullptr;
};

class LoadStackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->stackForm, nullptr);
        ASSERT_NE(app->fileThread, nullptr);
        ASSERT_TRUE(dir.isValid());
        before = app->arrayCount();
    }
    void TearDown() override { waitForThread(); }

    // Keeps the GUI thread answering until the load has ended and its
    // events are handled.
    void waitForThread()
    {
        EXPECT_TRUE(testsupport::waitUntil([this] { return !app->fileThread->isRunning(); })) << "the load never ended";
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    GelkApplication* app = nullptr;
    QTemporaryDir dir;
    int before = 0;
};

} // namespace

TEST_F(LoadStackTest, OpenLoadsMakesCurrentAndDraws)
{
    Prompter::Script script;
    const QString path = writeMTiff(dir, "cells.tif", 64, 48, 16, 40);
    Watch watch;
    app->stackForm->setup(path);
    ASSERT_TRUE(app->stackForm->isVisible());
    QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
    EXPECT_FALSE(app->stackForm->isVisible());
    waitForThread();
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    ASSERT_FALSE(watch.events.empty());
    EXPECT_EQ(watch.events.back().progress, 200);
    EXPECT_EQ(watch.events.back().total, 200);
    EXPECT_TRUE(watch.said("Made it to stack Loaded!!!"));
    ASSERT_EQ(app->arrayCount(), before + 1);
    VoxelArray* current = app->currentArray();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->x(), 64);
    EXPECT_EQ(current->z(), 16);
    EXPECT_GE(app->paletteCount(), 1);
    if (app->progressDialog)
        EXPECT_FALSE(app->progressDialog->isVisible());

    // The view draws it: the grabbed frame is not all background.
    ASSERT_NE(app->currentView, nullptr);
    app->grabbedImage = QImage();
    // The grab protocol: ask, start rendering, keep the GUI thread answering until done.
    GLThread* renderThread = app->currentView->renderThread;
    ASSERT_NE(renderThread, nullptr);
    renderThread->requestGrab();
    app->currentView->startRendering();
    ASSERT_TRUE(testsupport::waitUntil([&] { return renderThread->grabDone(); })) << "the view delivered no frame";
    const QImage frame = app->grabbedImage;
    app->grabbedImage = QImage();
    ASSERT_FALSE(frame.isNull());
    const QRgb background = frame.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < frame.height(); y += 2)
        for (int x = 0; x < frame.width(); x += 2)
            drawn += frame.pixel(x, y) != background;
    EXPECT_GT(drawn, 50);
}

TEST_F(LoadStackTest, MessagesOfSetup)
{
    Prompter::Script script;
    const QString junk = dir.filePath("junk.xyz");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
    }
    const QString single = writeTiffSeries(dir, "one", 8, 8, 1).front();
    app->stackForm->hide();
    app->stackForm->setup(dir.filePath("gone.pic"));
    app->stackForm->setup(junk);
    app->stackForm->setup(single);
    EXPECT_FALSE(app->stackForm->isVisible());
    ASSERT_EQ(script.asked().size(), 3);
    EXPECT_EQ(script.asked()[0].kind, Prompter::Critical);
    EXPECT_EQ(script.asked()[0].caption, "File does not exist");
    EXPECT_EQ(script.asked()[0].text, "Cannot find " + dir.filePath("gone.pic"));
    EXPECT_EQ(script.asked()[1].caption, "Unknown file type");
    EXPECT_EQ(script.asked()[1].text, "junk.xyz does not appear to be any image file format recognized by Gelk. You may "
                                      "want to try Import Raw Stack.");
    EXPECT_EQ(script.asked()[2].caption, "Tif load");
    EXPECT_EQ(script.asked()[2].text, "one_z00.tif appears to be a single slice tiff file. If you want to load a series of "
                                      "tiff files, please use Load Sequence Tiff.");
    // The dialog asks before it is shown: the boxes open over the main
    // window, not over a window that is nowhere (the screen's corner).
    ASSERT_TRUE(app->mainForm->isVisible());
    for (const Prompter::Request& r : script.asked())
        EXPECT_EQ(r.parent, static_cast<QWidget*>(app->mainForm)) << qPrintable(r.caption);
    // A box asked without a parent opens over the main window too.
    Prompter::warning(nullptr, "Orphan", "no parent");
    EXPECT_EQ(script.asked().back().parent, static_cast<QWidget*>(app->mainForm));
}

// Every DeltaVision file can be chosen: the .dv files as well as the .r3d
// ones, in File > Open and in the dialog's multi-channel chooser.
TEST_F(LoadStackTest, DeltaVisionFilesMatchTheFileFilters)
{
    Prompter::Script script;
    app->loadStack(); // cancelled
    ASSERT_EQ(script.asked().size(), 1);
    const auto entries = [](const QString& filter) {
        QMap<QString, QStringList> patterns; // entry name -> its patterns
        for (const QString& entry : filter.split(";;")) {
            const QString e = entry.trimmed();
            const int open = e.indexOf('('), close = e.lastIndexOf(')');
            patterns[e.left(open).trimmed()] = e.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts);
        }
        return patterns;
    };
    const QMap<QString, QStringList> fileOpen = entries(script.asked()[0].filter);
    const QMap<QString, QStringList> chooser = entries(app->stackForm->fchMultiChannel->property("filter").toString());
    for (const QString name : {QStringLiteral("toxo.dv"), QStringLiteral("cells.r3d"), QStringLiteral("CELLS.DV")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_TRUE(QDir::match(fileOpen.value("All supported formats"), name));
        EXPECT_TRUE(QDir::match(fileOpen.value("Deltavision"), name));
        EXPECT_TRUE(QDir::match(chooser.value("All Known formats"), name));
        EXPECT_TRUE(QDir::match(chooser.value("Deltavision"), name));
    }
    EXPECT_FALSE(QDir::match(fileOpen.value("Deltavision"), "cells.tif"));
}

// A new first file starts a new stack: the channel files the rows kept from
// the stack opened before are not merged into it.
TEST_F(LoadStackTest, NewFirstFileDropsTheChannelsOfTheStackBefore)
{
    Prompter::Script script;
    const QString ch0 = writeMTiff(dir, "ch0.tif", 16, 16, 4, 1);
    const QString ch1 = writeMTiff(dir, "ch1.tif", 16, 16, 4, 2);
    const QString decay = writeMTiff(dir, "decay.tif", 24, 20, 6, 3);
    StackOpenForm* f = app->stackForm;
    f->setup(ch0);
    f->channelChoosers[1]->setFileName(ch1);
    QTest::mouseClick(f->btnOpen, Qt::LeftButton);
    waitForThread();
    ASSERT_EQ(app->arrayCount(), before + 1);
    EXPECT_EQ(app->currentArray()->numberOfChannels(), 2);

    f->setup(decay);
    ASSERT_TRUE(f->isVisible());
    ASSERT_EQ(f->channelChoosers.size(), 2u);
    EXPECT_EQ(f->channelChoosers[0]->fileName(), decay);
    EXPECT_EQ(f->channelChoosers[1]->fileName(), QString());
    QTest::mouseClick(f->btnOpen, Qt::LeftButton);
    waitForThread();
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    ASSERT_EQ(app->arrayCount(), before + 2);
    EXPECT_EQ(app->currentArray()->numberOfChannels(), 1);
    EXPECT_EQ(app->currentArray()->attributes->x, 24);
}

namespace {

// What one way of opening a file ended with: the box it showed, if any.
struct Outcome
{
    QString caption;
    QString text;
    int boxes = 0;
};

Outcome outcomeOf(const Prompter::Script& script, int skip)
{
    Outcome o;
    o.boxes = script.asked().size() - skip;
    if (o.boxes > 0) {
        o.caption = script.asked()[skip].caption;
        o.text = script.asked()[skip].text;
    }
    return o;
}

// The sentence a box leads with: its first line, up to the end of the
// first sentence.
QString firstSentence(const QString& text)
{
    const QString line = text.section(QLatin1Char('\n'), 0, 0);
    const int end = line.indexOf(QLatin1String(". "));
    return end < 0 ? line : line.left(end + 1);
}

QString copyCut(const QString& from, const QString& to, qint64 bytes)
{
    QFile in(from);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << qPrintable(from);
    QFile out(to);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly)) << qPrintable(to);
    out.write(bytes < 0 ? in.readAll() : in.read(bytes));
    return to;
}

// One directory of 4 x 4 pixels of 16 bits, 100000000 samples a pixel, that
// gives its strip's place but not its byte count: a file its reader refuses
// after describing it, whose counts no load may go by.
QByteArray tiffWithoutStripByteCounts()
{
    QByteArray bytes("II*\0\x08\0\0\0", 8);
    const auto u16 = [&bytes](quint16 v) { bytes.append(char(v & 0xff)).append(char(v >> 8)); };
    const auto u32 = [&u16](quint32 v) { u16(quint16(v & 0xffff)); u16(quint16(v >> 16)); };
    const std::pair<quint16, quint32> entries[] = {{256, 4}, {257, 4}, {258, 16}, {259, 1},
                                                   {262, 1}, {273, 100}, {277, 100000000}};
    u16(7);
    for (const auto& e : entries) {
        u16(e.first);
        u16(e.first >= 273 ? 4 : 3);
        u32(1);
        u32(e.second);
    }
    u32(0);
    bytes.append(QByteArray(126 - bytes.size(), '\x11'));
    return bytes;
}

struct Damaged
{
    QString file;
    QString first;   // the sentence both boxes lead with
    QString caption; // of File > Open's box
    QString reason;  // a part of the library's reason, when it gives one
};

} // namespace

// File > Open: the file question, the dialog (its rows filled by `fill`, when
// given), then Open and the loading thread when the dialog takes the file.
static Outcome openThroughFileOpen(GelkApplication* app, const QString& file, const std::function<void()>& wait,
                                   const std::function<void()>& fill = nullptr)
{
    Prompter::Script script;
    script.queue(Prompter::Answer::file(file));
    app->stackForm->hide();
    app->loadStack();
    if (app->stackForm->isVisible()) {
        if (fill)
            fill();
        QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
        wait();
    }
    EXPECT_EQ(script.asked().value(0).kind, Prompter::OpenFile);
    return outcomeOf(script, 1);
}

static Outcome openFromTheCommandLine(GelkApplication* app, const QStringList& arguments)
{
    Prompter::Script script;
    app->setCommandLineArguments(QStringList{"gelk2"} + arguments);
    app->openCommandLineFiles();
    app->setCommandLineArguments({});
    // The loading thread reads the stack, as on the other roads.
    EXPECT_TRUE(testsupport::waitUntil([app] { return !app->fileThread->isRunning(); })) << "the load never ended";
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    return outcomeOf(script, 0);
}

static Outcome openFromTheCommandLine(GelkApplication* app, const QString& file)
{
    return openFromTheCommandLine(app, QStringList{file});
}

static void expectSameReason(GelkApplication* app, const std::vector<Damaged>& cases, int before,
                             const std::function<void()>& wait)
{
    for (const Damaged& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        const Outcome line = openFromTheCommandLine(app, k.file);
        const Outcome open = openThroughFileOpen(app, k.file, wait);
        EXPECT_EQ(app->arrayCount(), before);
        ASSERT_EQ(line.boxes, 1) << qPrintable(line.text);
        ASSERT_EQ(open.boxes, 1) << qPrintable(open.text);
        EXPECT_EQ(line.caption, "File load error");
        EXPECT_EQ(open.caption, k.caption) << qPrintable(open.text);
        EXPECT_EQ(firstSentence(line.text), k.first) << qPrintable(line.text);
        EXPECT_EQ(firstSentence(open.text), k.first) << qPrintable(open.text);
        if (!k.reason.isEmpty()) {
            EXPECT_TRUE(line.text.contains(k.reason)) << qPrintable(line.text);
            EXPECT_TRUE(open.text.contains(k.reason)) << qPrintable(open.text);
        }
    }
}

// A damaged file gets the same leading sentence whichever way it is opened:
// the command line and File > Open both take the reason from the image
// library; only a file no reader takes is of an unknown type.
TEST_F(LoadStackTest, DamagedFilesLeadWithTheSameReasonOnBothWays)
{
    const QString whole = writeMTiff(dir, "whole.tif", 64, 48, 16, 3);
    const auto write = [this](const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return f.fileName();
    };
    const std::vector<Damaged> cases = {
        {write("empty.tif", QByteArray()), "empty.tif is empty", "File load error", ""},
        {copyCut(whole, dir.filePath("cut.tif"), QFileInfo(whole).size() / 2), "Could not read cut.tif:",
         "File load error", ""},
        {write("nocounts.tif", tiffWithoutStripByteCounts()), "Could not read nocounts.tif:", "File load error",
         "no StripByteCounts entry"},
        {write("notes.pic", "just some text\n"),
         "notes.pic does not appear to be any image file format recognized by Gelk.", "Unknown file type", ""},
        {copyCut(writeBiorad(dir, "whole.pic", 32, 32, 8), dir.filePath("cut.pic"), 76 + 32 * 32 * 3),
         "Could not read cut.pic:", "File load error",
         "Bio-Rad PIC file cut.pic is cut short: its 8 sections of 32 x 32 pixels of 8 bits end at byte 8268, the file "
         "holds 3148 bytes"},
    };
    expectSameReason(app, cases, before, [this] { waitForThread(); });
}

// A VFF file whose size line puts "90" at byte 54, where a Bio-Rad PIC
// header holds its file id, opens as the VFF stack it is on both ways, with
// no box.
TEST_F(LoadStackTest, AVffFileHoldingTheBioradIdOpensAsItself)
{
    // "size=8 6 190;" with the 9 of 190 at byte 54.
    QByteArray header = "ncaa\ntitle=" + QByteArray(23, 'a') + ";\nbits=8;\nsize=8 6 190;\n\x0c\n";
    ASSERT_EQ(header.mid(54, 2), "90");
    QFile f(dir.filePath("phantom.vff"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(header + QByteArray(8 * 6 * 190, '\x40'));
    f.close();
    const auto wait = [this] { waitForThread(); };
    int stacks = app->arrayCount();
    const Outcome open = openThroughFileOpen(app, f.fileName(), wait);
    EXPECT_EQ(open.boxes, 0) << qPrintable(open.text);
    ASSERT_EQ(app->arrayCount(), ++stacks);
    EXPECT_EQ(app->currentArray()->attributes->fileType, VFF);
    EXPECT_EQ(app->currentArray()->z(), 190);
    const Outcome line = openFromTheCommandLine(app, f.fileName());
    EXPECT_EQ(line.boxes, 0) << qPrintable(line.text);
    ASSERT_EQ(app->arrayCount(), ++stacks);
    EXPECT_EQ(app->currentArray()->attributes->fileType, VFF);
    EXPECT_EQ(app->currentArray()->attributes->x, 8);
}

// The same with the sample files, damaged here: a compression no reader
// takes, cut Zeiss and DeltaVision files, an Olympus stack with a short
// plane file.
TEST_F(LoadStackTest, DamagedSamplesLeadWithTheSameReasonOnBothWays)
{
    GELK_REQUIRE_SAMPLE("tiff/mri-stack_ome_lzw_8bit.ome.tif");
    GELK_REQUIRE_SAMPLE("lsm/nytra_test.lsm");
    GELK_REQUIRE_SAMPLE("dv/toxo.dv");
    GELK_REQUIRE_SAMPLE("oif/Cell 1 mitoEGFP.oif");
    // The Olympus stack with its folder, one plane file cut short.
    const QString oif = dir.filePath("Cell 1 mitoEGFP.oif");
    copyCut(testpaths::sample("oif/Cell 1 mitoEGFP.oif"), oif, -1);
    QDir(dir.path()).mkdir("Cell 1 mitoEGFP.oif.files");
    const QDir planes(testpaths::sample("oif/Cell 1 mitoEGFP.oif.files"));
    for (const QString& name : planes.entryList(QDir::Files))
        copyCut(planes.filePath(name), oif + ".files/" + name, name == "s_C002.tif" ? 3000 : -1);
    const std::vector<Damaged> cases = {
        {testpaths::sample("tiff/mri-stack_ome_lzw_8bit.ome.tif"), "Could not read mri-stack_ome_lzw_8bit.ome.tif:",
         "File load error", "LZW compression is not supported"},
        {copyCut(testpaths::sample("lsm/nytra_test.lsm"), dir.filePath("bad.lsm"), 20000), "Could not read bad.lsm:",
         "File load error", "bad.lsm is too short"},
        {copyCut(testpaths::sample("dv/toxo.dv"), dir.filePath("bad.dv"), 5000), "Could not read bad.dv:",
         "File load error", ""},
        {oif, "Could not read Cell 1 mitoEGFP.oif:", "File load error", ""},
    };
    expectSameReason(app, cases, before, [this] { waitForThread(); });
}

TEST_F(LoadStackTest, ConstantChannelAnsweredYes)
{
    Prompter::Script script;
    QStringList a;
    for (int t = 0; t < 3; ++t)
        a << writeBiorad(dir, QString("ser_%1.pic").arg(t), 16, 16, 4, t);
    const QString constant = writeBiorad(dir, "const.pic", 16, 16, 4, 9);
    StackOpenForm* f = app->stackForm;
    f->setup(a[0]);
    f->setNumberOfChannels(2);
    f->chkTimeSeries->setChecked(true);
    f->channelChoosers[0]->setFileName(dir.filePath("ser_?.pic"));
    f->channelChoosers[1]->setFileName(constant);
    script.queue(Prompter::Answer::choose(0)); // "Yes"
    QTest::mouseClick(f->btnOpen, Qt::LeftButton);
    waitForThread();
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "Files to Open");
    EXPECT_EQ(script.asked()[0].text, "Do you want to load " + constant + "\nin channel2 as a constant?");
    EXPECT_EQ(script.asked()[0].buttons, (QStringList{"Yes", "No!"}));
    ASSERT_EQ(app->arrayCount(), before + 1);
    EXPECT_EQ(app->currentArray()->numberOfTimePoints(), 3);
    EXPECT_EQ(app->currentArray()->numberOfChannels(), 2);
    f->chkTimeSeries->setChecked(false);
}

// The first time point is kept, and the box names the file that ended the
// time points and why; the stack is listed as what it holds.
TEST_F(LoadStackTest, DamagedSecondTimePointKeepsTheFirstAndSaysWhy)
{
    Prompter::Script script;
    const QString good = writeBiorad(dir, "good.pic", 32, 32, 8);
    const QString cut = writeBiorad(dir, "cut.pic", 32, 32, 8, 5);
    {
        QFile f(cut);
        ASSERT_TRUE(f.resize(76 + 32 * 32 * 3));
    }
    app->stackForm->buildFileList_knownList({{good}, {cut}}, 1, 2);
    waitForThread();
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "File load error");
    EXPECT_EQ(script.asked()[0].text, "read 1 of 2 time points: cut.pic: Bio-Rad PIC file cut.pic is cut short: its 8 "
                                      "sections of 32 x 32 pixels of 8 bits end at byte 8268, the file holds 3148 bytes");
    ASSERT_EQ(app->arrayCount(), before + 1);
    EXPECT_EQ(app->currentArray()->numberOfTimePoints(), 1);
    ASSERT_FALSE(app->mainForm->recentStacks.empty());
    EXPECT_EQ(app->mainForm->recentStacks.front().files, (std::vector<QStringList>{{good}}));

    // The next load works.
    app->stackForm->buildFileList_knownList({{good}}, 1, 1);
    waitForThread();
    EXPECT_EQ(script.asked().size(), 1);
    EXPECT_EQ(app->arrayCount(), before + 2);
}

// A 16-bit stack that finds no memory for its samples, for the slices made
// from them or for its textures ends in the load's own box, which names the
// operation and the file; no stack or palette is added, and the next load
// works. The limits refuse the sample buffer, then everything down to one
// slice's worth.
TEST_F(LoadStackTest, LoadWithoutMemoryEndsInFileLoadErrorAndTheNextLoadWorks)
{
    const int x = 300, y = 260, z = 10;
    const QString big = dir.filePath("big16.tif");
    ASSERT_TRUE(testsupport::writeStack({big}, MTIFF, x, y, z, 1, 16, 3));
    const QString small = writeMTiff(dir, "small.tif", 16, 12, 3);
    for (const size_t limit : {size_t(x) * y * z * 2, size_t(x) * y * z * 2 + 1})
    {
        SCOPED_TRACE(limit);
        Prompter::Script script;
        const int palettes = app->paletteCount();
        {
            app->currentView->stopRendering(); // no frame compiles while allocations fail
            testsupport::LargeAllocationsFail noRoom(limit);
            app->stackForm->buildFileList_knownList({{big}}, 1, 1);
            waitForThread();
            EXPECT_GT(noRoom.refused(), 0);
        }
        ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(script.asked()[0].caption, "File load error");
        const QString text = script.asked()[0].text;
        EXPECT_TRUE(text.startsWith("Could not allocate ")) << qPrintable(text);
        EXPECT_TRUE(text.endsWith(" while loading big16.tif")) << qPrintable(text);
        EXPECT_EQ(app->arrayCount(), before);
        EXPECT_EQ(app->paletteCount(), palettes);

        app->stackForm->buildFileList_knownList({{small}}, 1, 1);
        waitForThread();
        EXPECT_EQ(script.asked().size(), 1);
        ASSERT_EQ(app->arrayCount(), before + 1);
        EXPECT_EQ(app->currentArray()->x(), 16);
        before = app->arrayCount();
    }
}

TEST_F(LoadStackTest, NothingWritesTheRequestWhileALoadRuns)
{
    Prompter::Script script;
    const QString a = writeMTiff(dir, "a.tif", 16, 16, 4);
    const QString other = writeMTiff(dir, "other.tif", 16, 16, 4);
    QDomDocument doc;
    ASSERT_TRUE(doc.setContent(QString("<stack><timepoint><file>%1</file></timepoint><channel/></stack>")
                                   .arg(dir.filePath("gone.tif"))));
    FileThread* thread = app->fileThread;
    std::vector<QStringList> heldFiles;
    int heldChannels = -1;
    // While the loading thread waits for the missing file, it is running:
    // Open, a recent stack and a drop are refused and the request stays.
    thread->setMissingFileLocator([&](QDomText&) {
        heldFiles = thread->files();
        heldChannels = thread->channels();
        app->stackForm->setup(other);
        app->stackForm->openStack();
        app->stackForm->buildFileList_knownList({{a}}, 1, 1);
        EXPECT_EQ(thread->files(), heldFiles);
        EXPECT_EQ(thread->channels(), heldChannels);
        return false; // the user gives up
    });
    thread->setSessionElement(doc.documentElement());
    ASSERT_TRUE(thread->start());
    waitForThread();
    thread->setMissingFileLocator(nullptr);
    QStringList captions = script.captions();
    EXPECT_EQ(captions, (QStringList{"File Load Error", "File Load Error"}));
    for (const Prompter::Request& r : script.asked())
        EXPECT_EQ(r.text, "A stack is still being loaded.  Wait until it is loaded, or cancel it, before opening another.");
    EXPECT_EQ(app->arrayCount(), before);
    app->stackForm->hide();
}

TEST_F(LoadStackTest, CancelThroughTheProgressDialog)
{
    Prompter::Script script;
    std::vector<QStringList> lists;
    for (int t = 0; t < 6; ++t)
        lists.push_back({writeMTiff(dir, QString("c%1.tif").arg(t), 256, 256, 32, t)});
    Watch watch;
    // The load waits after each step it has posted until the button is
    // clicked: it cannot end before the click, however the threads are
    // scheduled.
    HeldLoad held(*app->fileThread);
    app->stackForm->buildFileList_knownList(lists, 1, 6);
    ASSERT_TRUE(testsupport::waitUntil([&] { return app->progressDialog && app->progressDialog->isVisible(); }))
        << "no progress box";
    ASSERT_TRUE(app->fileThread->isRunning());
    QPushButton* cancel = app->progressDialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    held.open();
    waitForThread();
    EXPECT_FALSE(watch.said("Made it to stack Loaded!!!"));
    EXPECT_EQ(app->arrayCount(), before);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    EXPECT_FALSE(app->progressDialog->isVisible());
}

// A stack named on the command line is read by the loading thread: the
// window answers meanwhile, the progress box shows, and its Cancel ends the
// load without a stack. The same load left alone gives the whole stack.
TEST_F(LoadStackTest, CommandLineLoadShowsTheProgressBoxAndCancelEndsIt)
{
    Prompter::Script script;
    const QString file = writeHyperstack(dir, "lapse.tif", 3, 4, 2);
    const QString map = dir.filePath("red.map");
    {
        app->glInfoWidget->makeCurrent();
        ASSERT_TRUE(PaletteFile(map).save(Palette(Qt::red, 8)));
        app->glInfoWidget->doneCurrent();
    }
    const QStringList arguments = app->commandLineArguments();
    const auto restore = qScopeGuard([&] { app->setCommandLineArguments(arguments); });
    // The whole stack, and slices 1 to 2 of it (the form that names a
    // palette and the range).
    const struct
    {
        const char* form;
        QStringList arguments;
        int firstSlice, slices;
    } forms[] = {
        {"whole", {"gelk2", file}, 0, 4},
        {"slice range", {"gelk2", file, map, "1", "2", "1"}, 1, 2},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        const int stacks = app->arrayCount();
        {
            Watch watch;
            HeldLoad held(*app->fileThread);
            app->setCommandLineArguments(f.arguments);
            app->openCommandLineFiles();
            ASSERT_TRUE(testsupport::waitUntil([&] { return app->progressDialog && app->progressDialog->isVisible(); }))
                << "no progress box";
            ASSERT_TRUE(app->fileThread->isRunning()) << "the load did not run on the loading thread";
            QPushButton* cancel = app->progressDialog->findChild<QPushButton*>();
            ASSERT_NE(cancel, nullptr);
            EXPECT_EQ(cancel->text(), "Cancel");
            QTest::mouseClick(cancel, Qt::LeftButton);
            held.open();
            waitForThread();
            EXPECT_FALSE(watch.said("Made it to stack Loaded!!!"));
            EXPECT_EQ(app->arrayCount(), stacks);
            EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
            EXPECT_FALSE(app->progressDialog->isVisible());
        }

        app->setCommandLineArguments(f.arguments);
        app->openCommandLineFiles();
        waitForThread();
        ASSERT_EQ(app->arrayCount(), stacks + 1);
        VoxelArray* array = app->currentArray();
        EXPECT_EQ(array->numberOfTimePoints(), 3);
        EXPECT_EQ(array->numberOfChannels(), 2);
        ASSERT_EQ(array->z(), f.slices);
        for (int t = 0; t < 3; ++t)
            for (int z = 0; z < f.slices; ++z)
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ(array->files[size_t(t)]->voxelValue(3, 2, z, c),
                              hyperstackValue(t, f.firstSlice + z, c, 3, 2, 4, 2))
                        << "time point " << t << " slice " << z << " channel " << c;
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    }
}

// Close All during the command line's load, in each of its forms, stops
// the load: no stack comes afterwards. The load waits after its first step
// until it is cancelled (or, if it is not, until the test lets it go on
// after Close All).
TEST_F(LoadStackTest, CloseAllDuringTheCommandLinesLoadStopsIt)
{
    Prompter::Script script;
    const QString file = writeHyperstack(dir, "lapse.tif", 3, 4, 2);
    const QString map = dir.filePath("red.map");
    {
        app->glInfoWidget->makeCurrent();
        ASSERT_TRUE(PaletteFile(map).save(Palette(Qt::red, 8)));
        app->glInfoWidget->doneCurrent();
    }
    // 8 x 6 x 5 bytes, headerless.
    const QString raw = dir.filePath("plain.raw");
    {
        QFile out(raw);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(QByteArray(8 * 6 * 5, char(7))), 8 * 6 * 5);
    }
    const QStringList arguments = app->commandLineArguments();
    const auto restore = qScopeGuard([&] { app->setCommandLineArguments(arguments); });
    const struct
    {
        const char* form;
        QStringList arguments;
    } forms[] = {
        {"whole", {"gelk2", file}},
        {"slice range", {"gelk2", file, map, "1", "2", "1"}},
        {"raw", {"gelk2", raw, map, "1", "4", "8", "6", "0"}},
    };
    FileThread* thread = app->fileThread;
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        Watch watch;
        auto letGo = std::make_shared<std::atomic<bool>>(false);
        thread->setProgressGate([thread, letGo] {
            testsupport::holdUntil([&] { return letGo->load() || thread->stopping(); });
        });
        const auto open = qScopeGuard([&] {
            *letGo = true;
            waitForThread();
            thread->setProgressGate(nullptr);
        });
        app->setCommandLineArguments(f.arguments);
        app->openCommandLineFiles();
        ASSERT_TRUE(thread->isRunning()) << "the load did not run on the loading thread";
        app->closeAll();
        *letGo = true;
        waitForThread();
        EXPECT_FALSE(watch.said("Made it to stack Loaded!!!"));
        EXPECT_EQ(app->arrayCount(), 0);
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    }
}

// A few megabytes of one-voxel slices or time points would take gigabytes
// of textures, slice lists and statistics and many minutes to make: on both
// ways the load is refused before it takes anything, naming the file. A
// hundred thousand of them still load.
TEST_F(LoadStackTest, TinyPagesThatWouldTakeGigabytesAreRefusedOnBothWays)
{
    const QString slices =
        writeTinyPageFile(dir, "slices.tif", "ImageJ=1.11a\nimages=1000000\nslices=1000000", 1000000);
    const QString frames =
        writeTinyPageFile(dir, "frames.tif", "ImageJ=1.11a\nimages=1000000000\nframes=1000000000", 3 << 20);
    const auto wait = [this] { waitForThread(); };
    const struct
    {
        QString file;
        QString said;
    } cases[] = {
        {slices, "Not loading slices.tif: its 1 time point of 1 x 1 x 1000000 voxels hold 976.6 KB of samples, "
                 "but the textures, slice lists and statistics of so many slices and time points would take about "},
        {frames, "Not loading frames.tif: its 3145728 time points of 1 x 1 x 1 voxels hold 3.0 MB of samples, but "
                 "the textures, slice lists and statistics of so many slices and time points would take about "},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        const Outcome line = openFromTheCommandLine(app, k.file);
        const Outcome open = openThroughFileOpen(app, k.file, wait);
        EXPECT_EQ(app->arrayCount(), before);
        ASSERT_EQ(line.boxes, 1) << qPrintable(line.text);
        ASSERT_EQ(open.boxes, 1) << qPrintable(open.text);
        EXPECT_TRUE(line.text.startsWith(k.said)) << qPrintable(line.text);
        EXPECT_TRUE(open.text.startsWith(k.said)) << qPrintable(open.text);
    }
    const QString fewer =
        writeTinyPageFile(dir, "fewer.tif", "ImageJ=1.11a\nimages=20000\nframes=20000", 20000);
    const Outcome line = openFromTheCommandLine(app, fewer);
    EXPECT_EQ(line.boxes, 0) << qPrintable(line.text);
    ASSERT_EQ(app->arrayCount(), before + 1);
    EXPECT_EQ(app->currentArray()->numberOfTimePoints(), 20000);
}

// Each road counts the stack in the encoding the load makes of it. With 2-D
// slices 200,000 one-voxel slices would take gigabytes of textures, slice
// lists and statistics, and the command line and a drop refuse them alike;
// with the 3-D textures preference they are one texture of far fewer
// records, and both roads load them (the load is cancelled once it reads).
TEST_F(LoadStackTest, EveryRoadCountsTheEncodingOfThePreference)
{
    const QString file = writeTinyPageFile(dir, "deep.tif", "ImageJ=1.11a\nimages=200000\nslices=200000", 200000);
    const int encode = app->defaultEncode;
    const auto restore = qScopeGuard([&] { app->defaultEncode = encode; });
    const auto wait = [this] { waitForThread(); };
    const auto byCommandLine = [&] {
        app->setCommandLineArguments({"gelk2", file});
        app->openCommandLineFiles();
        app->setCommandLineArguments({});
    };
    const auto byDrop = [&] { EXPECT_TRUE(testsupport::dropFiles(app->mainForm, {file})); };
    const struct
    {
        const char* road;
        std::function<void()> open;
    } roads[] = {{"command line", byCommandLine}, {"drop", byDrop}};

    app->defaultEncode = 0;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        Prompter::Script script;
        road.open();
        QCoreApplication::processEvents();
        wait();
        const Outcome o = outcomeOf(script, 0);
        ASSERT_EQ(o.boxes, 1);
        EXPECT_TRUE(o.text.startsWith("Not loading deep.tif: its 1 time point of 1 x 1 x 200000 voxels hold "))
            << qPrintable(o.text);
        EXPECT_EQ(app->arrayCount(), before);
    }

    app->defaultEncode = 1;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        Prompter::Script script;
        Watch watch;
        {
            HeldLoad held(*app->fileThread);
            road.open();
            ASSERT_TRUE(testsupport::waitUntil([&] {
                QCoreApplication::processEvents();
                return !watch.events.empty() || !script.asked().isEmpty();
            })) << "the road neither loaded nor refused";
            EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(outcomeOf(script, 0).text);
            ASSERT_FALSE(watch.events.empty());
            EXPECT_FALSE(watch.events.front().done) << qPrintable(watch.events.front().text);
            app->stopLoading();
        }
        wait();
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(outcomeOf(script, 0).text);
        EXPECT_EQ(app->arrayCount(), before);
    }
}

namespace {

// The note of the last stack opened, in the status bar: every line of it
// inside the window, as tall as its text needs at its width.
void expectNoteShownWhole(const QString& note)
{
    MainForm* main = application()->mainForm;
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const QLabel* label = main->findChild<QLabel*>("stackNote");
    ASSERT_NE(label, nullptr) << "no note in the status bar";
    EXPECT_EQ(label->text(), note);
    ASSERT_TRUE(label->isVisible());
    EXPECT_GT(label->width(), 50);
    EXPECT_GE(label->height(), label->heightForWidth(label->width()))
        << "cut: " << label->width() << " x " << label->height();
    const QRect inWindow(label->mapTo(main, QPoint(0, 0)), label->size());
    EXPECT_TRUE(main->rect().contains(inWindow)) << inWindow.x() << ", " << inWindow.y() << " " << inWindow.width()
                                                 << " x " << inWindow.height();
}

} // namespace

// A multi-page file whose ImageJ description's counts do not agree loads as
// plain slices, and says why where the user looks: on the dialog's line under
// the rows before it is opened, and in the status bar once it is loaded,
// opened through the dialog or from the command line.
TEST_F(LoadStackTest, ADescriptionThatDoesNotFitThePagesIsSaidWhereTheUserLooks)
{
    TIFF_REQUIRE_PYTHON();
    const QString path = dir.filePath("lying.tif");
    tifftools::python("a = np.arange(6 * 5 * 4, dtype=np.uint8).reshape(6, 5, 4)\n"
           "tifffile.imwrite(sys.argv[1], a, photometric='minisblack', "
           "description='ImageJ=1.11a\\nimages=4\\nslices=6\\n', metadata=None)\n",
           {path});
    const QString note = "The ImageJ description of lying.tif (images 4, channels 1, slices 6, frames 1) does not "
                         "match its 6 pages: every page is read as a slice";
    Prompter::Script script;
    app->mainForm->statusBar()->clearMessage();
    app->stackForm->setup(path);
    ASSERT_TRUE(app->stackForm->isVisible());
    EXPECT_EQ(app->stackForm->lblFilesTaken->text(), note);
    EXPECT_FALSE(app->stackForm->lblFilesTaken->isHidden());
    QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
    waitForThread();
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    ASSERT_EQ(app->arrayCount(), before + 1);
    EXPECT_EQ(app->currentArray()->z(), 6);
    EXPECT_EQ(app->currentArray()->numberOfTimePoints(), 1);
    expectNoteShownWhole(note);

    app->mainForm->showStackNote(QString());
    app->setCommandLineArguments({"gelk2", path});
    app->openCommandLineFiles();
    app->setCommandLineArguments({});
    // The command line's load runs on the loading thread.
    EXPECT_TRUE(testsupport::waitUntil([this] { return app->arrayCount() == before + 2; }))
        << qPrintable(script.captions().join(", "));
    waitForThread();
    ASSERT_EQ(app->arrayCount(), before + 2);
    expectNoteShownWhole(note);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    // A menu's status tip (empty here, as the menus have none) passes over
    // it and the note is back.
    QStatusTipEvent tip{QString()};
    QCoreApplication::sendEvent(app->mainForm, &tip);
    QStatusTipEvent tipGone{QString()};
    QCoreApplication::sendEvent(app->mainForm, &tipGone);
    expectNoteShownWhole(note);
    // A stack that says nothing about itself takes it away.
    app->mainForm->showStackNote(QString());
    const QLabel* label = app->mainForm->findChild<QLabel*>("stackNote");
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isHidden());

    // A file that fits says nothing on that line.
    const QString plain = writeMTiff(dir, "plain.tif", 16, 12, 3, 40);
    app->stackForm->setup(plain);
    EXPECT_TRUE(app->stackForm->lblFilesTaken->isHidden());
    app->stackForm->hide();
}

// A stack named on the command line that cannot be uploaded says why, not
// only that it could not be.
TEST_F(LoadStackTest, AnUploadFailureFromTheCommandLineGivesTheReason)
{
    // Its slices padded for the textures take more than its samples: the
    // samples are read, the upload finds no memory.
    const QString path = writeMTiff(dir, "padded.tif", 33, 33, 40, 3);
    const int before = app->arrayCount();
    Outcome line;
    {
        // The driver's shader compiler allocates through new: the view's
        // start-up frames end before allocations fail.
        app->currentView->stopRendering();
        testsupport::LargeAllocationsFail noRoom(100000);
        line = openFromTheCommandLine(app, path);
        EXPECT_GT(noRoom.refused(), 0);
    }
    EXPECT_EQ(app->arrayCount(), before);
    ASSERT_EQ(line.boxes, 1);
    EXPECT_EQ(line.caption, "File load error");
    // Said as the loading thread says it on every road.
    EXPECT_EQ(line.text, "Could not allocate memory for slice while loading padded.tif");
}

// Each road to a stack describes its file once: the description File > Load
// > Stack... makes when the file is chosen serves the dialog's fields, its
// memory figure, its line under the rows, Open's checks and the load; the
// command line's memory check and its read share one too. A long time-lapse
// has tens of thousands of pages to describe, so each description more is
// seconds the user waits.
TEST_F(LoadStackTest, EachRoadDescribesTheFileOnce)
{
    TIFF_REQUIRE_PYTHON();
    const QString olympus = writeOifSeries(dir, "cells.oif", 3, 4, 2);
    const QString lapse = writeHyperstack(dir, "lapse.tif", 20, 3, 1);
    const QString plain = writeMTiff(dir, "plain.tif", 16, 12, 6, 5);
    const auto wait = [this] { waitForThread(); };
    int stacks = app->arrayCount();
    for (const QString& file : {olympus, lapse, plain}) {
        SCOPED_TRACE(file.toStdString());
        qint64 described = DescribedFiles::descriptionsMade();
        const Outcome open = openThroughFileOpen(app, file, wait);
        EXPECT_EQ(open.boxes, 0) << qPrintable(open.text);
        EXPECT_EQ(DescribedFiles::descriptionsMade() - described, 1) << "File > Load > Stack...";
        EXPECT_EQ(app->arrayCount(), ++stacks);
        described = DescribedFiles::descriptionsMade();
        const Outcome line = openFromTheCommandLine(app, file);
        EXPECT_EQ(line.boxes, 0) << qPrintable(line.text);
        EXPECT_EQ(DescribedFiles::descriptionsMade() - described, 1) << "command line";
        ASSERT_EQ(app->arrayCount(), ++stacks);
    }
    EXPECT_EQ(app->currentArray()->numberOfTimePoints(), 1);
    EXPECT_EQ(app->array(app->arrayCount() - 3)->numberOfTimePoints(), 20);
    const VoxelArray* olympusStack = app->array(app->arrayCount() - 6); // by the dialog
    EXPECT_EQ(olympusStack->numberOfTimePoints(), 3);
    EXPECT_EQ(olympusStack->numberOfChannels(), 2);
    EXPECT_EQ(olympusStack->z(), 4);
}

// The description the dialog made when the file was chosen is not read when
// the file changed before Open: replaced by one of another size, or
// rewritten in place at its size with its modification time put back (a
// DeltaVision file of 1 time point of 20 slices become 2 of 10). Open
// describes it again, shows it (fields and memory figure) and says so; the
// next Open loads what the file holds then.
TEST_F(LoadStackTest, AFileRewrittenAfterItWasChosenIsDescribedAgain)
{
    TIFF_REQUIRE_PYTHON();
    const QString replaced = writeMTiff(dir, "again.tif", 16, 12, 6, 5);
    const QString rewritten = writeDeltaVisionSeries(dir, "lapse.dv", 1, 20, 1, 0);
    const struct
    {
        QString file;
        std::function<void()> change;
        int lastSlice;       // the pane's last slice before and after
        int lastSliceNow;
        int x, z, timePoints; // of the stack loaded at last
    } cases[] = {
        {replaced,
         [&] {
             ASSERT_TRUE(QFile::remove(replaced));
             writeMTiff(dir, "again.tif", 20, 10, 4, 9);
         },
         5, 3, 20, 4, 1},
        {rewritten,
         [&] {
             QFile now(writeDeltaVisionSeries(dir, "now.dv", 2, 10, 1, 0));
             ASSERT_TRUE(now.open(QIODevice::ReadOnly));
             ASSERT_TRUE(testsupport::rewriteInPlace(rewritten, now.readAll()));
         },
         19, 9, 8, 10, 2},
    };
    StackOpenForm* f = app->stackForm;
    int stacks = app->arrayCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        Prompter::Script script;
        f->setup(c.file);
        ASSERT_TRUE(f->isVisible());
        EXPECT_EQ(f->extension()->spnLast->maximum(), c.lastSlice);
        const QString memory = f->lblMemory->text();
        c.change();
        QTest::mouseClick(f->btnOpen, Qt::LeftButton);
        waitForThread();
        ASSERT_EQ(script.asked().size(), 1) << qPrintable(f->lblMemory->text());
        EXPECT_EQ(script.asked()[0].caption, "File changed");
        EXPECT_EQ(script.asked()[0].text, QFileInfo(c.file).fileName() +
                                              " changed on disk after it was chosen.  The form now shows what it "
                                              "holds; press Open to load it.");
        EXPECT_TRUE(f->isVisible());
        EXPECT_EQ(app->arrayCount(), stacks);
        EXPECT_EQ(f->extension()->spnLast->maximum(), c.lastSliceNow);
        if (c.file == replaced)
            EXPECT_NE(f->lblMemory->text(), memory);

        QTest::mouseClick(f->btnOpen, Qt::LeftButton);
        waitForThread();
        EXPECT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(", "));
        ASSERT_EQ(app->arrayCount(), ++stacks);
        EXPECT_EQ(app->currentArray()->x(), c.x);
        EXPECT_EQ(app->currentArray()->z(), c.z);
        EXPECT_EQ(app->currentArray()->numberOfTimePoints(), c.timePoints);
    }
}

// Two channels chosen, one of them then replaced: the box names that one
// alone; replaced by a folder, the load calls it a folder. The untouched
// channel is never named.
TEST_F(LoadStackTest, TheFileChangedBoxNamesOnlyWhatChanged)
{
    const QString c1 = writeMTiff(dir, "c1.tif", 16, 12, 4, 1);
    const QString c2 = writeMTiff(dir, "c2.tif", 16, 12, 4, 2);
    const QString other = writeMTiff(dir, "other.tif", 16, 12, 4, 7);
    const struct
    {
        const char* change;
        QStringList captions;
        QString text;
    } cases[] = {
        {"replaced", {"File changed"},
         "c2.tif changed on disk after it was chosen.  The form now shows what it holds; press Open to load it."},
        {"folder", {"Not a file"}, "Cannot read " + c2 + ": it is a folder."},
    };
    StackOpenForm* f = app->stackForm;
    int stacks = app->arrayCount();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        Prompter::Script script;
        if (!QFileInfo(c2).isFile()) {
            ASSERT_TRUE(QDir(c2).removeRecursively());
            ASSERT_TRUE(QFile::copy(other, c2));
        }
        f->setup(c1);
        f->channelChoosers[1]->setFileName(c2);
        ASSERT_TRUE(f->isVisible());
        ASSERT_TRUE(QFile::remove(c2));
        if (QLatin1String(c.change) == QLatin1String("replaced"))
            ASSERT_TRUE(QFile::copy(other, c2));
        else
            ASSERT_TRUE(QDir().mkpath(c2));
        QTest::mouseClick(f->btnOpen, Qt::LeftButton);
        waitForThread();
        EXPECT_EQ(script.captions(), c.captions);
        ASSERT_FALSE(script.asked().isEmpty());
        EXPECT_EQ(script.asked()[0].text, c.text);
        EXPECT_EQ(app->arrayCount(), stacks);
        if (f->isVisible() && QFileInfo(c2).isFile()) {
            // The next Open loads what the files hold now.
            QTest::mouseClick(f->btnOpen, Qt::LeftButton);
            waitForThread();
            EXPECT_EQ(script.captions(), c.captions);
            ASSERT_EQ(app->arrayCount(), ++stacks);
            EXPECT_EQ(app->currentArray()->numberOfChannels(), 2);
        }
    }
    f->hide();
}

namespace {

// Drops the files on the main window as a file manager does, and keeps the
// GUI thread answering until what the drop started has ended: the boxes it
// showed.
Outcome dropOnTheWindow(GelkApplication* app, const QStringList& files, const std::function<void()>& wait)
{
    Prompter::Script script;
    EXPECT_TRUE(testsupport::dropFiles(app->mainForm, files));
    QCoreApplication::processEvents();
    wait();
    return outcomeOf(script, 0);
}

} // namespace

// A stack ImageJ writes as one directory followed by every page's samples
// (its form above 4 GB) opens with all its time points, slices and
// channels through File > Load > Stack..., the command line and a drop;
// cut inside its third time point, it keeps the two before and says so in
// the load's box.
TEST_F(LoadStackTest, AStackOfOneDirectoryOpensWholeOnEveryRoad)
{
    TIFF_REQUIRE_PYTHON();
    const int T = 3, Z = 4, C = 2;
    const QString whole = writeHyperstackOfOneDirectory(dir, "one.tif", T, Z, C);
    const qint64 start = QFileInfo(whole).size() - qint64(T) * Z * C * 48;
    const QString cut = copyCut(whole, dir.filePath("cut.tif"), start + 2 * Z * C * 48 + 30);
    const auto wait = [this] { waitForThread(); };
    const struct { const char* road; std::function<Outcome(const QString&)> open; } roads[] = {
        {"File > Load > Stack...", [&](const QString& f) { return openThroughFileOpen(app, f, wait); }},
        {"command line", [&](const QString& f) { return openFromTheCommandLine(app, f); }},
        {"drop", [&](const QString& f) { return dropOnTheWindow(app, {f}, wait); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.road);
        const int stacks = app->arrayCount();
        const Outcome open = road.open(whole);
        EXPECT_EQ(open.boxes, 0) << qPrintable(open.text);
        ASSERT_EQ(app->arrayCount(), stacks + 1);
        VoxelArray* v = app->currentArray();
        ASSERT_EQ(v->numberOfTimePoints(), T);
        ASSERT_EQ(v->numberOfChannels(), C);
        for (int t = 0; t < T; ++t)
            expectHyperstackTimePoint(v->files[size_t(t)].get(), t, Z, C);

        const Outcome short_ = road.open(cut);
        ASSERT_EQ(app->arrayCount(), stacks + 2);
        EXPECT_EQ(app->currentArray()->numberOfTimePoints(), 2);
        EXPECT_EQ(short_.boxes, 1);
        EXPECT_EQ(short_.text, QString("read 2 of 3 time points: cut.tif is cut short in time point 3: page 17: "
                                       "Strip 0 at offset %1 with 48 bytes lies outside the file (%2 bytes)")
                                   .arg(start + 2 * Z * C * 48)
                                   .arg(start + 2 * Z * C * 48 + 30));
    }
}

// Dropped files that a reader takes and then refuses are named in a box
// with the reason the command line gives: an Olympus stack whose first time
// point lacks a plane, a DeltaVision file whose header is cut short (the
// good file dropped before it still opens as the time point before it), a
// Bio-Rad channel file cut inside its samples (the channels dropped with it
// make no stack without it). A file gone between drag and drop is named as
// the command line names it, alone or as the time point after a good file.
// TIFF files of other sizes dropped together
// are refused naming the file and the one it is held against.
TEST_F(LoadStackTest, DropsSayWhyTheyRefuse)
{
    TIFF_REQUIRE_PYTHON();
    const auto wait = [this] { waitForThread(); };
    const QString oif = writeOifSeries(dir, "f.oif", 2, 3, 2);
    ASSERT_TRUE(QFile::remove(oif + ".files/s_C001Z002T001.tif"));
    const QString good = writeDeltaVisionSeries(dir, "good.dv", 1, 4, 1, 0);
    const QString cut = copyCut(good, dir.filePath("cut.dv"), 500);
    const QString ch1 = writeBiorad(dir, "ch1.pic", 32, 32, 8, 1);
    const QString ch2 = copyCut(writeBiorad(dir, "ch2.pic", 32, 32, 8, 2), dir.filePath("ch2_cut.pic"), 76 + 32 * 32 * 3);
    const QString ch3 = writeBiorad(dir, "ch3.pic", 32, 32, 8, 3);
    const struct
    {
        QStringList dropped;
        QString refused;
        QString reason;
        int stacks; // made by the drop
        QString kept; // the drop's note when it keeps time points before the file
    } cases[] = {
        {{oif}, oif, "s_C001Z002T001.tif is missing from f.oif.files", 0, ""},
        {{good, cut}, cut, "DeltaVision header of cut.dv is cut short: the file holds 500 bytes", 1,
         "read 1 of 2 time points: cut.dv: "},
        {{ch1, ch2, ch3}, ch2,
         "Bio-Rad PIC file ch2_cut.pic is cut short: its 8 sections of 32 x 32 pixels of 8 bits end at byte 8268, the "
         "file holds 3148 bytes",
         0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused.toStdString());
        const Outcome line = openFromTheCommandLine(app, c.refused);
        ASSERT_EQ(line.boxes, 1);
        const int stacks = app->arrayCount();
        const Outcome drop = dropOnTheWindow(app, c.dropped, wait);
        EXPECT_EQ(app->arrayCount(), stacks + c.stacks);
        ASSERT_EQ(drop.boxes, 1);
        EXPECT_EQ(drop.caption, "File load error");
        if (c.kept.isEmpty()) {
            EXPECT_EQ(firstSentence(drop.text), firstSentence(line.text)) << qPrintable(drop.text);
            EXPECT_EQ(firstSentence(drop.text), "Could not read " + QFileInfo(c.refused).fileName() + ":");
        } else {
            EXPECT_TRUE(drop.text.startsWith(c.kept)) << qPrintable(drop.text);
        }
        EXPECT_TRUE(drop.text.contains(c.reason)) << qPrintable(drop.text);
        EXPECT_TRUE(line.text.contains(c.reason)) << qPrintable(line.text);
    }

    const QString gone = dir.filePath("gone.dv");
    const Outcome line = openFromTheCommandLine(app, gone);
    ASSERT_EQ(line.boxes, 1);
    EXPECT_EQ(line.text, "Cannot find " + gone);
    for (const QStringList& dropped : {QStringList{gone}, QStringList{good, gone}}) {
        SCOPED_TRACE(dropped.join(' ').toStdString());
        const int stacks = app->arrayCount();
        const Outcome drop = dropOnTheWindow(app, dropped, wait);
        EXPECT_EQ(app->arrayCount(), stacks + dropped.size() - 1);
        ASSERT_EQ(drop.boxes, 1);
        EXPECT_EQ(drop.caption, "File load error");
        // Beside a file of its kind it was the second time point.
        EXPECT_EQ(drop.text, (dropped.size() > 1 ? "read 1 of 2 time points: " : "") + line.text);
    }

    const QString g8 = writeMTiff(dir, "g8.tif", 32, 24, 16);
    const auto other = [this](const char* name, int x, int y, int z, int bits) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(writeStack({path}, MTIFF, x, y, z, 1, bits, 2));
        return path;
    };
    const struct
    {
        QString file;
        QString size;
    } sizes[] = {
        {other("g8_fewer.tif", 32, 24, 14, 8), "32 x 24 x 14 voxels of 8 bits"},
        {other("g8_wider.tif", 40, 24, 16, 8), "40 x 24 x 16 voxels of 8 bits"},
        {other("g8_taller.tif", 32, 30, 16, 8), "32 x 30 x 16 voxels of 8 bits"},
        {other("g16.tif", 32, 24, 16, 16), "32 x 24 x 16 voxels of 16 bits"},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size.toStdString());
        const int stacks = app->arrayCount();
        const Outcome drop = dropOnTheWindow(app, {g8, c.file}, wait);
        EXPECT_EQ(app->arrayCount(), stacks);
        ASSERT_EQ(drop.boxes, 1);
        EXPECT_EQ(drop.caption, "File load error");
        EXPECT_EQ(drop.text, QFileInfo(c.file).fileName() + " has " + c.size +
                                 " but g8.tif has 32 x 24 x 16 voxels of 8 bits: the files cannot be the time points of "
                                 "one stack");
    }
}

// Files that are the channels of one stack are described once each on
// every road: the dialog's rows, its line under them, its memory figure,
// Open's checks and the load read the descriptions made as each file was
// given; the command line's checks and its read share theirs, whole or a
// range of slices.
TEST_F(LoadStackTest, ChannelFilesAreDescribedOnceEach)
{
    const QString red = writeMTiff(dir, "red.tif", 16, 12, 6, 1);
    const QString green = writeMTiff(dir, "green.tif", 16, 12, 6, 2);
    const auto byDialog = [&] {
        return openThroughFileOpen(
            app, red, [this] { waitForThread(); }, [&] { app->stackForm->channelChoosers[1]->setFileName(green); });
    };
    const auto byCommandLine = [&](const QStringList& range) {
        return [&, range] { return openFromTheCommandLine(app, QStringList{red, green} + range); };
    };
    const struct
    {
        const char* road;
        std::function<Outcome()> open;
        int slices;
    } roads[] = {
        {"File > Load > Stack...", byDialog, 6},
        {"command line", byCommandLine({}), 6},
        {"command line, a range of slices", byCommandLine({"1", "4", "1"}), 4},
    };
    int stacks = app->arrayCount();
    for (const auto& r : roads) {
        SCOPED_TRACE(r.road);
        const qint64 described = DescribedFiles::descriptionsMade();
        const Outcome open = r.open();
        EXPECT_EQ(open.boxes, 0) << qPrintable(open.text);
        EXPECT_EQ(DescribedFiles::descriptionsMade() - described, 2);
        ASSERT_EQ(app->arrayCount(), ++stacks);
        VoxelArray* v = app->array(app->arrayCount() - 1); // the newest stack
        ASSERT_EQ(v->numberOfChannels(), 2);
        EXPECT_EQ(v->z(), r.slices);
    }
}

namespace {

// Counts the progress events that reach the application object while it
// lives (the loading thread's and the uploads' steps alike): each is work
// for the GUI thread, which shows it in the progress box.
class ProgressEvents : public QObject
{
public:
    ProgressEvents() { qApp->installEventFilter(this); }
    ~ProgressEvents() override { qApp->removeEventFilter(this); }
    int count = 0;
    int steps = 0; // of them, the uploads' own
    int lastProgress = -1, lastTotal = -1;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == qApp && e->type() == ProgressEvent::Type) {
            ++count;
            auto* p = static_cast<ProgressEvent*>(e);
            if (p->total() == -1) {
                ++steps;
            } else if (!p->done()) {
                lastProgress = p->progress();
                lastTotal = p->total();
            }
        }
        return false;
    }
};

} // namespace

// A time-lapse of many small time points opened through the dialog: the
// progress box is told of the load a bounded number of times (whole
// percents), not several times per time point, so the GUI thread does not
// redraw it between every two uploads; the box still reaches the end.
TEST_F(LoadStackTest, ALongTimeLapseTellsTheProgressBoxEachPercentOnce)
{
    TIFF_REQUIRE_PYTHON();
    Prompter::Script script;
    const int T = 400;
    const QString path = writeHyperstack(dir, "long.tif", T, 3, 1);
    app->stackForm->setup(path);
    ASSERT_TRUE(app->stackForm->isVisible());
    ProgressEvents events;
    QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
    waitForThread();
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    ASSERT_EQ(app->arrayCount(), before + 1);
    EXPECT_EQ(app->currentArray()->numberOfTimePoints(), T);
    // One event a percent, the first and the end: three or more a time point
    // (1200 here) before.
    EXPECT_LE(events.count, 110) << events.steps << " of them upload steps";
    EXPECT_EQ(events.lastTotal, T * 200);
    EXPECT_EQ(events.lastProgress, T * 200);
    if (app->progressDialog)
        EXPECT_FALSE(app->progressDialog->isVisible());
}

// The dialog's slice range is the stack's, in the running program: one
// slice is that slice alone, a step longer than the range reads its first
// slice, and a range of no layers is refused in one box that says why.
TEST_F(LoadStackTest, TheDialogsSliceRangeIsTheStacks)
{
    const QString path = writeMTiff(dir, "range.tif", 16, 12, 20);
    StackOpenForm* f = app->stackForm;
    const struct
    {
        int first, last, step; // as the dialog counts them, from 0
        int slices;            // 0: refused
    } cases[] = {
        {5, 5, 1, 1}, {19, 19, 1, 1}, {4, 5, 2, 1}, {0, 19, 3, 6}, {0, 19, 1, 20}, {5, 5, 3, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "slices " << k.first << " to " << k.last << " in steps of " << k.step);
        Prompter::Script script;
        const int arrays = app->arrayCount();
        f->setup(path);
        ASSERT_TRUE(f->isVisible());
        if (!f->detailsShown)
            QTest::mouseClick(f->btnDetails, Qt::LeftButton);
        f->extension()->spnFirst->setValue(k.first);
        f->extension()->spnLast->setValue(k.last);
        f->extension()->spnStep->setValue(k.step);
        QTest::mouseClick(f->btnOpen, Qt::LeftButton);
        waitForThread();
        if (k.slices == 0) {
            EXPECT_EQ(app->arrayCount(), arrays);
            ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(", "));
            EXPECT_EQ(script.asked()[0].caption, "File load error");
            EXPECT_EQ(script.asked()[0].text, "Could not read range.tif:\nslices 6 to 6 in steps of 3 are no slices to read");
            continue;
        }
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
        ASSERT_EQ(app->arrayCount(), arrays + 1);
        VoxelArray* a = app->currentArray();
        ASSERT_EQ(a->z(), k.slices);
        for (int z = 0; z < k.slices; ++z)
            EXPECT_EQ(a->files[0]->voxelValue(3, 2, z, 0), (3 + 4 + 3 * (k.first + z * k.step)) & 0xff) << "layer " << z;
    }
    if (f->detailsShown)
        QTest::mouseClick(f->btnDetails, Qt::LeftButton);
}

// A file name is shown as it is on disk in every box and label that names
// it: "<b>", "<br>" and "<p>" in it are no markup. The boxes are the ones
// the prompter shows: File > Open's refusal, the command line's, and the
// loading thread's; the labels the progress box's, the stack manager's row
// and the status bar's note.
TEST_F(LoadStackTest, NamesAreShownAsTheyAreOnDisk)
{
    ASSERT_NE(app->managerForm, nullptr);
    for (const QString name : {QStringLiteral("a <b>bold name"), QStringLiteral("two<br>lines"),
                               QStringLiteral("<p>a paragraph"), QStringLiteral("&lt;kept&gt; <i>as is")}) {
        SCOPED_TRACE(name.toStdString());
        const QString junk = dir.filePath(name + ".xyz");
        {
            QFile f(junk);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(100, 'x'));
        }
        const QString whole = writeMTiff(dir, name + ".tif", 16, 12, 4);
        const QString cut = copyCut(whole, dir.filePath(name + " cut.tif"), QFileInfo(whole).size() / 2);
        Prompter::Script script;
        script.keepBoxes();
        script.queue(Prompter::Answer::file(junk));
        app->stackForm->hide();
        app->loadStack();
        app->setCommandLineArguments({"gelk2", junk});
        app->openCommandLineFiles();
        app->setCommandLineArguments({});
        for (const QString& file : {cut, whole}) {
            app->stackForm->setup(file);
            if (app->stackForm->isVisible()) {
                QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
                waitForThread();
            }
        }
        // Three boxes, each naming its file (the command line's comes when
        // its load has ended).
        ASSERT_EQ(script.boxes().size(), 3u) << qPrintable(script.captions().join(", "));
        for (const auto& box : script.boxes()) {
            SCOPED_TRACE(box->windowTitle().toStdString());
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            EXPECT_TRUE(box->text().contains(name)) << qPrintable(box->text());
        }
        ASSERT_NE(app->progressDialog, nullptr);
        for (const QLabel* label : app->progressDialog->findChildren<QLabel*>())
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        ASSERT_FALSE(app->managerForm->stackItems.empty());
        const QLabel* row = app->managerForm->stackItems.back()->lblFilename;
        EXPECT_TRUE(name.startsWith(row->text().left(10))) << qPrintable(row->text());
        EXPECT_EQ(row->textFormat(), Qt::PlainText);
        app->mainForm->showStackNote(QFileInfo(whole).fileName() + " was read");
        const QLabel* note = app->mainForm->findChild<QLabel*>("stackNote");
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->textFormat(), Qt::PlainText);
        app->mainForm->showStackNote(QString());
    }
}

// A time lapse of separate files dropped on the window, one by one or as
// their folder: a file that cannot be read ends the stack's time points
// before it, and the box names it; no later file takes its place. A
// Bio-Rad channel set dropped with an empty file opens no channels and
// names it.
TEST_F(LoadStackTest, ADroppedTimeLapseKeepsTheTimePointsBeforeAFileThatCannotBeRead)
{
    const auto wait = [this] { waitForThread(); };
    const struct
    {
        int pages, count, bad;
        Member kind;
        int kept;
        QString note;
    } cases[] = {
        {1, 5, 2, Member::Empty, 2, "read 2 of 5 time points: m_t02.tif is empty"},
        {3, 5, 2, Member::Folder, 2, "read 2 of 5 time points: m_t02.tif is a folder, not a stack file"},
        {3, 5, 2, Member::FillOrder3, 2, "read 2 of 5 time points: m_t02.tif"},
        {1, 6, 3, Member::Cut, 3, "read 3 of 6 time points: m_t03.tif"},
        {3, 6, 3, Member::Cut, 3, "read 3 of 6 time points: m_t03.tif"},
    };
    for (const auto& c : cases) {
        QTemporaryDir folder;
        QStringList files;
        for (int t = 0; t < c.count; ++t)
            files << writeMember(folder, QString("m_t%1.tif").arg(t, 2, 10, QLatin1Char('0')), c.pages,
                                 t == c.bad ? c.kind : Member::Good, 10 * t);
        for (const QStringList& dropped : {files, QStringList{folder.path()}}) {
            SCOPED_TRACE(QString("%1 pages, %2").arg(c.pages).arg(dropped.join(' ')).toStdString());
            const int stacks = app->arrayCount();
            const Outcome drop = dropOnTheWindow(app, dropped, wait);
            ASSERT_EQ(app->arrayCount(), stacks + 1);
            ASSERT_EQ(drop.boxes, 1);
            EXPECT_EQ(drop.caption, "File load error");
            EXPECT_TRUE(drop.text.startsWith(c.note)) << qPrintable(drop.text);
            VoxelArray* a = app->currentArray();
            ASSERT_EQ(a->numberOfTimePoints(), c.kept);
            // The last time point kept is its own file's.
            EXPECT_EQ(a->files.back()->voxelValue(5, 4, 0, 0), (10 * (c.kept - 1) + 5 + 8) & 0xff);
        }
    }

    const QString c1 = writeBiorad(dir, "c1.pic", 16, 12, 4, 1), c3 = writeBiorad(dir, "c3.pic", 16, 12, 4, 3);
    QFile empty(dir.filePath("c2.pic"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    const int stacks = app->arrayCount();
    const Outcome drop = dropOnTheWindow(app, {c1, empty.fileName(), c3}, wait);
    EXPECT_EQ(app->arrayCount(), stacks);
    ASSERT_EQ(drop.boxes, 1);
    EXPECT_EQ(drop.text, "c2.pic is empty");
}

namespace {

// An opaque palette whose red rises and green falls with the sample: the
// front slice alone colours a pixel, and its colour tells the sample.
int appendOpaqueRamp(GelkApplication* app)
{
    std::vector<PaletteEntry> entries(256);
    for (int i = 0; i < 256; ++i)
        entries[size_t(i)] = PaletteEntry(quint16(i), quint16(255 - i), quint16(i / 2), 255);
    makeSharedCurrent();
    auto palette = std::make_unique<Palette>(entries, 4, QStringLiteral("opaque ramp"));
    palette->uploadPalette();
    const int index = app->appendPalette(std::move(palette));
    app->glInfoWidget->doneCurrent();
    return index;
}

// A time lapse whose stack keeps the first `kept` of `count` time points:
// the files of each time point, what they hold, and the member that ends
// the time points once `damage` has made it so.
struct KeptLapse
{
    std::vector<QStringList> lists;
    int x = 16, y = 12, z = 1;
    int count = 0, kept = 0;
    QString note; // what the box says
    std::function<int(int t, int x, int y, int z)> sample;
    std::function<void()> damage = [] {};
    // A file that itself holds fewer time points than it says: its session
    // says so again when it is opened.
    bool saysItself = false;
};

// Time point t of `count` is the file tl_tNN.tif (NN = t + 1) of `pages`
// pages written by writeMember, seeded 10 t; damage makes file `bad` of the
// kind given.
KeptLapse memberLapse(const QTemporaryDir& dir, int pages, int count, int bad, Member kind, int kept)
{
    KeptLapse s;
    const auto name = [](int t) { return QString("tl_t%1.tif").arg(t + 1, 2, 10, QLatin1Char('0')); };
    for (int t = 0; t < count; ++t)
        s.lists.push_back({writeMember(dir, name(t), pages, Member::Good, 10 * t)});
    s.z = pages;
    s.count = count;
    s.kept = kept;
    s.note = QString("read %1 of %2 time points: %3").arg(kept).arg(count).arg(name(bad));
    s.sample = [](int t, int x, int y, int z) { return (10 * t + 3 * z + x + 2 * y) & 0xff; };
    s.damage = [&dir, name, pages, bad, kind] { writeMember(dir, name(bad), pages, kind, 10 * bad); };
    return s;
}

// Each time point its slices' single-page files s_tNN_zMM.tif, slice z of
// time point t as the page z of memberLapse's; damage empties one.
KeptLapse sliceFilesLapse(const QTemporaryDir& dir, int count, int slices, int badT, int badZ)
{
    KeptLapse s;
    const auto name = [](int t, int z) {
        return QString("s_t%1_z%2.tif").arg(t + 1, 2, 10, QLatin1Char('0')).arg(z + 1, 2, 10, QLatin1Char('0'));
    };
    for (int t = 0; t < count; ++t) {
        QStringList files;
        for (int z = 0; z < slices; ++z)
            files << writeMember(dir, name(t, z), 1, Member::Good, 10 * t + 3 * z);
        s.lists.push_back(files);
    }
    s.z = slices;
    s.count = count;
    s.kept = badT;
    s.note = QString("read %1 of %2 time points: %3").arg(badT).arg(count).arg(name(badT, badZ));
    s.sample = [](int t, int x, int y, int z) { return (10 * t + 3 * z + x + 2 * y) & 0xff; };
    s.damage = [&dir, name, badT, badZ] { writeMember(dir, name(badT, badZ), 1, Member::Empty, 0); };
    return s;
}

// One ImageJ hyperstack of 2 time points of 3 slices whose description
// counts 3.
KeptLapse hyperstackLapse(const QTemporaryDir& dir)
{
    KeptLapse s;
    s.lists = {{writeHyperstackEndingEarly(dir, "ends.tif", 2, 3, 1)}};
    s.x = 8;
    s.y = 6;
    s.z = 3;
    s.count = 3;
    s.kept = 2;
    s.note = "read 2 of 3 time points: ends.tif ends in time point 3";
    s.sample = [](int t, int x, int y, int z) { return hyperstackValue(t, z, 0, x, y, 3, 1); };
    s.saysItself = true;
    return s;
}

// One ImageJ hyperstack of 4 time points of 3 slices in ImageJ's layout
// (the first directory, every page's samples, the other directories), cut
// inside the samples of page 8, in the third time point: the directories
// after the samples are lost with them.
KeptLapse cutHyperstackLapse(const QTemporaryDir& dir)
{
    KeptLapse s;
    const QString path = writeHyperstack(dir, "cut.tif", 4, 3, 1);
    const QString start = tifftools::python("with tifffile.TiffFile(sys.argv[1]) as f:\n"
                                            "    assert f.pages[1].offset == f.pages[0].dataoffsets[0] + 12 * 48\n"
                                            "    start = f.pages[0].dataoffsets[0]\n"
                                            "b = open(sys.argv[1], 'rb').read()\n"
                                            "open(sys.argv[1], 'wb').write(b[:start + 7 * 48 + 20])\n"
                                            "print(start)\n",
                                            {path});
    s.lists = {{path}};
    s.x = 8;
    s.y = 6;
    s.z = 3;
    s.count = 4;
    s.kept = 2;
    s.note = QString("read 2 of 4 time points: cut.tif is cut short in time point 3: page 8: Strip 0 at offset %1 "
                     "with 48 bytes lies outside the file (%2 bytes)")
                 .arg(start.toLongLong() + 7 * 48)
                 .arg(start.toLongLong() + 7 * 48 + 20);
    s.sample = [](int t, int x, int y, int z) { return hyperstackValue(t, z, 0, x, y, 3, 1); };
    s.saysItself = true;
    return s;
}

QStringList allFiles(const KeptLapse& s)
{
    QStringList files;
    for (const QStringList& list : s.lists)
        files << list;
    return files;
}

// What a load leaves of a stack beside its samples: its sizes, crop box,
// time labels, largest value and each channel's statistics.
QString wholeness(const VoxelArray* a)
{
    QStringList d;
    d << QString("%1 x %2 x %3 voxels, padded %4 x %5 x %6")
             .arg(a->x()).arg(a->y()).arg(a->z())
             .arg(a->paddedSize[0]).arg(a->paddedSize[1]).arg(a->paddedSize[2]);
    QStringList crop;
    for (int i = 0; i < 6; ++i)
        crop << QString::number(a->cropBox[i]);
    d << "crop " + crop.join(' ');
    d << QString("%1 time points labelled %2").arg(a->numberOfTimePoints()).arg(a->timeLabels.join(','));
    d << QString("largest %1").arg(a->attributes->maxValue);
    for (const Channel& c : a->channels)
        d << QString("channel of %1 to %2, mean %3, %4 bins, window %5 to %6")
                 .arg(c.statistics.min).arg(c.statistics.max).arg(c.statistics.mean).arg(c.statistics.bins())
                 .arg(c.thresholdMin).arg(c.thresholdMax);
    return d.join("; ");
}

// The sample the middle of the view shows of time point t, the front slice
// (the first): the mean of the four voxels around the middle of a slice,
// as the slice's texture filters them.
double middleSample(const KeptLapse& s, int t)
{
    double sum = 0;
    for (int j : {s.y / 2 - 1, s.y / 2})
        for (int i : {s.x / 2 - 1, s.x / 2})
            sum += s.sample(t, i, j, 0);
    return sum / 4;
}

// Every time point of the current stack is drawn in its own samples
// through its palette, the opaque ramp.
void expectDrawn(GelkApplication* app, const KeptLapse& s)
{
    VoxelArray* a = app->currentArray();
    ASSERT_NE(a, nullptr);
    GelkStackItem* row = nullptr;
    for (GelkStackItem* item : app->managerForm->stackItems)
        if (item->array == a)
            row = item;
    ASSERT_NE(row, nullptr);
    const int ramp = appendOpaqueRamp(app);
    runWithRenderMutex(app->currentView, [&] { a->channels[0].palette = ramp; });
    for (int t = 0; t < s.kept; ++t) {
        row->changeTimePoint(t);
        ASSERT_EQ(a->currentTimePoint(), t);
        const QImage frame = testsupport::grabView();
        ASSERT_FALSE(frame.isNull());
        const QRgb p = frame.pixel(frame.width() / 2, frame.height() / 2);
        const drawexpect::Rgba got = {double(qRed(p)), double(qGreen(p)), double(qBlue(p)), 255.0};
        // Bytes reach the palette over 255.
        const drawexpect::Rgba want = drawexpect::lookup(*app->palette(ramp), middleSample(s, t) / 255.0);
        EXPECT_TRUE(drawexpect::near(got, want, 4.0, false))
            << "time point " << t << ": got " << qPrintable(drawexpect::show(got)) << " want "
            << qPrintable(drawexpect::show(want));
    }
}

// Export > All Changes and Export Core write every kept time point whole:
// its sizes and every sample.
void expectExportedWhole(GelkApplication* app, const KeptLapse& s, const QString& folder)
{
    const struct
    {
        const char* name;
        void (MainForm::*exportStack)();
    } exports[] = {{"all", &MainForm::fileSaveAll}, {"core", &MainForm::fileSaveCore}};
    for (const auto& e : exports) {
        SCOPED_TRACE(e.name);
        const QString base = QDir(folder).filePath(e.name);
        {
            Prompter::Script script;
            script.queue(Prompter::Answer::file(base + "\n MTiff (*.tif *.tiff)"));
            (app->mainForm->*e.exportStack)();
            EXPECT_TRUE(testsupport::waitUntil([app] { return !app->exportThread->isRunning(); }));
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            EXPECT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(", "));
        }
        // A file per time point, numbered from 000.
        const auto numbered = [&base](int t) { return QString("%1%2.tif").arg(base).arg(t, 3, 10, QLatin1Char('0')); };
        EXPECT_FALSE(QFileInfo::exists(numbered(s.kept)));
        for (int t = 0; t < s.kept; ++t) {
            const QString path = numbered(t);
            ImageFile written(QStringList{path});
            ASSERT_TRUE(written.readAll()) << qPrintable(path);
            const StackAttributes& w = written.attributes();
            ASSERT_EQ(QString("%1 x %2 x %3").arg(w.x).arg(w.y).arg(w.z),
                      QString("%1 x %2 x %3").arg(s.x).arg(s.y).arg(s.z))
                << qPrintable(path);
            for (int z = 0; z < s.z; ++z)
                for (int y = 0; y < s.y; ++y)
                    for (int x = 0; x < s.x; ++x)
                        ASSERT_EQ(written.voxelValue(x, y, z, 0), s.sample(t, x, y, z))
                            << qPrintable(path) << " at " << x << "," << y << "," << z;
        }
    }
}

} // namespace

// Every road on which a stack keeps the first K of M time points (a file
// that cannot be read ends them) leaves the stack a load of those K alone
// leaves: each time point drawn in its samples, both exports writing them
// whole, and a session whose cut planes are the whole stack and which
// reopens drawn. Sets of single-page or multi-page files dropped, as a
// folder, from the recent list, through Sequence Tiff (time points alone,
// and of slice files), the open dialog's pattern (its files are multi-page:
// the dialog leaves single pages to Sequence Tiff) and a session; a file
// that itself holds fewer time points than it says, or one cut inside its
// samples, through the dialog and the command line.
TEST_F(LoadStackTest, TheKeptTimePointsAreDrawnExportedAndSavedWhole)
{
    const auto wait = [this] { waitForThread(); };
    const bool python = tifftools::havePythonTiff();
    app->createManagerForm(true);
    // The tests after it find the program as it starts, however this one ends.
    const auto restore = qScopeGuard([this] {
        waitForThread();
        testsupport::closeAllStacks();
        clearPalettes();
        app->managerForm->hide();
    });
    const auto drop = [&](const KeptLapse& s, const QTemporaryDir&) { return dropOnTheWindow(app, allFiles(s), wait); };
    const auto dropFolder = [&](const KeptLapse&, const QTemporaryDir& d) {
        return dropOnTheWindow(app, {d.path()}, wait);
    };
    const auto recent = [&](const KeptLapse& s, const QTemporaryDir&) {
        app->mainForm->addRecentStack(s.lists, 1, s.count);
        Prompter::Script script;
        app->mainForm->recentStacksMenu->actions().first()->trigger();
        wait();
        return outcomeOf(script, 0);
    };
    // Clicks in the name the sequence dialog shows: the time field, then
    // the slice field when the names have one; Open in the dialog it sets up.
    const auto sequence = [&](const KeptLapse& s, const QTemporaryDir&) {
        Prompter::Script script;
        SequenceTiffForm* seq = app->sequenceTiffForm;
        seq->setFilename(s.lists.front().front(), 2);
        const QString shown = seq->tedFileName->toPlainText();
        QList<int> clicks{shown.indexOf("_t") + 3};
        if (s.lists.front().size() > 1)
            clicks << shown.indexOf("_z") + 3;
        for (int position : clicks) {
            QTextCursor cursor(seq->tedFileName->document());
            cursor.setPosition(position);
            QTest::mouseClick(seq->tedFileName->viewport(), Qt::LeftButton, Qt::NoModifier,
                              seq->tedFileName->cursorRect(cursor).center());
        }
        EXPECT_TRUE(app->stackForm->isVisible());
        if (app->stackForm->isVisible()) {
            QTest::mouseClick(app->stackForm->btnOpen, Qt::LeftButton);
            wait();
        }
        return outcomeOf(script, 0);
    };
    const auto pattern = [&](const KeptLapse& s, const QTemporaryDir& d) {
        Prompter::Script script;
        StackOpenForm* f = app->stackForm;
        f->setup(s.lists.front().front());
        f->setNumberOfChannels(1);
        f->chkTimeSeries->setChecked(true);
        f->channelChoosers[0]->setFileName(d.filePath("tl_t*.tif"));
        QTest::mouseClick(f->btnOpen, Qt::LeftButton);
        wait();
        f->chkTimeSeries->setChecked(false);
        return outcomeOf(script, 0);
    };
    // The whole set saved as a session before its member was damaged.
    const auto session = [&](const KeptLapse& s, const QTemporaryDir& d) {
        EXPECT_EQ(dropOnTheWindow(app, allFiles(s), wait).boxes, 0);
        Prompter::Script saving;
        saving.queue(Prompter::Answer::file(d.filePath("whole")));
        app->saveSession();
        testsupport::closeAllStacks();
        s.damage();
        Prompter::Script script;
        app->loadSession(SessionFile::withExtension(d.filePath("whole")));
        wait();
        return outcomeOf(script, 0);
    };
    const auto fileOpen = [&](const KeptLapse& s, const QTemporaryDir&) {
        return openThroughFileOpen(app, s.lists.front().front(), wait);
    };
    const auto commandLine = [&](const KeptLapse& s, const QTemporaryDir&) {
        return openFromTheCommandLine(app, s.lists.front().front());
    };
    using Open = std::function<Outcome(const KeptLapse&, const QTemporaryDir&)>;
    using Make = std::function<KeptLapse(const QTemporaryDir&)>;
    const Make sixWithTheThirdEmpty = [](const QTemporaryDir& d) { return memberLapse(d, 1, 6, 2, Member::Empty, 2); };
    const Make pagesWithTheFourthCut = [](const QTemporaryDir& d) { return memberLapse(d, 3, 6, 3, Member::Cut, 3); };
    const Make slicesWithOneEmpty = [](const QTemporaryDir& d) { return sliceFilesLapse(d, 4, 3, 2, 1); };
    const struct
    {
        const char* road;
        Make lapse;
        Open open;
        bool damagesItself; // the road damages the set once it has saved it whole
        bool needsPython;
    } rows[] = {
        {"dropped files", sixWithTheThirdEmpty, drop, false, false},
        {"dropped folder", sixWithTheThirdEmpty, dropFolder, false, false},
        {"recent list", sixWithTheThirdEmpty, recent, false, false},
        {"Sequence Tiff", sixWithTheThirdEmpty, sequence, false, false},
        {"session", sixWithTheThirdEmpty, session, true, false},
        {"dropped multi-page files", pagesWithTheFourthCut, drop, false, false},
        {"open dialog's pattern", pagesWithTheFourthCut, pattern, false, false},
        {"session of multi-page files", pagesWithTheFourthCut, session, true, false},
        {"Sequence Tiff of slice files", slicesWithOneEmpty, sequence, false, false},
        {"one file, File > Open", hyperstackLapse, fileOpen, false, true},
        {"one file, command line", hyperstackLapse, commandLine, false, true},
        {"one file cut in its samples, File > Open", cutHyperstackLapse, fileOpen, false, true},
        {"one file cut in its samples, command line", cutHyperstackLapse, commandLine, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.road);
        if (row.needsPython && !python) {
            std::printf("[  SKIPPED ] %s: python with tifffile and numpy not found\n", row.road);
            continue;
        }
        QTemporaryDir set, out;
        KeptLapse s = row.lapse(set);
        if (!row.damagesItself)
            s.damage();
        // Each session saved holds every palette open: the rows start without.
        testsupport::closeAllStacks();
        clearPalettes();
        const Outcome opened = row.open(s, set);
        ASSERT_EQ(app->arrayCount(), 1) << qPrintable(opened.text);
        EXPECT_EQ(opened.boxes, 1);
        EXPECT_TRUE(opened.text.contains(s.note)) << qPrintable(opened.text);
        VoxelArray* a = app->currentArray();
        ASSERT_EQ(a->numberOfTimePoints(), s.kept);
        ASSERT_EQ(a->files.size(), size_t(s.kept));
        // The same as a load of the kept time points' files alone.
        const QString kept = wholeness(a);
        const int keptLists = std::min(s.kept, int(s.lists.size()));
        {
            Prompter::Script alone; // the file that holds fewer says so again
            app->stackForm->buildFileList_knownList({s.lists.begin(), s.lists.begin() + keptLists}, 1, keptLists);
            wait();
        }
        ASSERT_EQ(app->arrayCount(), 2);
        EXPECT_EQ(kept, wholeness(app->currentArray()));
        app->closeStack(app->currentIndex());
        ASSERT_EQ(app->currentArray(), a);
        expectDrawn(app, s);
        expectExportedWhole(app, s, out.path());

        Prompter::Script saving;
        saving.queue(Prompter::Answer::file(out.filePath("kept")));
        app->saveSession();
        QFile saved(SessionFile::withExtension(out.filePath("kept")));
        QDomDocument document;
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly) && document.setContent(&saved));
        const QDomElement cut = document.elementsByTagName("cutplanes").item(0).toElement();
        EXPECT_EQ(QString("%1 %2 %3 %4 %5 %6")
                      .arg(cut.attribute("xmin"), cut.attribute("xmax"), cut.attribute("ymin"), cut.attribute("ymax"),
                           cut.attribute("zmin"), cut.attribute("zmax")),
                  QString("0 %1 0 %2 0 %3").arg(s.x - 1).arg(s.y - 1).arg(s.z - 1));
        testsupport::closeAllStacks();
        Prompter::Script reopening;
        app->loadSession(saved.fileName());
        wait();
        EXPECT_EQ(reopening.asked().size(), s.saysItself ? 1 : 0) << qPrintable(reopening.captions().join(", "));
        ASSERT_EQ(app->arrayCount(), 1);
        ASSERT_EQ(app->currentArray()->numberOfTimePoints(), s.kept);
        expectDrawn(app, s);
    }
}
