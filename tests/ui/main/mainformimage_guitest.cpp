// The main window's image operations and exports in the running program:
// the parameter dialog, the filter thread on a real stack and the view that
// shows the result, the export dialog's names and questions, and requests
// refused while a worker runs. File questions are answered by the prompter
// (an export answer is the name, a line break and the chosen filter).
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "imagefile/filterkernels.h"
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/imagefile/tifftools.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"
#include "tests/threads/loadfixtures.h"
#include "threads/filethread.h"
#include "threads/filterthread.h"
#include "threads/stacksavethread.h"
#include "threads/statisticsthread.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/palette/paletteform.h"
#include "ui/view/sadisticsform.h"
#include "ui/view/shadertricksform.h"
#include "ui/view/depthfit.h"
#include "ui/view/zscaleform.h"
#include "render/volume/progressevent.h"
#include "imagefile/stackprogressevent.h"
#include "render/volume/texelwalker.h"
#include "tests/support/addressspacelimit.h"
#include "tests/support/allocationfailure.h"
#include "tests/support/patternstack.h"
#include "tests/support/startedapp.h"
#include "tests/support/waituntil.h"

#include <QAction>
#include <qwt_plot_curve.h>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <cstring>
#include <functional>

using namespace loadfixtures;

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// Answers the next modal dialog: `look` sees it, then OK or Cancel is clicked.
void answerModal(std::function<void(QDialog*)> look, bool ok)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, look, ok] {
        auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (d == nullptr)
            return;
        timer->stop();
        timer->deleteLater();
        look(d);
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == (ok ? "OK" : "Cancel")) {
                b->click();
                return;
            }
        d->reject();
    });
    timer->start();
}

QStringList labelTexts(QDialog* d)
{
    QStringList texts;
    for (QLabel* l : d->findChildren<QLabel*>())
        if (l->buddy())
            texts << l->text();
    return texts;
}

// Through the thread's own type: the filter and statistics threads speak
// of their request in isRunning().
template <typename Thread>
void waitFor(Thread* t)
{
    while (t->isRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// The texts of the boxes with this caption.
QStringList boxTexts(const Prompter::Script& script, const QString& caption)
{
    QStringList texts;
    for (const Prompter::Request& r : script.asked())
        if (r.caption == caption)
            texts << r.text;
    return texts;
}

class ImageOperationsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        form = app->mainForm;
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(dir.isValid());
        makeSharedCurrent();
        app->closeAll();
    }
    void TearDown() override
    {
        waitFor(app->filterThread);
        waitFor(app->exportThread);
        waitFor(app->fileThread);
        makeSharedCurrent();
        app->closeAll();
    }
    void load(const QString& path)
    {
        FileThread* t = app->fileThread;
        t->reset();
        t->setFiles({QStringList{path}});
        t->setTimePoints(1);
        t->setChannels(1);
        ASSERT_TRUE(t->start());
        waitFor(t);
        ASSERT_GT(app->arrayCount(), 0);
    }
    // Loads one file of one channel as the stack-open dialog would, slices 0
    // to last, subsampled as asked, its samples kept or dropped after the
    // upload (Conserve Memory), as 2-D textures unless asked otherwise; the
    // stack is current.
    void loadWith(const QString& path, int last, int subsample, bool conserve,
                  unsigned target = LoadRequest::Texture2D)
    {
        loadLists({QStringList{path}}, 1, last, subsample, conserve, target);
    }
    // The same for a stack of `timePoints` time points, one list of files
    // each (several files in a list are its channels).
    void loadLists(const std::vector<QStringList>& lists, int timePoints, int last, int subsample, bool conserve,
                   unsigned target = LoadRequest::Texture2D)
    {
        FileThread* loader = app->fileThread;
        loader->reset();
        loader->setFiles(lists);
        loader->setTimePoints(timePoints);
        loader->setChannels(lists.front().size());
        loader->setLoadOptions(0, last, 1, subsample, target, false, 0, conserve);
        ASSERT_TRUE(loader->start());
        waitFor(loader);
        ASSERT_NE(app->currentArray(), nullptr);
    }
    // Writes two small stacks and loads them as two time points that drop
    // their samples after the upload, as a stack conserving memory does; the
    // stack is current. Returns the second file's path.
    QString loadTwoTimePointsWithoutSamples()
    {
        const QString first = writeMTiff(dir, "t1.tif", 12, 8, 3, 4);
        const QString second = writeMTiff(dir, "t2.tif", 12, 8, 3, 5);
        FileThread* loader = app->fileThread;
        loader->reset();
        loader->setFiles({QStringList{first}, QStringList{second}});
        loader->setTimePoints(2);
        loader->setChannels(1);
        loader->setLoadOptions(0, 2, 1, 1, LoadRequest::Texture2D, false, 0, true);
        EXPECT_TRUE(loader->start());
        waitFor(loader);
        EXPECT_EQ(app->arrayCount() > 0 ? app->currentArray()->files.size() : 0u, 2u);
        return second;
    }
    // A stack with time points of its own samples, current, without textures
    // (the export reads only samples).
    void addStack(int timePoints, int x = 8, int y = 6, int z = 4)
    {
        auto a = std::make_unique<VoxelArray>(x, y, z, false);
        a->attributes->channels = 1;
        a->attributes->bitDepth = 8;
        a->setNumberOfTimePoints(timePoints);
        for (int t = 0; t < timePoints; ++t) {
            auto f = std::make_unique<ImageFile>(x, y, z, 1, 8);
            std::memset(f->stack(), 10 + t, size_t(x) * y * z);
            a->files.push_back(std::move(f));
        }
        app->appendArray(std::move(a));
        app->setCurrentIndex(app->arrayCount() - 1);
    }
    // Ends the view's pass, so that the driver (whose shader compiler
    // allocates through the same functions) does no work while a test makes
    // large allocations fail.
    void quietView() { app->currentView->stopRendering(); }
    // A 3 x 3 median of one channel on the filter thread, run to its end.
    void median3x3(int channel)
    {
        app->filterThread->setOperation(MedianFilter);
        app->filterThread->setKernel(3, 3);
        app->filterThread->setChannel(channel);
        app->filterThread->setThreeD(false);
        ASSERT_TRUE(app->filterThread->start());
        app->filterThread->wait();
    }
    // A filter of channel 0 whose uploads find no memory for their work
    // buffers, run to its end.
    void filterWithoutUploadMemory(FilterOperation operation, int kernel)
    {
        FilterThread* f = app->filterThread;
        f->setOperation(operation);
        f->setKernel(kernel, kernel);
        f->setChannel(0);
        f->setThreeD(false);
        f->setPercent(100);
        setEncodeBufferLimit(16);
        const bool started = f->start();
        waitFor(f);
        setEncodeBufferLimit(0);
        ASSERT_TRUE(started);
    }
    QImage grab()
    {
        GLThread* r = app->currentView->renderThread;
        app->grabbedImage = QImage();
        r->requestGrab();
        app->currentView->startRendering();
        EXPECT_TRUE(testsupport::waitUntil([r] { return r->grabDone(); })) << "the view delivered no frame";
        const QImage frame = app->grabbedImage;
        app->grabbedImage = QImage();
        return frame;
    }

    // A view that could not draw (its box said so once in `script`, its
    // cover is up) draws again by itself, with nobody asking, what it drew
    // before, and takes its sentence off the status bar and itself.
    void expectDrawsAgainByItself(GLThread* pass, long long passes, const QImage& shown,
                                  const Prompter::Script& script)
    {
        EXPECT_TRUE(testsupport::waitUntil([&] { return pass->passCount() > passes; })) << "no pass came";
        EXPECT_EQ(grab(), shown);
        QCoreApplication::processEvents();
        EXPECT_TRUE(app->mainForm->statusBar()->currentMessage().isEmpty());
        const auto* note = app->mainForm->findChild<QLabel*>("viewNote");
        EXPECT_TRUE(note == nullptr || note->isHidden());
        auto* cover = app->currentView->findChild<QLabel*>("stalledCover");
        ASSERT_NE(cover, nullptr);
        EXPECT_FALSE(cover->isVisible());
        EXPECT_EQ(boxTexts(script, "View error").size(), 1);
    }

    // The status bar's sentence of a view that cannot draw, which starts
    // with `start`: drawn within its own room left of the indicators, whole
    // or cut at its end, and whole in its tooltip.
    void expectViewNote(const QString& start)
    {
        const auto* note = app->mainForm->findChild<QLabel*>("viewNote");
        ASSERT_NE(note, nullptr);
        EXPECT_TRUE(note->isVisible());
        const QString whole = note->toolTip();
        EXPECT_TRUE(whole.startsWith(start)) << qPrintable(whole);
        EXPECT_TRUE(whole.endsWith("it tries again every second.")) << qPrintable(whole);
        const QString shown = note->text();
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(shown == whole || (shown.endsWith(QChar(0x2026)) && whole.startsWith(shown.chopped(1))))
            << qPrintable(shown);
        EXPECT_LE(note->fontMetrics().horizontalAdvance(shown), note->contentsRect().width()) << qPrintable(shown);
        EXPECT_TRUE(app->mainForm->statusBar()->currentMessage().isEmpty());
        for (const char* indicator : {"alpha", "Zcorr", "tex", "memory"}) {
            const auto* label = app->mainForm->statusBar()->findChild<QLabel*>(indicator);
            ASSERT_NE(label, nullptr) << indicator;
            EXPECT_LE(note->geometry().right(), label->geometry().left()) << indicator;
        }
    }

    GelkApplication* app = nullptr;
    MainForm* form = nullptr;
    QTemporaryDir dir;
};

} // namespace

TEST_F(ImageOperationsTest, WithoutAStackNothingHappens)
{
    Prompter::Script script;
    for (QAction* a : {form->flipXAction, form->flipYAction, form->flipZAction, form->invertAction,
                       form->filterMeanAction, form->filterMedianAction, form->filterMinAction, form->filterMaxAction,
                       form->backgroundAction, form->filterCustomAction})
        a->trigger();
    form->fileSaveCore();
    form->fileSaveZ();
    form->fileSaveAll();
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    EXPECT_FALSE(app->filterThread->isRunning());
    EXPECT_FALSE(app->exportThread->isRunning());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(ImageOperationsTest, MedianFilterOnARealStack)
{
    const QString sample = QString(GELK_SAMPLES_DIR) + "/tiff/mri-stack_ij_8bit.tif";
    if (!QFileInfo::exists(sample))
        GTEST_SKIP() << "sample files are not here";
    load(sample);
    VoxelArray* array = app->currentArray();
    ASSERT_NE(array, nullptr);
    ImageFile* held = array->files[0].get();
    ASSERT_NE(held->stack(), nullptr);
    const StackAttributes& a = held->attributes();
    ImageFile expected(a.x, a.y, a.z, a.channels, a.bitDepth);
    const size_t bytes = size_t(held->sampleCount()) * size_t(a.bytesPerSample());
    std::memcpy(expected.stack(), held->stack(), bytes);
    expected.medianfilter(3, a.channels - 1, false);
    const QImage before = grab();

    QStringList labels;
    QString caption;
    answerModal([&](QDialog* d) { caption = d->windowTitle(); labels = labelTexts(d); }, true);
    form->filterMedianAction->trigger();
    EXPECT_EQ(caption, QString("Event"));
    EXPECT_EQ(labels.size(), 3);
    for (const char* l : {"&Filter size", "&Channel", "&3D"})
        EXPECT_TRUE(labels.contains(l)) << l << " in " << qPrintable(labels.join(","));
    EXPECT_EQ(form->statusBar()->currentMessage(), QString("Median filtering..."));
    EXPECT_EQ(app->filterThread->operation(), MedianFilter);
    EXPECT_EQ(app->filterThread->kernel(), 3);
    EXPECT_EQ(app->filterThread->channel(), a.channels - 1);
    waitFor(app->filterThread);
    EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
    ASSERT_NE(held->stack(), nullptr);
    EXPECT_EQ(std::memcmp(held->stack(), expected.stack(), bytes), 0);

    // The view draws the filtered stack: a frame comes, and it is another one.
    const QImage after = grab();
    ASSERT_FALSE(after.isNull());
    EXPECT_FALSE(before.isNull());
    EXPECT_NE(after, before);

    // Cancel starts nothing.
    answerModal([](QDialog*) {}, false);
    form->filterMeanAction->trigger();
    EXPECT_FALSE(app->filterThread->isRunning());
    EXPECT_EQ(app->filterThread->operation(), MedianFilter);
}

TEST_F(ImageOperationsTest, FlipThroughTheMenuAndUnknownOperations)
{
    const QString path = writeMTiff(dir, "small.tif", 12, 8, 3, 9);
    load(path);
    ImageFile* held = app->currentArray()->files[0].get();
    ASSERT_NE(held->stack(), nullptr);
    const int corner = held->voxelValue(0, 2, 1, 0);
    const int opposite = held->voxelValue(11, 2, 1, 0);
    Prompter::Script script;
    form->flipXAction->trigger();
    waitFor(app->filterThread);
    EXPECT_TRUE(script.asked().isEmpty());
    EXPECT_TRUE(app->currentArray()->flipped('X'));
    EXPECT_EQ(held->voxelValue(0, 2, 1, 0), opposite);
    EXPECT_EQ(held->voxelValue(11, 2, 1, 0), corner);

    // An operation the thread does not know changes nothing, and the
    // application still hears that it ended (the status bar is cleared).
    form->statusBar()->showMessage("working");
    app->filterThread->setOperation(FilterOperation(9));
    app->filterThread->start();
    waitFor(app->filterThread);
    EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
    EXPECT_EQ(held->voxelValue(0, 2, 1, 0), opposite);
}

TEST_F(ImageOperationsTest, ATimePointThatCannotBeReadAgainIsReported)
{
    // Two time points that drop their samples after the upload; the file of
    // the second one is gone when a filter needs its samples back.
    const QString second = loadTwoTimePointsWithoutSamples();
    VoxelArray* array = app->currentArray();
    ASSERT_EQ(array->files[1]->stack(), nullptr);
    ASSERT_TRUE(QFile::remove(second));

    Prompter::Script script;
    form->statusBar()->showMessage("Median filtering...");
    app->filterThread->setOperation(MedianFilter);
    app->filterThread->setKernel(3, 3);
    app->filterThread->setChannel(0);
    app->filterThread->setThreeD(false);
    ASSERT_TRUE(app->filterThread->start());
    waitFor(app->filterThread);
    ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_EQ(script.asked()[0].caption, QString("Image operation error"));
    EXPECT_TRUE(script.asked()[0].text.contains("time point 01")) << qPrintable(script.asked()[0].text);
    EXPECT_FALSE(script.asked()[0].text.contains("time point 00")) << qPrintable(script.asked()[0].text);
    EXPECT_EQ(form->statusBar()->currentMessage(), QString("The median filter did not reach every time point"));
    EXPECT_FALSE(app->filterThread->isRunning());

    // The re-upload of that time point fails the same way.
    makeSharedCurrent();
    EXPECT_FALSE(array->reencode(1));
    EXPECT_TRUE(array->reencode(0));
}


TEST_F(ImageOperationsTest, ClosingWaitsForTheWorkersThatReadTheStacks)
{
    // A statistics run over a large stack and an export of it are under way
    // when everything is closed: both have ended before a stack is deleted.
    auto big = std::make_unique<VoxelArray>(512, 512, 64, false);
    big->attributes->channels = 1;
    big->attributes->bitDepth = 8;
    big->setNumberOfTimePoints(1);
    auto file = std::make_unique<ImageFile>(512, 512, 64, 1, 8);
    std::memset(file->stack(), 7, size_t(512) * 512 * 64);
    big->files.push_back(std::move(file));
    VoxelArray* array = big.get();
    app->appendArray(std::move(big));
    app->setCurrentIndex(app->arrayCount() - 1);
    app->exportThread->setFileName(dir.filePath("big.tif"));
    app->exportThread->setMode(1);
    app->exportThread->start();
    app->statisticsThread->setArray(array);
    app->statisticsThread->start();
    app->closeAll();
    EXPECT_FALSE(app->statisticsThread->isRunning());
    EXPECT_FALSE(app->exportThread->isRunning());
    EXPECT_EQ(app->arrayCount(), 0);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("big.tif")));
}

namespace {

// An image operation that runs until the test lets it end, standing in for
// the application's filter thread.
class HeldFilter : public FilterThread
{
public:
    QSemaphore release;

protected:
    void handle() override { release.acquire(); }
};

} // namespace

TEST_F(ImageOperationsTest, RequestsWaitForTheRunningWorker)
{
    addStack(3);
    // An image operation is running ...
    HeldFilter held;
    held.setOperation(MedianFilter);
    FilterThread* filter = app->filterThread;
    app->filterThread = &held;
    held.WorkerThread::start();
    ASSERT_TRUE(held.isRunning());
    Prompter::Script script;
    form->flipX();
    form->fileSaveCore();
    const bool stillRunning = held.isRunning();
    const FilterOperation during = held.operation();
    held.release.release();
    held.wait();
    app->filterThread = filter;
    // ... so both requests were refused while it ran.
    EXPECT_TRUE(stillRunning);
    ASSERT_EQ(script.asked().size(), 2) << qPrintable(script.captions().join(","));
    EXPECT_EQ(script.asked()[0].caption, QString("Busy"));
    EXPECT_EQ(script.asked()[1].caption, QString("Busy"));
    EXPECT_EQ(during, MedianFilter); // unchanged under the run
    EXPECT_FALSE(app->exportThread->isRunning());
}

TEST_F(ImageOperationsTest, ExportNamesQuestionsAndFailures)
{
    addStack(1);
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(dir.filePath("cells") + "\nBiorad (*.pic)"));
        form->fileSaveCore();
        waitFor(app->exportThread);
        EXPECT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, QString("Export stack"));
        EXPECT_EQ(script.asked()[0].filter, QString("Biorad (*.pic);; MTiff (*.tif *.tiff)"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"cells.pic"}));
    EXPECT_EQ(app->stackPath, dir.path());
    const QDateTime written = QFileInfo(dir.filePath("cells.pic")).lastModified();
    {
        Prompter::Script script; // No to overwriting: nothing starts
        script.queue(Prompter::Answer::file(dir.filePath("cells.pic") + "\nBiorad (*.pic)"));
        script.queue(Prompter::Answer::choose(QMessageBox::No));
        form->fileSaveAll();
        EXPECT_FALSE(app->exportThread->isRunning());
        ASSERT_EQ(script.asked().size(), 2);
        EXPECT_EQ(script.asked()[1].caption, QString("Overwrite File"));
        EXPECT_EQ(script.asked()[1].text, "Overwrite " + dir.filePath("cells.pic") + "?");
    }
    EXPECT_EQ(QFileInfo(dir.filePath("cells.pic")).lastModified(), written);

    // Three time points: one question covers the numbered files.
    addStack(3);
    {
        QFile f(dir.filePath("run001.tif"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(dir.filePath("run") + "\n MTiff (*.tif *.tiff)"));
        script.queue(Prompter::Answer::choose(QMessageBox::Yes));
        form->fileSaveCore();
        waitFor(app->exportThread);
        ASSERT_EQ(script.asked().size(), 2) << qPrintable(script.captions().join(","));
        EXPECT_EQ(script.asked()[1].caption, QString("Overwrite File"));
        EXPECT_TRUE(script.asked()[1].text.contains(dir.filePath("run001.tif")));
    }
    EXPECT_EQ(QDir(dir.path()).entryList({"run*"}, QDir::Files),
              QStringList({"run000.tif", "run001.tif", "run002.tif"}));
    ImageFile back(QStringList{dir.filePath("run002.tif")});
    ASSERT_TRUE(back.readAll());
    EXPECT_EQ(back.voxelValue(3, 3, 3, 0), 12);

    // A folder that cannot be written (here a file): a warning names each file.
    const QString plain = dir.filePath("plain");
    {
        QFile f(plain);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    Prompter::Script script;
    script.queue(Prompter::Answer::file(plain + "/x.pic\nBiorad (*.pic)"));
    form->fileSaveCore();
    waitFor(app->exportThread);
    QStringList errors;
    for (const Prompter::Request& r : script.asked())
        if (r.caption == "Export error")
            errors << r.text;
    ASSERT_EQ(errors.size(), 3) << qPrintable(script.captions().join(","));
    EXPECT_TRUE(errors[0].contains(plain + "/x000.pic")) << qPrintable(errors.join("|"));

    // Two channels as Bio-Rad: a file per channel, and the question names
    // those that exist. No leaves them as they were.
    {
        auto a = std::make_unique<VoxelArray>(8, 6, 4, false);
        a->attributes->channels = 2;
        a->attributes->bitDepth = 8;
        a->setNumberOfTimePoints(1);
        a->files.push_back(std::make_unique<ImageFile>(8, 6, 4, 2, 8));
        std::memset(a->files[0]->stack(), 10, 8 * 6 * 4 * 2);
        app->appendArray(std::move(a));
        app->setCurrentIndex(app->arrayCount() - 1);
    }
    ASSERT_TRUE(tifftools::writeBytes(dir.filePath("q_c00.pic"), "old 0"));
    ASSERT_TRUE(tifftools::writeBytes(dir.filePath("q_c01.pic"), "old 1"));
    {
        Prompter::Script asked;
        asked.queue(Prompter::Answer::file(dir.filePath("q") + "\nBiorad (*.pic)"));
        asked.queue(Prompter::Answer::choose(QMessageBox::No));
        form->fileSaveCore();
        waitFor(app->exportThread);
        ASSERT_EQ(asked.asked().size(), 2) << qPrintable(asked.captions().join(","));
        EXPECT_EQ(asked.asked()[1].caption, QString("Overwrite File"));
        EXPECT_EQ(asked.asked()[1].text,
                  "Overwrite " + dir.filePath("q_c00.pic") + ", " + dir.filePath("q_c01.pic") + "?");
    }
    EXPECT_EQ(tifftools::readBytes(dir.filePath("q_c00.pic")), QByteArray("old 0"));
    EXPECT_EQ(tifftools::readBytes(dir.filePath("q_c01.pic")), QByteArray("old 1"));
    {
        Prompter::Script asked; // Yes replaces both
        asked.queue(Prompter::Answer::file(dir.filePath("q.pic") + "\nBiorad (*.pic)"));
        asked.queue(Prompter::Answer::choose(QMessageBox::Yes));
        form->fileSaveCore();
        waitFor(app->exportThread);
        ASSERT_EQ(asked.asked().size(), 2) << qPrintable(asked.captions().join(","));
    }
    ImageFile channel1(QStringList{dir.filePath("q_c01.pic")});
    ASSERT_TRUE(channel1.readAll());
    EXPECT_EQ(channel1.voxelValue(3, 3, 3, 0), 10);
}

namespace {

std::vector<unsigned char> samplesOf(ImageFile* file)
{
    const size_t bytes = size_t(file->sampleCount()) * size_t(file->attributes().bytesPerSample());
    return std::vector<unsigned char>(file->stack(), file->stack() + bytes);
}

} // namespace

// A filter that cannot get its memory says so, leaves the samples and the
// picture as they were, and the next filter works. The allocation fails in
// the filter thread as it does when the address space runs out: every
// allocation the size of the stack or more is refused.
TEST_F(ImageOperationsTest, FilterWithoutMemorySaysSoAndChangesNothing)
{
    const QString path = dir.filePath("wide.tif");
    ASSERT_TRUE(testsupport::writeStack({path}, MTIFF, 64, 48, 6, 1, 16, 3));
    load(path);
    VoxelArray* array = app->currentArray();
    ImageFile* held = array->files[0].get();
    ASSERT_NE(held->stack(), nullptr);
    const std::vector<unsigned char> before = samplesOf(held);
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());

    struct Case { FilterOperation operation; const char* sentence; const char* name; const char* status; };
    const Case cases[] = {
        {MedianFilter, "Could not allocate memory for medianfilter", "the median filter",
         "The median filter did not reach every time point"},
        {MeanFilter, "Could not allocate memory for meanfilter", "the mean filter",
         "The mean filter did not reach every time point"},
        {BackgroundSubtract, "Could not allocate memory for backgroundSubtract", "the background subtraction",
         "The background subtraction did not reach every time point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sentence);
        Prompter::Script script;
        app->filterThread->setOperation(c.operation);
        app->filterThread->setKernel(3, 3);
        app->filterThread->setChannel(0);
        app->filterThread->setThreeD(false);
        {
            quietView();
            testsupport::LargeAllocationsFail noRoom(before.size());
            ASSERT_TRUE(app->filterThread->start());
            app->filterThread->wait(); // the view draws again only once the refusals end
            EXPECT_GT(noRoom.refused(), 0);
        }
        waitFor(app->filterThread);
        const QStringList boxes = boxTexts(script, "Image operation error");
        ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(boxes[0], QString(c.sentence) + ": " + c.name + " was not applied to time point 00, which stays "
                                                  "as it was.");
        EXPECT_EQ(form->statusBar()->currentMessage(), QString(c.status));
        EXPECT_EQ(samplesOf(held), before);
        EXPECT_EQ(grab(), shown);
    }

    // The next filter, with memory, works and is drawn.
    Prompter::Script script;
    app->filterThread->setOperation(MedianFilter);
    ASSERT_TRUE(app->filterThread->start());
    waitFor(app->filterThread);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    ImageFile expected(64, 48, 6, 1, 16);
    std::memcpy(expected.stack(), before.data(), before.size());
    expected.medianfilter(3, 0, false);
    EXPECT_EQ(std::memcmp(held->stack(), expected.stack(), before.size()), 0);
    const QImage filtered = grab();
    ASSERT_FALSE(filtered.isNull());
    EXPECT_NE(filtered, shown);
}

// A filter whose result cannot be uploaded is undone on the time points it
// missed: the box names the operation, the samples and the picture are as
// before, and the next filter, with memory, starts from them. Background
// subtraction replaces the samples twice (the median, then the result); what
// comes back is what was there before either.
TEST_F(ImageOperationsTest, FilterWhoseResultCannotBeUploadedIsUndone)
{
    const QString path = writeMTiff(dir, "narrow.tif", 32, 24, 5, 4);
    load(path);
    ImageFile* held = app->currentArray()->files[0].get();
    const std::vector<unsigned char> before = samplesOf(held);
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());

    struct Case { FilterOperation operation; const char* name; const char* status; };
    const Case cases[] = {
        {MaxFilter, "maximum filter", "The maximum filter did not reach every time point"},
        {BackgroundSubtract, "background subtraction", "The background subtraction did not reach every time point"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prompter::Script script;
        filterWithoutUploadMemory(c.operation, 5);
        const QStringList boxes = boxTexts(script, "Image operation error");
        ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(boxes[0], QString("The result of the %1 for time point 00 could not be uploaded (Could not allocate "
                                    "memory for slice), so it was undone there: the stack and the view show it as "
                                    "before.").arg(c.name));
        EXPECT_EQ(form->statusBar()->currentMessage(), QString(c.status));
        ASSERT_NE(held->stack(), nullptr);
        EXPECT_EQ(samplesOf(held), before);
        EXPECT_EQ(grab(), shown);
    }

    Prompter::Script script;
    app->filterThread->setOperation(MinFilter);
    app->filterThread->setKernel(3, 3);
    ASSERT_TRUE(app->filterThread->start());
    waitFor(app->filterThread);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    ImageFile expected(32, 24, 5, 1, 8);
    ASSERT_EQ(before.size(), size_t(32 * 24 * 5));
    std::memcpy(expected.stack(), before.data(), before.size());
    expected.minfilter(3, 0, false);
    EXPECT_EQ(std::memcmp(held->stack(), expected.stack(), before.size()), 0);
    EXPECT_NE(grab(), shown);
}

// Time points that drop their samples after the upload read them again for
// the filter; those whose result cannot be uploaded are named together and
// drop the result, so that what is read next is what the view shows.
TEST_F(ImageOperationsTest, UndoneFilterOfTimePointsWithoutSamplesNamesThemAll)
{
    loadTwoTimePointsWithoutSamples();
    VoxelArray* array = app->currentArray();
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());

    Prompter::Script script;
    filterWithoutUploadMemory(MeanFilter, 3);
    const QStringList boxes = boxTexts(script, "Image operation error");
    ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_EQ(boxes[0], QString("The result of the mean filter for time points 00 and 01 could not be uploaded (Could "
                                "not allocate memory for slice), so it was undone there: the stack and the view show "
                                "them as before."));
    for (const auto& file : array->files)
        EXPECT_EQ(file->stack(), nullptr);
    EXPECT_EQ(grab(), shown);
}

// A flip or inversion whose upload fails is undone: the box names the
// operation, the samples, the mirror flags and the picture are as before,
// and the next one, with memory, works.
TEST_F(ImageOperationsTest, FlipOrInversionThatCannotBeUploadedIsUndone)
{
    const QString path = writeMTiff(dir, "undo.tif", 32, 24, 5, 6);
    load(path);
    VoxelArray* array = app->currentArray();
    ImageFile* held = array->files[0].get();
    const std::vector<unsigned char> before = samplesOf(held);
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());

    struct Case { QAction* action; const char* name; };
    const Case cases[] = {{form->flipXAction, "The flip along X"}, {form->invertAction, "The inversion of the intensities"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Prompter::Script script;
        setEncodeBufferLimit(16);
        c.action->trigger();
        waitFor(app->filterThread);
        setEncodeBufferLimit(0);
        const QStringList boxes = boxTexts(script, "Image operation error");
        ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(boxes[0], QString(c.name) + " could not be completed (Could not allocate memory for slice), so it "
                                              "was undone: the stack and the view are as before.");
        EXPECT_EQ(form->statusBar()->currentMessage(), QString(c.name) + " was undone");
        EXPECT_EQ(samplesOf(held), before);
        EXPECT_FALSE(array->flipped('X'));
        EXPECT_FALSE(array->inverted());
        EXPECT_EQ(grab(), shown);
    }

    Prompter::Script script;
    form->flipXAction->trigger();
    waitFor(app->filterThread);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    EXPECT_TRUE(array->flipped('X'));
    EXPECT_NE(samplesOf(held), before);
    EXPECT_NE(grab(), shown);
}

// When a later time point fails, the time points already changed are
// uploaded again as they were: the view shows the first time point as before.
TEST_F(ImageOperationsTest, UndoneFlipUploadsTheTimePointsAlreadyChangedAgain)
{
    const QString second = loadTwoTimePointsWithoutSamples();
    VoxelArray* array = app->currentArray();
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());
    ASSERT_TRUE(QFile::remove(second));

    Prompter::Script script;
    form->flipXAction->trigger();
    waitFor(app->filterThread);
    const QStringList boxes = boxTexts(script, "Image operation error");
    ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_TRUE(boxes[0].startsWith("The flip along X could not be completed")) << qPrintable(boxes[0]);
    EXPECT_TRUE(boxes[0].endsWith("so it was undone: the stack and the view are as before.")) << qPrintable(boxes[0]);
    EXPECT_FALSE(array->flipped('X'));
    EXPECT_EQ(grab(), shown);
}

// While an operation uploads the textures, nothing starts a pass of the
// view (a paint, a dialog's change): the driver would work for both at
// once. The pass asked for meanwhile comes once the operation has ended.
TEST_F(ImageOperationsTest, AnOperationHoldsTheViewsPassesOff)
{
    const QString path = writeMTiff(dir, "hold.tif", 64, 48, 6, 2);
    load(path);
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());
    GLThread* pass = app->currentView->renderThread;
    quietView();
    const long long passes = pass->passCount();
    app->filterThread->setOperation(Invert);
    ASSERT_TRUE(app->filterThread->start());
    app->currentView->startRendering();
    app->filterThread->wait();
    pass->waitForPass();
    EXPECT_EQ(pass->passCount(), passes);
    waitFor(app->filterThread);
    const QImage inverted = grab();
    EXPECT_GT(pass->passCount(), passes);
    ASSERT_FALSE(inverted.isNull());
    EXPECT_NE(inverted, shown);
}

// A render thread that cannot be made (no address space for its stack) is
// not lost: the view says so in the status bar and once in a box, tries
// again, and draws once a thread can be made, by itself; the status bar
// message goes then.
TEST_F(ImageOperationsTest, AViewWhoseThreadCannotStartDrawsLater)
{
    const QString path = writeMTiff(dir, "later.tif", 32, 24, 5, 3);
    load(path);
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());
    GLThread* pass = app->currentView->renderThread;
    quietView();
    const long long passes = pass->passCount();
    // The thread's own failure: the room for the frame is not asked first.
    struct NoFrameRoom
    {
        GelkWidget* view;
        quint64 bytes = view->frameRoom();
        NoFrameRoom(GelkWidget* v) : view(v) { view->setFrameRoom(0); }
        ~NoFrameRoom() { view->setFrameRoom(bytes); }
    } noFrameRoom(app->currentView);
    Prompter::Script script;
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A stack the C library keeps from an ended thread would be reused:
        // one of another size must be mapped anew.
        pass->setStackSize(64u << 20);
        testsupport::NoRoomForThreads full;
        ASSERT_TRUE(full.set());
        app->currentView->startRendering();
    }
    pass->setStackSize(0);
    pass->waitForPass();
    EXPECT_EQ(pass->passCount(), passes);
    QCoreApplication::processEvents(); // what the view told, after the call
    const QStringList boxes = boxTexts(script, "View error");
    ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_TRUE(boxes[0].startsWith("The view cannot draw: no thread could be made for it")) << qPrintable(boxes[0]);
    expectViewNote("The view cannot draw: no thread could be made for it");
    // What was drawn over the view is not left standing on it.
    auto* cover = app->currentView->findChild<QLabel*>("stalledCover");
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->geometry(), app->currentView->rect());

    // The next try, a second later, finds room.
    expectDrawsAgainByItself(pass, passes, shown, script);
}

// A frame that leaves the stack out (the side it turned to needs slices
// that find no memory) says why in the status bar instead of leaving the
// view dark without a word; the first frame that draws the stack again
// takes the sentence off.
TEST_F(ImageOperationsTest, AFrameThatLeavesTheStackOutSaysWhyInTheStatusBar)
{
    const qint64 deferBytes = VoxelArray::deferBytes();
    VoxelArray::setDeferBytes(0); // the columns are made when first drawn
    load(writeMTiff(dir, "side.tif", 64, 64, 16, 6));
    VoxelArray::setDeferBytes(deferBytes);
    ASSERT_FALSE(app->currentArray()->sliceSetMade(0, 1));
    quietView();
    Prompter::Script script;
    app->currentView->changeVoxelRotation(0, 120, 0);
    setEncodeBufferLimit(16);
    grab();
    setEncodeBufferLimit(0);
    ASSERT_FALSE(app->currentArray()->sliceSetMade(0, 1));
    const auto* note = app->mainForm->findChild<QLabel*>("viewNote");
    EXPECT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        note = app->mainForm->findChild<QLabel*>("viewNote");
        return note != nullptr && note->isVisible();
    })) << "the status bar does not say why the stack is not drawn";
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->toolTip().contains("The columns of ")) << qPrintable(note->toolTip());
    // With the memory back, the next frame draws the columns.
    const QImage drawn = grab();
    EXPECT_TRUE(app->currentArray()->sliceSetMade(0, 1));
    EXPECT_GT(testsupport::drawnWidth(drawn), 0) << "the frame shows the stack";
    EXPECT_TRUE(testsupport::waitUntil([&] {
        QCoreApplication::processEvents();
        return note->isHidden();
    })) << "the sentence stays after the stack is drawn: " << qPrintable(note->toolTip());
}

// Under an address-space limit that leaves less than a frame needs, the
// view draws no frame (the driver would end the program inside it): it
// says so with the figures, in the status bar and once in a box, covers
// itself, and draws by itself once the room is there again.
TEST_F(ImageOperationsTest, AViewWithoutRoomForAFrameDrawsLater)
{
    const QString path = writeMTiff(dir, "room.tif", 32, 24, 5, 4);
    load(path);
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());
    GLThread* pass = app->currentView->renderThread;
    quietView();
    const long long passes = pass->passCount();
    Prompter::Script script;
    {
        // Room for a thread, not for the frame.
        testsupport::NoRoomForThreads tight(64u << 20);
        ASSERT_TRUE(tight.set());
        app->currentView->startRendering();
        pass->waitForPass();
        EXPECT_EQ(pass->passCount(), passes);
    }
    QCoreApplication::processEvents(); // what the view told, after the call
    const QStringList boxes = boxTexts(script, "View error");
    ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
    const QRegularExpression said(
        "^The view cannot draw: a frame needs about (\\d+) MB of address space, and the limit \\(ulimit -v\\) leaves "
        "(\\d+) MB\\. It tries again every second and draws again by itself once there is room");
    const QRegularExpressionMatch figures = said.match(boxes[0]);
    ASSERT_TRUE(figures.hasMatch()) << qPrintable(boxes[0]);
    EXPECT_GE(figures.captured(1).toInt(), 100);
    EXPECT_LE(figures.captured(2).toInt(), 64);
    expectViewNote("The view cannot draw: a frame needs about");
    auto* cover = app->currentView->findChild<QLabel*>("stalledCover");
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(cover->isVisible());
    EXPECT_EQ(cover->text(), boxes[0]);

    expectDrawsAgainByItself(pass, passes, shown, script);
}

// A view that finds no room for a frame while a menu is open (the menu over
// it asks for one) or while a dialog runs its own loop raises no box then:
// the menu stays open with its keys, the dialog stays the one the user
// answers. The status bar and the cover say it at once; the box comes with
// the first try after they have closed, and the view draws once there is
// room again.
TEST_F(ImageOperationsTest, AViewWithoutRoomWaitsForAnOpenMenuOrDialogBeforeItsBox)
{
    const QString path = writeMTiff(dir, "menu.tif", 32, 24, 5, 5);
    load(path);
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());
    GLThread* pass = app->currentView->renderThread;
    struct Case
    {
        const char* name;
        std::function<QWidget*()> open; // the menu or dialog, open
    } cases[] = {
        {"the Edit menu",
         [this]() -> QWidget* {
             form->menuBar()->setActiveAction(form->editMenu->menuAction());
             return form->editMenu;
         }},
        {"a dialog",
         [this]() -> QWidget* {
             auto* dialog = new QDialog(form);
             dialog->setAttribute(Qt::WA_DeleteOnClose);
             dialog->setModal(true);
             dialog->show();
             return dialog;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        quietView();
        const long long passes = pass->passCount();
        QWidget* open = c.open();
        ASSERT_TRUE(testsupport::waitUntil([&] {
            return QApplication::activePopupWidget() == open || QApplication::activeModalWidget() == open;
        }));
        Prompter::Script script;
        {
            testsupport::NoRoomForThreads tight(64u << 20);
            ASSERT_TRUE(tight.set());
            app->currentView->startRendering();
            pass->waitForPass();
            QCoreApplication::processEvents(); // what the view told, after the call
            EXPECT_EQ(pass->passCount(), passes);
            EXPECT_TRUE(boxTexts(script, "View error").isEmpty()) << qPrintable(script.captions().join(","));
            EXPECT_TRUE(open->isVisible());
            EXPECT_TRUE(QApplication::activePopupWidget() == open || QApplication::activeModalWidget() == open);
            expectViewNote("The view cannot draw: a frame needs about");
            auto* cover = app->currentView->findChild<QLabel*>("stalledCover");
            ASSERT_NE(cover, nullptr);
            EXPECT_TRUE(cover->isVisible());

            // Closed: the next try tells it.
            open->close();
            EXPECT_TRUE(testsupport::waitUntil([&] { return !boxTexts(script, "View error").isEmpty(); }));
            const QStringList boxes = boxTexts(script, "View error");
            ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
            EXPECT_TRUE(boxes[0].startsWith("The view cannot draw: a frame needs about")) << qPrintable(boxes[0]);
        }
        expectDrawsAgainByItself(pass, passes, shown, script);
    }
}

// A filter thread that cannot be made says so, naming the operation; the
// stack stays, the view draws, and the next operation works.
TEST_F(ImageOperationsTest, AnOperationWhoseThreadCannotStartSaysSo)
{
    const QString path = writeMTiff(dir, "nothread.tif", 32, 24, 5, 8);
    load(path);
    ImageFile* held = app->currentArray()->files[0].get();
    const std::vector<unsigned char> before = samplesOf(held);
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());
    app->filterThread->finish(); // the next request makes a new thread
    quietView();
    Prompter::Script script;
    {
        app->filterThread->setStackSize(64u << 20); // not one the C library keeps
        testsupport::NoRoomForThreads full;
        ASSERT_TRUE(full.set());
        form->flipXAction->trigger();
    }
    app->filterThread->setStackSize(0);
    const bool stuck = app->filterThread->isRunning();
    if (stuck)
        app->filterThread->terminate();
    EXPECT_FALSE(stuck);
    const QStringList boxes = boxTexts(script, "Image operation error");
    ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_EQ(boxes[0], QString("The flip along X could not be started: no thread could be made for it (the address "
                                "space or the thread limit is exhausted). The stack is unchanged."));
    EXPECT_EQ(samplesOf(held), before);
    EXPECT_EQ(grab(), shown);

    script.clear();
    form->flipXAction->trigger();
    waitFor(app->filterThread);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    EXPECT_NE(samplesOf(held), before);
    EXPECT_NE(grab(), shown);
}

// When the channels come from files of their own, a failure names the
// channel and its file, not a time point that is really a file; the channel
// is counted as the filter's dialog counts it (from 0).
TEST_F(ImageOperationsTest, FailuresOfChannelFilesNameTheFile)
{
    const QString green = writeMTiff(dir, "green.tif", 64, 48, 4, 1);
    const QString red = writeMTiff(dir, "red.tif", 64, 48, 4, 2);
    auto loadChannels = [&](bool conserve) {
        FileThread* loader = app->fileThread;
        loader->reset();
        loader->setFiles({QStringList{green, red}});
        loader->setTimePoints(1);
        loader->setChannels(2);
        loader->setLoadOptions(0, 3, 1, 1, LoadRequest::Texture2D, false, 0, conserve);
        ASSERT_TRUE(loader->start());
        waitFor(loader);
        VoxelArray* array = app->currentArray();
        ASSERT_NE(array, nullptr);
        ASSERT_EQ(array->numberOfChannels(), 2);
        ASSERT_EQ(array->files.size(), 1u);
    };
    loadChannels(false);

    auto filter = [&](int channel) { median3x3(channel); };
    {
        Prompter::Script script;
        {
            quietView();
            testsupport::LargeAllocationsFail noRoom(64 * 48 * 4);
            filter(1);
        }
        waitFor(app->filterThread);
        const QStringList boxes = boxTexts(script, "Image operation error");
        ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(boxes[0], QString("Could not allocate memory for medianfilter: the median filter was not applied to "
                                    "channel 1 (red.tif) of time point 00, which stays as it was."));
    }
    // Samples dropped after the upload; the red channel's file is gone when
    // the filter, given Channel 1 in its dialog, wants them back.
    loadChannels(true);
    ASSERT_TRUE(QFile::remove(red));
    Prompter::Script script;
    answerModal(
        [](QDialog* d) {
            for (QLabel* l : d->findChildren<QLabel*>())
                if (l->text() == "&Channel")
                    if (auto* spin = qobject_cast<QSpinBox*>(l->buddy()))
                        spin->setValue(1);
        },
        true);
    form->filterMedianAction->trigger();
    EXPECT_EQ(app->filterThread->channel(), 1);
    waitFor(app->filterThread);
    const QStringList boxes = boxTexts(script, "Image operation error");
    ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
    EXPECT_EQ(boxes[0], QString("The samples of channel 1 (red.tif) of time point 00 could not be read again "
                                "(red.tif: Unable to open file): the median filter was not applied to it."));
}

// Statistics and exports that cannot get their memory say so in a box; the
// program goes on and the next run works.
TEST_F(ImageOperationsTest, StatisticsAndExportWithoutMemorySaySo)
{
    addStack(1, 64, 48, 32);
    VoxelArray* array = app->currentArray();
    array->setNumberOfChannels(1);
    const int whole[6] = {0, 63, 0, 47, 0, 31};
    std::copy(whole, whole + 6, array->cropBox);
    array->attributes->bitDepth = 16; // a histogram of 65536 bins
    {
        Prompter::Script script;
        {
            quietView();
            testsupport::LargeAllocationsFail noRoom(65536);
            app->statisticsThread->setArray(array);
            app->statisticsThread->start();
            app->statisticsThread->wait();
        }
        waitFor(app->statisticsThread);
        const QStringList boxes = boxTexts(script, "Statistics error");
        ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_TRUE(boxes[0].startsWith("Could not allocate memory for the statistics of")) << qPrintable(boxes[0]);
        ASSERT_EQ(app->statisticsThread->counts.size(), 1u);
        EXPECT_EQ(app->statisticsThread->counts[0], 0u);
    }
    array->attributes->bitDepth = 8;
    {
        Prompter::Script script;
        app->statisticsThread->setArray(array);
        app->statisticsThread->start();
        waitFor(app->statisticsThread);
        EXPECT_TRUE(boxTexts(script, "Statistics error").isEmpty());
        EXPECT_EQ(app->statisticsThread->counts[0], quint64(64 * 48 * 32));
    }

    // A depth-corrected export works on a copy of the samples, which cannot be made.
    const std::vector<unsigned char> before = samplesOf(array->files[0].get());
    app->exportThread->setMode(1);
    app->exportThread->setFileName(dir.filePath("corrected.tif"));
    {
        Prompter::Script script;
        {
            quietView();
            testsupport::LargeAllocationsFail noRoom(before.size());
            ASSERT_TRUE(app->exportThread->start());
            app->exportThread->wait();
        }
        waitFor(app->exportThread);
        const QStringList boxes = boxTexts(script, "Export error");
        ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_TRUE(boxes[0].contains("Could not allocate memory")) << qPrintable(boxes[0]);
    }
    EXPECT_EQ(samplesOf(array->files[0].get()), before);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("corrected.tif")));
    Prompter::Script script;
    ASSERT_TRUE(app->exportThread->start());
    waitFor(app->exportThread);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    ImageFile back(QStringList{dir.filePath("corrected.tif")});
    ASSERT_TRUE(back.readAll());
    EXPECT_EQ(back.voxelValue(3, 3, 3, 0), 10);
}

// Channels kept one file each (file t * channels + c, as the command line's
// slice ranges build them): a filter of one channel changes that channel's
// files only, and a failure names them.
TEST_F(ImageOperationsTest, FilterOfOneChannelFileAmongOthers)
{
    constexpr int X = 64, Y = 48, Z = 4, channels = 2, times = 2;
    auto owned = std::make_unique<VoxelArray>(false);
    VoxelArray* array = owned.get();
    array->setNumberOfChannels(channels);
    array->setNumberOfTimePoints(times);
    std::vector<std::vector<unsigned char>> before;
    for (int k = 0; k < channels * times; ++k) {
        const QString path = dir.filePath(QStringLiteral("c%1t%2.raw").arg(k % channels + 1).arg(k / channels + 1));
        QByteArray bytes;
        for (int i = 0; i < X * Y * Z; ++i)
            bytes.append(char((i * 37 + k * 11) % 200));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        auto file = std::make_unique<ImageFile>(QStringList{path}, 0, X, Y, Z, 1, 8);
        ASSERT_TRUE(file->read(0, Z - 1, 1));
        file->generateStatistics();
        if (k == 0)
            *array->attributes = file->attributes();
        before.push_back(samplesOf(file.get()));
        array->files.push_back(std::move(file));
    }
    makeSharedCurrent();
    for (int k = 0; k < channels * times; ++k)
        ASSERT_TRUE(array->encode(GL_TEXTURE_2D, -1)) << qPrintable(array->messages().join('|'));
    app->appendArray(std::move(owned));
    app->setCurrentIndex(app->arrayCount() - 1);

    auto median = [&](int channel) { median3x3(channel); };
    {
        Prompter::Script script;
        {
            quietView();
            testsupport::LargeAllocationsFail noRoom(X * Y * Z);
            median(1);
        }
        waitFor(app->filterThread);
        const QStringList boxes = boxTexts(script, "Image operation error");
        ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(boxes[0], QString("Could not allocate memory for medianfilter: the median filter was not applied to "
                                    "channel 1 (c2t1.raw) of time point 00 and channel 1 (c2t2.raw) of time point 01, "
                                    "which stay as they were."));
    }
    Prompter::Script script;
    median(1);
    waitFor(app->filterThread);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    for (int k = 0; k < channels * times; ++k) {
        ImageFile expected(X, Y, Z, 1, 8);
        std::memcpy(expected.stack(), before[size_t(k)].data(), before[size_t(k)].size());
        if (k % channels == 1)
            expected.medianfilter(3, 0, false);
        EXPECT_EQ(samplesOf(array->files[size_t(k)].get()), samplesOf(&expected)) << "file " << k;
    }
}

namespace {

// 32 x 24 x 5 8-bit samples without a smooth run, which a median changes
// nearly everywhere and a flip turns into another picture.
QString writeSpeckled(const QTemporaryDir& dir, const QString& name)
{
    ImageFile stack(32, 24, 5, 1, 8);
    for (int i = 0; i < 32 * 24 * 5; ++i)
        stack.stack()[i] = static_cast<unsigned char>((i * 97 + (i * i) % 89) % 251);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(stack.write(QStringList{path}, MTIFF, 8, true));
    return path;
}

std::vector<unsigned char> samplesIn(const QString& path)
{
    ImageFile back(QStringList{path});
    if (!back.readAll())
        return {};
    return samplesOf(&back);
}

} // namespace

// A stack that drops its samples after the upload (Conserve Memory) reads
// them again for each export, statistics run and operation: what these see
// is what the view shows, the same as when the samples stay in memory.
TEST_F(ImageOperationsTest, ConservedStackKeepsWhatWasDoneSinceTheLoad)
{
    const QString source = writeSpeckled(dir, "speckled.tif");
    auto exportTo = [&](const QString& name) {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(dir.filePath(name) + "\n MTiff (*.tif *.tiff)"));
        form->fileSaveCore();
        waitFor(app->exportThread);
        EXPECT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
        return samplesIn(dir.filePath(name + ".tif"));
    };
    // Loaded whole, and subsampled by 2 as the stack-open dialog offers.
    for (const int subsample : {1, 2}) {
        SCOPED_TRACE(subsample);
        struct Road
        {
            QImage filtered, flipped;
            std::vector<quint64> histogram;
            std::vector<unsigned char> exported, exportedFlipped;
        } roads[2];
        for (const bool conserve : {false, true}) {
            SCOPED_TRACE(conserve ? "conserving memory" : "samples in memory");
            Road& road = roads[conserve];
            loadWith(source, 4, subsample, conserve);
            VoxelArray* array = app->currentArray();
            ASSERT_NE(array, nullptr);
            ASSERT_EQ(array->files[0]->stack() == nullptr, conserve);

            Prompter::Script quiet;
            median3x3(0);
            waitFor(app->filterThread);
            road.filtered = grab();
            app->statisticsThread->setArray(array);
            app->statisticsThread->start();
            waitFor(app->statisticsThread);
            ASSERT_EQ(app->statisticsThread->histograms.size(), 1u);
            road.histogram = app->statisticsThread->histograms[0];
            const QString name = QString("s%1c%2").arg(subsample).arg(conserve);
            road.exported = exportTo(name + "filtered");

            form->flipXAction->trigger();
            waitFor(app->filterThread);
            EXPECT_TRUE(quiet.asked().isEmpty()) << qPrintable(quiet.captions().join(","));
            EXPECT_TRUE(array->flipped('X'));
            road.flipped = grab();
            road.exportedFlipped = exportTo(name + "flipped");
            makeSharedCurrent();
            app->closeAll();
        }

        ImageFile expected(QStringList{source});
        ASSERT_TRUE(expected.readAll());
        if (subsample > 1)
            expected.subSample(subsample);
        const std::vector<unsigned char> loaded = samplesOf(&expected);
        expected.medianfilter(3, 0, false);
        ASSERT_NE(samplesOf(&expected), loaded);
        EXPECT_EQ(roads[0].exported, samplesOf(&expected));
        EXPECT_EQ(roads[1].exported, samplesOf(&expected));
        expected.flip('X');
        EXPECT_EQ(roads[0].exportedFlipped, samplesOf(&expected));
        EXPECT_EQ(roads[1].exportedFlipped, samplesOf(&expected));
        EXPECT_EQ(roads[1].histogram, roads[0].histogram);
        ASSERT_FALSE(roads[0].filtered.isNull());
        EXPECT_NE(roads[0].flipped, roads[0].filtered);
        EXPECT_EQ(roads[1].filtered, roads[0].filtered);
        EXPECT_EQ(roads[1].flipped, roads[0].flipped);
    }
}

// When what was done since the load cannot be done again on the samples
// read back (here the median finds no memory), the export, the statistics
// and the next operation say so, and nothing differing from the view is
// written, measured or shown.
TEST_F(ImageOperationsTest, WhatCannotBeDoneAgainIsSaid)
{
    const QString source = writeSpeckled(dir, "again.tif");
    loadWith(source, 4, 1, true);
    VoxelArray* array = app->currentArray();
    ASSERT_NE(array, nullptr);
    median3x3(0);
    waitFor(app->filterThread);
    const QImage shown = grab();
    ASSERT_FALSE(shown.isNull());

    const QString again = "the median filter of size 3, done since the stack was loaded, could not be applied again to "
                          "the samples read from its file (Could not allocate memory for medianfilter)";
    const QString exported = dir.filePath("refused.tif");
    struct Case
    {
        const char* caption;
        std::function<void()> run;
        QString text;
    };
    const Case cases[] = {
        {"Export error",
         [&] {
             app->exportThread->setMode(0);
             app->exportThread->setFileName(exported);
             ASSERT_TRUE(app->exportThread->start());
             waitFor(app->exportThread);
         },
         "The stack could not be exported to " + exported
             + ": the samples of time point 00 could not be brought back as they are shown: " + again + "."},
        {"Statistics error",
         [&] {
             app->statisticsThread->setArray(array);
             app->statisticsThread->start();
             waitFor(app->statisticsThread);
         },
         "The statistics of again.tif could not be measured: " + again + "."},
        {"Image operation error",
         [&] {
             form->flipXAction->trigger();
             waitFor(app->filterThread);
         },
         "The flip along X could not be completed (The samples of time point 00 could not be brought back as they "
         "are shown: " + again + ".), so it was undone: the stack and the view are as before."},
        {"Image operation error",
         [&] {
             app->filterThread->setOperation(MeanFilter);
             ASSERT_TRUE(app->filterThread->start());
             waitFor(app->filterThread);
         },
         "T" + again.mid(1) + ": the mean filter was not applied to time point 00, which stays as it was."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        Prompter::Script script;
        filterkernels::setAllocationLimit(16);
        c.run();
        filterkernels::setAllocationLimit(0);
        const QStringList boxes = boxTexts(script, c.caption);
        ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(boxes[0], c.text);
        EXPECT_EQ(array->files[0]->stack(), nullptr);
        EXPECT_FALSE(array->flipped('X'));
        EXPECT_EQ(grab(), shown);
    }
    EXPECT_FALSE(QFileInfo::exists(exported));
    EXPECT_EQ(app->statisticsThread->counts[0], 0u);

    // With memory, the flip is done on the filtered samples.
    Prompter::Script script;
    form->flipXAction->trigger();
    waitFor(app->filterThread);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    EXPECT_TRUE(array->flipped('X'));
    EXPECT_NE(grab(), shown);
}

namespace {

// A 16-bit stack of 32 x 32 x 32 samples spread over 1000 to 30000, both ends
// included.
QString writeSpread16(const QTemporaryDir& dir, const QString& name)
{
    ImageFile stack(32, 32, 32, 1, 16);
    auto* samples = reinterpret_cast<quint16*>(stack.stack());
    for (int i = 0; i < 32 * 32 * 32; ++i)
        samples[i] = quint16(1000 + (i * 7919 + (i * i) % 3001) % 29001);
    samples[5] = 1000;
    samples[77] = 30000;
    const QString path = dir.filePath(name);
    EXPECT_TRUE(stack.write(QStringList{path}, MTIFF, 16, true));
    return path;
}

struct Figures
{
    quint64 count = 0, sum = 0;
    int low = 65536, high = 0;
};

// Of the samples of channel 0 within [low, high].
Figures figuresOf(ImageFile& file, int low, int high)
{
    Figures f;
    const auto* s = reinterpret_cast<const quint16*>(file.stack());
    for (qint64 i = 0; i < file.sampleCount(); ++i)
        if (s[i] >= low && s[i] <= high) {
            ++f.count;
            f.sum += s[i];
            f.low = std::min(f.low, int(s[i]));
            f.high = std::max(f.high, int(s[i]));
        }
    return f;
}

} // namespace

// After an operation changes the samples, the statistics dialog counts the
// samples the stack holds now: the channel's statistics, the threshold
// boxes' range and a window the user left alone follow them, with the
// samples in memory and with Conserve Memory alike; a window the user set
// stays and the boxes show it.
TEST_F(ImageOperationsTest, StatisticsFollowTheSamplesAnOperationMade)
{
    const QString source = writeSpread16(dir, "spread16.tif");
    SadisticsForm* statistics = app->sadisticsForm;
    ASSERT_NE(statistics, nullptr);
    auto box = [&](int row) { return qobject_cast<QSpinBox*>(statistics->tblStats->cellWidget(row, 0)); };
    auto cell = [&](int row) {
        QTableWidgetItem* item = statistics->tblStats->item(row, 0);
        return item ? item->text() : QString();
    };
    auto table = [&] {
        return testsupport::waitUntil([&] {
            return statistics->wedgieStack->currentWidget() == statistics->tblPage &&
                   !app->statisticsThread->isRunning();
        });
    };
    auto accept = [] { answerModal([](QDialog*) {}, true); };
    struct Operation
    {
        const char* name;
        std::function<void()> run;      // through the menu
        std::function<void(ImageFile&)> expect; // the same on the file's own samples
    };
    const Operation operations[] = {
        {"inversion", [&] { form->invertAction->trigger(); }, [](ImageFile& f) { f.invert(); }},
        {"median filter",
         [&] {
             accept();
             form->filterMedianAction->trigger();
         },
         [](ImageFile& f) { f.medianfilter(3, 0, false); }},
        {"background subtraction",
         [&] {
             accept();
             form->backgroundAction->trigger();
         },
         [](ImageFile& f) { f.backgroundSubtract(31, 0, 100); }},
    };
    app->mainForm->windowStatisticsAction->setChecked(true);
    for (const Operation& operation : operations)
        for (const bool conserve : {false, true})
            for (const bool userWindow : {false, true}) {
                SCOPED_TRACE(std::string(operation.name) + (conserve ? ", conserving memory" : "")
                             + (userWindow ? ", window set by the user" : ""));
                loadWith(source, 31, 1, conserve);
                VoxelArray* array = app->currentArray();
                ASSERT_NE(array, nullptr);
                ASSERT_TRUE(table());
                ASSERT_NE(box(1), nullptr);
                EXPECT_EQ(cell(2), QString("32768"));
                EXPECT_EQ(box(1)->maximum(), 30000);
                if (userWindow) {
                    box(0)->setValue(2000);
                    box(1)->setValue(25000);
                    ASSERT_TRUE(table());
                }
                const int low = userWindow ? 2000 : 0, high = userWindow ? 25000 : 65535;

                ImageFile expected(QStringList{source});
                ASSERT_TRUE(expected.readAll());
                operation.expect(expected);
                const Figures all = figuresOf(expected, 0, 65535);
                const Figures counted = figuresOf(expected, low, high);
                ASSERT_NE(all.high, 30000) << "the operation changes the samples' range";

                Prompter::Script script;
                operation.run();
                waitFor(app->filterThread);
                EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
                ASSERT_TRUE(table());
                const Channel& channel = array->channels[0];
                EXPECT_EQ(int(channel.statistics.min), all.low);
                EXPECT_EQ(int(channel.statistics.max), all.high);
                EXPECT_EQ(array->attributes->maxValue, all.high);
                EXPECT_EQ(channel.thresholdMin, userWindow ? 2000 : all.low);
                EXPECT_EQ(channel.thresholdMax, userWindow ? 25000 : all.high);
                EXPECT_EQ(box(0)->value(), channel.thresholdMin);
                EXPECT_EQ(box(1)->value(), channel.thresholdMax);
                EXPECT_EQ(box(1)->maximum(), std::max(all.high, channel.thresholdMax));
                EXPECT_EQ(cell(2), QString::number(counted.count));
                EXPECT_EQ(cell(3), QString::number(counted.sum));
                // A window that holds no voxel has no lowest or highest one.
                const QString none = QStringLiteral("none");
                EXPECT_EQ(cell(5), counted.count == 0 ? none : QString::number(counted.low));
                EXPECT_EQ(cell(6), counted.count == 0 ? none : QString::number(counted.high));
                if (!userWindow) {
                    EXPECT_EQ(counted.count, 32768u);
                }
                makeSharedCurrent();
                app->closeAll();
            }
    app->mainForm->windowStatisticsAction->setChecked(false);
}

// With Conserve Memory the samples are read again from the stack's file:
// once that file is written over (here by an export to its own name), an
// operation says that the file changed and how to open it again.
TEST_F(ImageOperationsTest, AnOperationOnAFileChangedOnDiskSaysHowToOpenItAgain)
{
    const QString source = writeSpeckled(dir, "own.tif");
    loadWith(source, 4, 1, true);
    ASSERT_NE(app->currentArray(), nullptr);
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(dir.filePath("own") + "\n MTiff (*.tif *.tiff)"));
        script.queue(Prompter::Answer::choose(QMessageBox::Yes));
        form->fileSaveCore();
        waitFor(app->exportThread);
        ASSERT_EQ(script.asked().size(), 2) << qPrintable(script.captions().join(","));
        EXPECT_TRUE(script.asked()[1].text.startsWith("Overwrite")) << qPrintable(script.asked()[1].text);
    }
    const QString changed = "own.tif changed on disk after it was opened; open it again to read what it holds now";
    struct Case
    {
        const char* caption;
        std::function<void()> run;
        QString text;
    };
    const Case cases[] = {
        {"Image operation error",
         [&] { form->flipXAction->trigger(); },
         "The flip along X could not be completed (The samples of time point 00 could not be read again: " + changed
             + ".), so it was undone: the stack and the view are as before."},
        {"Image operation error",
         [&] {
             answerModal([](QDialog*) {}, true);
             form->filterMedianAction->trigger();
         },
         "The samples of time point 00 could not be read again (" + changed
             + "): the median filter was not applied to it."},
        {"Statistics error",
         [&] {
             app->statisticsThread->setArray(app->currentArray());
             app->statisticsThread->start();
             waitFor(app->statisticsThread);
         },
         "The statistics of own.tif could not be measured: the samples of time point 00 could not be read again: "
             + changed + "."},
        {"Export error",
         [&] {
             app->exportThread->setMode(0);
             app->exportThread->setFileName(dir.filePath("other.tif"));
             ASSERT_TRUE(app->exportThread->start());
             waitFor(app->exportThread);
         },
         "The stack could not be exported to " + dir.filePath("other.tif")
             + ": the samples of time point 00 could not be read again: " + changed + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        Prompter::Script script;
        c.run();
        waitFor(app->filterThread);
        const QStringList boxes = boxTexts(script, c.caption);
        ASSERT_EQ(boxes.size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(boxes[0], c.text);
        EXPECT_FALSE(app->currentArray()->flipped('X'));
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("other.tif")));
}

namespace {

// How writeTwelveBits makes its stack: samples from low to high in a stack
// of `bits` bits (see stackfixtures::fillSpan); declared, the first
// directory gives that largest sample value (MaxSampleValue).
struct TwelveBits
{
    int low = 0;
    int high = 3999;
    bool mirrored = false;
    qint64 declared = -1;
    int bits = 16;
};

// A stack of 128 x 128 x 32 samples, by default 0 to 3999 in 16 bits, as a
// camera of 12 bits writes them.
QString writeTwelveBits(const QTemporaryDir& dir, const QString& name, const TwelveBits& how = {})
{
    ImageFile stack(128, 128, 32, 1, how.bits);
    stackfixtures::fillSpan(stack, {how.low, how.high, how.mirrored});
    const QString path = dir.filePath(name);
    EXPECT_TRUE(stack.write(QStringList{path}, MTIFF, how.bits, true));
    if (how.declared >= 0)
        EXPECT_TRUE(tifftools::declareMaxSampleValue(path, quint32(how.declared)));
    return path;
}

double meanGrey(const QImage& image)
{
    double sum = 0;
    for (int row = 0; row < image.height(); ++row)
        for (int column = 0; column < image.width(); ++column)
            sum += qGray(image.pixel(column, row));
    return image.isNull() ? 0.0 : sum / (double(image.width()) * image.height());
}

} // namespace

// The same samples are drawn the same way at the load and after any
// operation, with or without a largest value the file declares: a flip
// along X of a stack that reads the same from either end leaves the view
// as it was, and flipping twice or Edit > Invert Intensities done twice
// gives the view of the load back, pixel for pixel. The stack's largest
// value (the bits the view stretches the samples by) follows the samples
// down again after an inversion raised it, never below what the file
// declares nor below its largest sample, and the stack manager's row keeps
// saying the same. A value the samples cannot take (above their depth)
// says nothing; what one of a stack's channel files or time points
// declares holds for the whole stack, at the load as after an operation.
TEST_F(ImageOperationsTest, FlipsAndInversionsDoneTwiceGiveTheViewOfTheLoadBack)
{
    ASSERT_NE(app->fragmentProgram, nullptr);
    ASSERT_NE(app->managerForm, nullptr);
    // How the stack is made of its files: one file; two channel files, the
    // first declaring; two time points, the second declaring.
    enum Road { OneFile, ChannelFiles, TimePoints };
    struct Case
    {
        const char* name;
        TwelveBits how;
        int loaded;   // the stack's largest value at the load, after flips and after two inversions
        int bits;     // the bits that value takes
        int inverted; // after one inversion
        const char* row;
        Road road = OneFile;
    };
    const Case cases[] = {
        {"twelve.tif", {0, 3999, true, -1}, 3999, 12, 65535, " 16bit really 12bit"},
        {"declares16.tif", {200, 3999, true, 65535}, 65535, 16, 65535, " 16bit"},
        {"declares12.tif", {0, 2000, true, 4095}, 4095, 12, 65535, " 16bit really 12bit"},
        // Less than the samples take: none is cut off.
        {"declares10.tif", {0, 3999, true, 1000}, 3999, 12, 65535, " 16bit really 12bit"},
        {"declares17.tif", {0, 3999, true, 70000}, 3999, 12, 65535, " 16bit really 12bit"},
        {"bytes.tif", {0, 100, true, -1, 8}, 100, 7, 255, " 8bit really 7bit"},
        {"bytes255.tif", {0, 100, true, 255, 8}, 255, 8, 255, " 8bit"},
        {"bytes50.tif", {0, 100, true, 50, 8}, 100, 7, 255, " 8bit really 7bit"},
        {"bytes300.tif", {0, 100, true, 300, 8}, 100, 7, 255, " 8bit really 7bit"},
        {"channels16.tif", {0, 3999, true, 65535}, 65535, 16, 65535, " 16bit", ChannelFiles},
        {"channels17.tif", {0, 3999, true, 70000}, 3999, 12, 65535, " 16bit really 12bit", ChannelFiles},
        {"channels255.tif", {0, 100, true, 255, 8}, 255, 8, 255, " 8bit", ChannelFiles},
        {"times16.tif", {0, 3999, true, 65535}, 65535, 16, 65535, " 16bit", TimePoints},
        {"times12.tif", {0, 2000, true, 4095}, 4095, 12, 65535, " 16bit really 12bit", TimePoints},
        {"times300.tif", {0, 100, true, 300, 8}, 100, 7, 255, " 8bit really 7bit", TimePoints},
    };
    for (const Case& c : cases) {
        const QString source = writeTwelveBits(dir, c.name, c.how);
        TwelveBits plain = c.how;
        plain.declared = -1;
        const QString other = c.road == OneFile ? QString() : writeTwelveBits(dir, QString("plain-") + c.name, plain);
        const std::vector<QStringList> lists = c.road == OneFile        ? std::vector<QStringList>{{source}}
                                               : c.road == ChannelFiles ? std::vector<QStringList>{{source, other}}
                                                                        : std::vector<QStringList>{{other}, {source}};
        for (const bool conserve : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (conserve ? ", conserving memory" : ", samples in memory"));
            loadLists(lists, c.road == TimePoints ? 2 : 1, 31, 1, conserve);
            VoxelArray* array = app->currentArray();
            ASSERT_NE(array, nullptr);
            const int bits = c.bits;
            ASSERT_EQ(array->attributes->maxValue, c.loaded);
            ASSERT_EQ(array->realBitDepth(), bits);
            ASSERT_EQ(app->managerForm->tblManager->rowCount(), 1);
            QWidget* rowWidget = app->managerForm->tblManager->cellWidget(0, 0);
            ASSERT_NE(rowWidget, nullptr);
            auto* row = rowWidget->findChild<QLabel*>(QStringLiteral("lblFileType"));
            ASSERT_NE(row, nullptr);
            EXPECT_TRUE(row->text().endsWith(QString::fromLatin1(c.row))) << row->text().toStdString();
            const QString rowLoaded = row->text();
            const QImage loaded = grab();
            ASSERT_FALSE(loaded.isNull());

            Prompter::Script script;
            const auto expectAsLoaded = [&](const char* after) {
                SCOPED_TRACE(after);
                EXPECT_EQ(array->attributes->maxValue, c.loaded);
                EXPECT_EQ(array->realBitDepth(), bits);
                EXPECT_EQ(app->fragmentProgram->sourceFor(array).realBitDepth, bits);
                EXPECT_EQ(int(array->channels[0].statistics.max), c.how.high);
                EXPECT_EQ(row->text(), rowLoaded);
                const QImage shown = grab();
                EXPECT_TRUE(shown == loaded)
                    << "mean grey " << meanGrey(loaded) << " at the load, " << meanGrey(shown) << " " << after;
            };
            form->flipXAction->trigger();
            waitFor(app->filterThread);
            EXPECT_TRUE(array->flipped('X'));
            expectAsLoaded("flipped once");
            form->flipXAction->trigger();
            waitFor(app->filterThread);
            EXPECT_FALSE(array->flipped('X'));
            expectAsLoaded("flipped twice");

            form->invertAction->trigger();
            waitFor(app->filterThread);
            EXPECT_EQ(array->attributes->maxValue, c.inverted);
            EXPECT_EQ(array->realBitDepth(), c.how.bits);
            EXPECT_EQ(app->fragmentProgram->sourceFor(array).realBitDepth, c.how.bits);
            const QImage inverted = grab();
            EXPECT_NE(inverted, loaded);

            form->invertAction->trigger();
            waitFor(app->filterThread);
            EXPECT_FALSE(array->inverted());
            expectAsLoaded("inverted twice");
            EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
            makeSharedCurrent();
            app->closeAll();
        }
    }
}

// The filter thread leaves the statistics of the stack's channels, which the
// dialogs read, as they were; the GUI thread merges the new ones when it
// handles the end of the operation, and every dialog that shows them follows,
// the two-channel threshold dialog too while it is hidden.
TEST_F(ImageOperationsTest, StatisticsOfAnOperationAreMergedOnTheGuiThread)
{
    const QString source = writeSpread16(dir, "merged.tif");
    loadWith(source, 31, 1, false);
    VoxelArray* array = app->currentArray();
    ASSERT_NE(array, nullptr);
    ShaderTricksForm* thresholds = app->shaderTricksForm;
    ASSERT_NE(thresholds, nullptr);
    ASSERT_FALSE(thresholds->isVisible());
    ASSERT_EQ(thresholds->spnAMin->value(), 1000);
    ASSERT_EQ(thresholds->spnAMax->value(), 30000);

    Prompter::Script script;
    FilterThread* filter = app->filterThread;
    filter->setOperation(Invert);
    ASSERT_TRUE(filter->start());
    filter->wait();
    // Ended, its end not handled yet: the channels are as the GUI thread
    // last saw them.
    const Channel& channel = array->channels[0];
    EXPECT_EQ(int(channel.statistics.min), 1000);
    EXPECT_EQ(int(channel.statistics.max), 30000);
    EXPECT_EQ(channel.thresholdMin, 1000);
    EXPECT_EQ(channel.thresholdMax, 30000);
    EXPECT_EQ(array->attributes->maxValue, 30000);

    waitFor(filter);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    EXPECT_EQ(int(channel.statistics.min), 65535 - 30000);
    EXPECT_EQ(int(channel.statistics.max), 65535 - 1000);
    EXPECT_EQ(channel.thresholdMin, 65535 - 30000);
    EXPECT_EQ(channel.thresholdMax, 65535 - 1000);
    EXPECT_EQ(array->attributes->maxValue, 65535 - 1000);
    EXPECT_FALSE(thresholds->isVisible());
    EXPECT_EQ(thresholds->spnAMin->value(), 65535 - 30000);
    EXPECT_EQ(thresholds->spnAMax->value(), 65535 - 1000);
    EXPECT_EQ(thresholds->spnBMin->value(), 65535 - 30000);
    EXPECT_EQ(thresholds->spnBMax->value(), 65535 - 1000);
}

// While an image operation runs, the progress box names it, whatever
// operation ran before.
TEST_F(ImageOperationsTest, TheProgressBoxNamesTheOperationThatRuns)
{
    const QString source = writeSpread16(dir, "named.tif");
    loadWith(source, 31, 1, false);
    ASSERT_NE(app->currentArray(), nullptr);
    Prompter::Script script;
    auto accept = [] { answerModal([](QDialog*) {}, true); };
    struct Case
    {
        const char* label;
        std::function<void()> start;
    };
    const Case cases[] = {
        {"Flipping along X axis", [&] { form->flipXAction->trigger(); }},
        {"Median filtering...",
         [&] {
             accept();
             form->filterMedianAction->trigger();
         }},
        {"Flipping along Y axis", [&] { form->flipYAction->trigger(); }},
        {"Median filtering...",
         [&] {
             FilterThread* f = app->filterThread;
             f->setOperation(MedianFilter);
             f->setKernel(3, 3);
             f->setChannel(0);
             f->setThreeD(true);
             ASSERT_TRUE(f->start());
         }},
        {"Subtracting background...",
         [&] {
             accept();
             form->backgroundAction->trigger();
         }},
        {"Inverting intensities...", [&] { form->invertAction->trigger(); }},
        {"Mean filtering...",
         [&] {
             accept();
             form->filterMeanAction->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.start();
        app->filterThread->wait();
        // The operation's progress, up to its end.
        QCoreApplication::sendPostedEvents(app, int(ProgressEvent::Type));
        QCoreApplication::sendPostedEvents(app, int(StackProgressEvent::EventType));
        ASSERT_NE(app->progressDialog, nullptr);
        EXPECT_EQ(app->progressDialog->labelText(), QString(c.label));
        waitFor(app->filterThread);
    }
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
}

// The palette editor, the statistics table and the threshold dialog read
// the stack's statistics while an operation runs on it: what they read is
// what the GUI thread merged last, until the operation's end is handled.
// (Under ThreadSanitizer this shows that the filter thread writes none of
// what they read.)
TEST_F(ImageOperationsTest, DialogsReadTheStatisticsWhileAnOperationRuns)
{
    const QString source = writeSpread16(dir, "read.tif");
    loadWith(source, 31, 1, false);
    VoxelArray* array = app->currentArray();
    ASSERT_NE(array, nullptr);
    ASSERT_NE(app->paletteForm, nullptr);
    ASSERT_NE(app->sadisticsForm, nullptr);
    ASSERT_NE(app->shaderTricksForm, nullptr);
    Prompter::Script script;
    FilterThread* filter = app->filterThread;
    const Channel& channel = array->channels[0];
    for (const FilterOperation operation : {Invert, MedianFilter, Invert, BackgroundSubtract}) {
        SCOPED_TRACE(FilterThread::operationName(operation).toStdString());
        const ChannelStatistics::Histogram histogram = channel.statistics.histogram;
        const int low = channel.thresholdMin, high = channel.thresholdMax, largest = array->attributes->maxValue;
        filter->setOperation(operation);
        filter->setKernel(operation == BackgroundSubtract ? 31 : 3, 3);
        filter->setChannel(0);
        filter->setThreeD(false);
        filter->setPercent(100);
        ASSERT_TRUE(filter->start());
        bool same = true;
        while (filter->isRunning()) {
            app->paletteForm->initPlot();
            app->sadisticsForm->changedArray();
            app->shaderTricksForm->thresholdsChanged();
            same = same && channel.thresholdMin == low && channel.thresholdMax == high
                   && array->attributes->maxValue == largest && channel.statistics.histogram == histogram
                   && app->shaderTricksForm->spnAMin->value() == low && app->shaderTricksForm->spnAMax->value() == high;
        }
        EXPECT_TRUE(same);
        waitFor(filter);
        EXPECT_NE(channel.statistics.histogram, histogram);
        EXPECT_EQ(app->shaderTricksForm->spnAMin->value(), channel.thresholdMin);
        EXPECT_EQ(app->shaderTricksForm->spnAMax->value(), channel.thresholdMax);
    }
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
}

namespace {

// An image operation that waits at its start until the test lets it go on,
// then runs as the application's does: the stack is held all the while.
class GatedFilter : public FilterThread
{
public:
    QSemaphore gate;

protected:
    void handle() override
    {
        gate.acquire();
        FilterThread::handle();
    }
};

QString cellText(QTableWidget* table, int row, int column)
{
    QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QString();
}

} // namespace

// While an image operation holds the stack, a threshold changed in the
// statistics table starts no count on the samples it changes, and an
// automatic depth-correction fit reads none of their statistics: both wait
// for the operation's end, and then count and fit the samples the stack
// keeps.
TEST_F(ImageOperationsTest, ReadersOfTheSamplesWaitForTheOperationThatChangesThem)
{
    const QString source = writeTwelveBits(dir, "held.tif");
    loadWith(source, 31, 1, false, LoadRequest::Texture3D); // depth correction needs a 3-D texture
    VoxelArray* array = app->currentArray();
    ASSERT_NE(array, nullptr);
    SadisticsForm* table = app->sadisticsForm;
    StatisticsThread* count = app->statisticsThread;
    ASSERT_NE(table, nullptr);
    ASSERT_NE(count, nullptr);
    app->createZScaleForm(true);
    ZScaleForm* depth = app->zScaleForm;
    ASSERT_NE(depth, nullptr);
    ASSERT_TRUE(depth->btnDefault->isEnabled());
    depth->cboAlgorithm->setCurrentIndex(0); // the planes' means brought to the brightest
    const QVector<double> curveBefore = array->channels[0].zCurve.curve;

    table->show();
    auto tableShown = [&] { return !count->isRunning() && table->wedgieStack->currentWidget() == table->tblPage; };
    ASSERT_TRUE(testsupport::waitUntil(tableShown));
    constexpr int TotalVoxels = 2, Maximum = 6;
    ASSERT_EQ(cellText(table->tblStats, Maximum, 0), QString("3999"));

    Prompter::Script script;
    GatedFilter gated;
    gated.setOperation(Invert);
    FilterThread* filter = app->filterThread;
    app->filterThread = &gated;
    ASSERT_TRUE(gated.start());
    ASSERT_EQ(gated.heldArray(), array);
    // The user narrows the window and asks for a fit while it runs.
    auto* low = qobject_cast<QSpinBox*>(table->tblStats->cellWidget(0, 0));
    ASSERT_NE(low, nullptr);
    low->setValue(100);
    depth->btnDefault->click();
    const bool countStarted = count->isRunning();
    // A count started would have ended by now, and its table been shown.
    count->wait();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    const bool tableDuring = table->wedgieStack->currentWidget() == table->tblPage;
    const QString maximumDuring = cellText(table->tblStats, Maximum, 0);
    const QVector<double> curveDuring = array->channels[0].zCurve.curve;

    gated.gate.release();
    const bool ended = testsupport::waitUntil([&] { return gated.heldArray() == nullptr && !gated.isRunning(); });
    app->filterThread = filter;
    ASSERT_TRUE(ended);
    EXPECT_FALSE(countStarted);
    EXPECT_FALSE(tableDuring) << "a count during the operation showed Maximum " << maximumDuring.toStdString();
    EXPECT_EQ(curveDuring, curveBefore);

    // Afterwards: the inverted samples, 61536 to 65535, lie outside the
    // window the user set, 100 to 3999, which stays; the fit follows the
    // planes' new means.
    ASSERT_TRUE(testsupport::waitUntil(tableShown));
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    EXPECT_EQ(array->channels[0].thresholdMin, 100);
    EXPECT_EQ(array->channels[0].thresholdMax, 3999);
    EXPECT_EQ(cellText(table->tblStats, TotalVoxels, 0), QString("0"));
    EXPECT_TRUE(table->lblEmpty->isVisibleTo(table));
    const QVector<double> fitted = normalizedMeanFactors(array->channels[0].statistics.sliceMean,
                                                         array->channels[0].zCurve.planes());
    ASSERT_FALSE(fitted.isEmpty());
    EXPECT_EQ(array->channels[0].zCurve.curve, fitted);
    // The plot beside the curve shows the planes' new means (means are the
    // first statistic; the plot lies along the planes' positions, the other
    // axis carries the values, tens of thousands here).
    ASSERT_EQ(depth->cboStatistic->currentIndex(), 0);
    ASSERT_EQ(depth->statisticCurves.size(), size_t(1));
    const QwtSeriesData<QPointF>* plotted = depth->statisticCurves[0]->data();
    const QVector<double>& means = array->channels[0].statistics.sliceMean;
    ASSERT_EQ(int(plotted->size()), std::min(int(means.size()), int(depth->planePositions.size())));
    for (size_t i = 0; i < plotted->size(); ++i) {
        const QPointF at = plotted->sample(i);
        EXPECT_DOUBLE_EQ(std::max(at.x(), at.y()), means[int(i)]) << "plane " << i;
    }
    table->hide();
    depth->hide();
}

// The stack manager's row says how many bits the samples really take as
// operations change them: a 16-bit stack of 12-bit samples inverted spans
// the 16 bits, and inverted again is back to 12.
TEST_F(ImageOperationsTest, TheManagersRowFollowsTheBitsTheSamplesTake)
{
    const QString source = writeTwelveBits(dir, "depth.tif");
    loadWith(source, 31, 1, false);
    ASSERT_NE(app->managerForm, nullptr);
    QTableWidget* rows = app->managerForm->tblManager;
    ASSERT_EQ(rows->rowCount(), 1);
    QWidget* row = rows->cellWidget(0, 0);
    ASSERT_NE(row, nullptr);
    auto* fileType = row->findChild<QLabel*>(QStringLiteral("lblFileType"));
    ASSERT_NE(fileType, nullptr);
    const QString loaded = fileType->text();
    ASSERT_TRUE(loaded.endsWith(QStringLiteral(" 16bit really 12bit"))) << loaded.toStdString();

    Prompter::Script script;
    const QString kind = loaded.left(loaded.size() - int(strlen(" 16bit really 12bit")));
    const char* const after[] = {" 16bit", " 16bit really 12bit", " 16bit"};
    for (const char* text : after) {
        SCOPED_TRACE(text);
        form->invertAction->trigger();
        waitFor(app->filterThread);
        EXPECT_EQ(fileType->text(), kind + QString::fromLatin1(text));
        // The row is wide enough for what it says.
        EXPECT_GE(rows->columnWidth(0), row->sizeHint().width());
    }
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
}
