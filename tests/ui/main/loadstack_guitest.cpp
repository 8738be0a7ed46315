// Loading a stack in the running program: the application started as the
// program starts it, the stack-open dialog it made, its loading thread, its
// progress handling and its view. Boxes are answered by the prompter.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "tests/support/allocationfailure.h"
#include "tests/support/testpaths.h"
#include "tests/threads/loadfixtures.h"
#include "ui/filechooser.h"
#include "ui/main/stackopenform.h"

#include <QCheckBox>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QMutex>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>

using namespace loadfixtures;

namespace {

class StartedApplication : public ::testing::Environment
{
public:
    void SetUp() override
    {
        application()->initGL();
        QCoreApplication::processEvents();
    }
    void TearDown() override { application()->stopThreads(); }
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new StartedApplication);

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
        QElapsedTimer t;
        t.start();
        while (app->fileThread->isRunning() && t.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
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
    QElapsedTimer waited;
    waited.start();
    while (!renderThread->grabDone() && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(renderThread->grabDone()) << "the view delivered no frame";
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
}

// A file that a reader took and then refused keeps the dialog's text and
// adds the reader's reason.
TEST_F(LoadStackTest, RefusedFileSaysWhy)
{
    GELK_REQUIRE_SAMPLE("tiff/mri-stack_ome_lzw_8bit.ome.tif");
    const auto cut = [this](const QString& sample, const QString& name, qint64 bytes) {
        QFile in(testpaths::sample(sample));
        EXPECT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(dir.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(in.read(bytes));
        return out.fileName();
    };
    const struct
    {
        QString file;
        QString reason;
    } cases[] = {
        {testpaths::sample("tiff/mri-stack_ome_lzw_8bit.ome.tif"), "LZW compression is not supported"},
        {cut("lsm/nytra_test.lsm", "bad.lsm", 20000), "bad.lsm is too short"},
        {cut("dv/toxo.dv", "bad.dv", 5000), "bad.dv"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.file.toStdString());
        Prompter::Script script;
        app->stackForm->hide();
        app->stackForm->setup(k.file);
        EXPECT_FALSE(app->stackForm->isVisible());
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, "Unknown file type");
        const QString text = script.asked()[0].text;
        EXPECT_TRUE(text.startsWith(QFileInfo(k.file).fileName() +
                                    " does not appear to be any image file format recognized by Gelk. You may want "
                                    "to try Import Raw Stack.\n\n"))
            << text.toStdString();
        EXPECT_TRUE(text.mid(text.indexOf("\n\n")).contains(k.reason)) << text.toStdString();
    }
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

TEST_F(LoadStackTest, DamagedSecondTimePointEndsInFileLoadError)
{
    Prompter::Script script;
    const QString good = writeBiorad(dir, "good.pic", 32, 32, 8);
    const QString cut = writeBiorad(dir, "cut.pic", 32, 32, 8, 5);
    {
        QFile f(cut);
        ASSERT_TRUE(f.resize(76 + 32 * 32 * 3));
    }
    const int palettes = app->paletteCount();
    app->stackForm->buildFileList_knownList({{good}, {cut}}, 1, 2);
    waitForThread();
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "File load error");
    EXPECT_TRUE(script.asked()[0].text.endsWith("\ncut.pic is not a supported file type.  Aborting!"))
        << qPrintable(script.asked()[0].text);
    EXPECT_EQ(app->arrayCount(), before);
    EXPECT_EQ(app->paletteCount(), palettes);

    // The next load works.
    app->stackForm->buildFileList_knownList({{good}}, 1, 1);
    waitForThread();
    EXPECT_EQ(script.asked().size(), 1);
    EXPECT_EQ(app->arrayCount(), before + 1);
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
    app->stackForm->buildFileList_knownList(lists, 1, 6);
    QElapsedTimer t;
    t.start();
    while (!(app->progressDialog && app->progressDialog->isVisible()) && app->fileThread->isRunning() &&
           t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(app->fileThread->isRunning()) << "the load ended before it could be cancelled";
    ASSERT_NE(app->progressDialog, nullptr);
    QPushButton* cancel = app->progressDialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    QTest::mouseClick(cancel, Qt::LeftButton);
    waitForThread();
    EXPECT_FALSE(watch.said("Made it to stack Loaded!!!"));
    EXPECT_EQ(app->arrayCount(), before);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    EXPECT_FALSE(app->progressDialog->isVisible());
}
