// The main window's indicators, the minimise handling, Copy and Print, after
// the real OpenGL start-up with the real view and its render thread.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/fragmentprogram.h"
#include "render/view/framegrab.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"
#include "tests/threads/loadfixtures.h"
#include "threads/filethread.h"
#include "ui/main/mainform.h"
#include "ui/main/memoryfigure.h"
#include "tests/support/startedapp.h"
#include "tests/support/messagecapture.h"
#include "tests/support/ownclipboard.h"

#include <QAction>
#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QTimer>
#include <malloc.h>

using namespace loadfixtures;

namespace {

using testsupport::MessageCapture;

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);


class MainFormStatusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->mainForm, nullptr);
        ASSERT_NE(app->currentView, nullptr);
        main = app->mainForm;
        main->show();
        app->closeAll();
        settle();
    }
    void TearDown() override
    {
        app->closeAll();
        viewContext()->setGrabbedImage(QImage());
        settle();
    }
    static void settle()
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Loads an 8-bit stack through the loading thread with the encoding given.
    void load(unsigned target)
    {
        const int before = app->arrayCount();
        const QString path = writeMTiff(dir, QStringLiteral("s%1.tif").arg(target, 0, 16), 48, 40, 12, 7);
        FileThread* thread = app->fileThread;
        thread->setFiles({QStringList{path}});
        thread->setChannels(1);
        thread->setTimePoints(1);
        thread->setFileType(MTIFF);
        thread->setLoadOptions(0, 11, 1, 1, target, false, 0, false);
        ASSERT_TRUE(runLoad(*thread));
        ASSERT_EQ(app->arrayCount(), before + 1);
        ASSERT_EQ(app->currentArray()->textureTarget(), target);
        settle();
    }

    GelkApplication* app = nullptr;
    MainForm* main = nullptr;
    QTemporaryDir dir;
};

} // namespace

TEST(MemoryFigure, ShiftsTheTotalIn64Bits)
{
    struct Row {
        quint64 bytes;
        quint64 megabytes;
    } rows[] = {
        {0, 16},                              // (0 + 17000) >> 10
        {1023, 16},                           // under a kilobyte drops out
        {1024ull * 1024 * 100, 116},          // 102400 + 17000 = 119400 KB
        {4ull * 1024 * 1024 * 1024, 4112},    // 4 GiB no longer wraps to 16
        {6ull * 1024 * 1024 * 1024 + 5, 6160},
    };
    for (const Row& r : rows)
        EXPECT_EQ(MemoryFigure::megabytes(r.bytes), r.megabytes) << r.bytes;
    EXPECT_EQ(MemoryFigure::text(0), "Memory: 16MB");
    EXPECT_EQ(MemoryFigure::text(4ull << 30), "Memory: 4112MB");
}

TEST_F(MainFormStatusTest, IndicatorsFollowBlendingDepthCorrectionTexturesAndMemory)
{
    // Blending, through the view's signal.
    emit app->currentView->modeChanged(0x8008);
    EXPECT_EQ(main->blendingLabel->text(), "max");
    emit app->currentView->modeChanged(0x1234);
    EXPECT_EQ(main->blendingLabel->text(), "max");
    emit app->currentView->modeChanged(0x8006);
    EXPECT_EQ(main->blendingLabel->text(), "alpha");

    // Depth correction: the label's text stays, its state follows the flag.
    ASSERT_NE(app->fragmentProgram, nullptr);
    app->fragmentProgram->setZCorrection(true);
    main->updateZCorrectionStatus();
    EXPECT_TRUE(main->zCorrectionLabel->isEnabled());
    EXPECT_EQ(main->zCorrectionLabel->text(), "Z corr");
    app->fragmentProgram->setZCorrection(false);
    main->updateZCorrectionStatus();
    EXPECT_FALSE(main->zCorrectionLabel->isEnabled());

    // Textures: each stack as it becomes current, and none once closed.
    EXPECT_EQ(main->textureLabel->text(), "none");
    load(LoadRequest::Texture2D);
    EXPECT_EQ(main->textureLabel->text(), "2D tex");
    load(LoadRequest::Texture3D);
    EXPECT_EQ(main->textureLabel->text(), "3D tex");
    app->setCurrentIndex(0);
    EXPECT_EQ(main->textureLabel->text(), "2D tex");
    app->closeStack(0);
    EXPECT_EQ(main->textureLabel->text(), "3D tex");
    app->fragmentProgram->setZCorrection(true);
    main->updateZCorrectionStatus();
    app->closeAll(); // also switches depth correction off
    EXPECT_EQ(main->textureLabel->text(), "none");
    EXPECT_FALSE(main->zCorrectionLabel->isEnabled());

    // Memory: the label against the same arithmetic on the heap's figures,
    // read right after (a megabyte apart at most).
    main->updateMemoryStatus();
    const struct mallinfo2 info = mallinfo2();
    const quint64 expected = (((quint64(info.uordblks) + quint64(info.hblkhd)) >> 10) + 17000) >> 10;
    const QString text = main->memoryLabel->text();
    ASSERT_TRUE(text.startsWith("Memory: ") && text.endsWith("MB")) << text.toStdString();
    const qint64 shown = text.mid(8, text.size() - 10).toLongLong();
    EXPECT_LE(std::abs(shown - qint64(expected)), 1) << text.toStdString();
}

TEST_F(MainFormStatusTest, MinimisingStopsTheRenderThreadAndRestoringStartsIt)
{
    load(LoadRequest::Texture2D);
    GelkWidget* view = app->currentView;
    GLThread* thread = view->renderThread;
    view->spin[1] = 2; // keeps the pass drawing
    view->startRendering();
    ASSERT_TRUE(testsupport::waitUntil([thread] { return thread->frameCount() >= 3; })) << "the view does not draw";
    ASSERT_TRUE(thread->isRunning());

    main->setWindowState(main->windowState() | Qt::WindowMinimized);
    EXPECT_TRUE(thread->wait(testsupport::HangGuardMs)) << "minimised, the pass did not end";

    const long long passes = thread->passCount();
    main->setWindowState(main->windowState() & ~Qt::WindowMinimized);
    EXPECT_TRUE(testsupport::waitUntil([&] { return thread->passCount() > passes; })) << "restored, no pass started";
    view->stopRendering();
}

TEST_F(MainFormStatusTest, CopyPutsAFreshFrameOfTheViewOnTheClipboard)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    using testsupport::readOwnClipboard;
    // No stack: nothing happens.
    const QString text = readOwnClipboard<QString>(
        [&] {
            clipboard->setText(QStringLiteral("before"));
            main->editCopyAction->trigger();
        },
        [&] { return clipboard->image().isNull() ? clipboard->text() : QStringLiteral("an image"); },
        [](const QString& t) { return !t.isEmpty(); });
    EXPECT_EQ(text, "before");

    load(LoadRequest::Texture3D);
    GLThread* thread = app->currentView->renderThread;
    const long long frames = thread->frameCount();
    auto image = [&] { return clipboard->image(); };
    auto whole = [](const QImage& i) { return !i.isNull(); };
    const QImage copied = readOwnClipboard<QImage>([&] { main->editCopyAction->trigger(); }, image, whole);
    EXPECT_TRUE(viewContext()->grabbedImage().isNull()) << "the grabbed image was left in place";
    ASSERT_FALSE(copied.isNull());
    EXPECT_EQ(copied.size(), app->currentView->size());
    EXPECT_TRUE(testsupport::waitUntil([&] { return thread->frameCount() > frames; })) << "no fresh frame";

    // A second Copy takes another frame; the view has not changed, so it
    // equals the first, and a grab of the same frame.
    const long long second = thread->frameCount();
    const QImage again = readOwnClipboard<QImage>([&] { main->editCopy(); }, image, whole);
    EXPECT_TRUE(testsupport::waitUntil([&] { return thread->frameCount() > second; })) << "no fresh frame";
    FrameGrab grab(app->currentView);
    grab.setTimeout(testsupport::HangGuardMs);
    ASSERT_TRUE(grab.grab()) << grab.errorString().toStdString();
    const QImage grabbed = grab.take();
    EXPECT_EQ(again.convertToFormat(QImage::Format_RGB32), grabbed.convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(copied.convertToFormat(QImage::Format_RGB32), grabbed.convertToFormat(QImage::Format_RGB32));
    // The stack is drawn: not every pixel is the background.
    const QRgb background = grabbed.pixel(0, 0);
    int drawn = 0;
    for (int y = 0; y < grabbed.height(); y += 2)
        for (int x = 0; x < grabbed.width(); x += 2)
            drawn += grabbed.pixel(x, y) != background;
    EXPECT_GT(drawn, 50);
}

// Answers the printer dialog once it is open: accepted into the PDF file
// given, or cancelled when the file is empty.
static void answerPrintDialog(const QString& pdf)
{
    QTimer::singleShot(200, [pdf] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            answerPrintDialog(pdf);
            return;
        }
        if (pdf.isEmpty()) {
            dialog->reject();
            return;
        }
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("filename")))
            name->setText(pdf);
        dialog->printer()->setOutputFileName(pdf);
        dialog->accept();
    });
}

TEST_F(MainFormStatusTest, PrintWritesThePageAndCancelFreesTheNextGrab)
{
    main->printAction->trigger(); // no stack: no dialog, nothing to answer
    load(LoadRequest::Texture2D);

    const QString pdf = dir.filePath("page.pdf");
    answerPrintDialog(pdf);
    main->printAction->trigger();
    EXPECT_TRUE(viewContext()->grabbedImage().isNull());
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "no PDF was written";
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_TRUE(bytes.contains("/Subtype /Image")) << "the page holds no image";

    // Cancelled: the image is released all the same, so Copy completes.
    answerPrintDialog(QString());
    main->print();
    EXPECT_TRUE(viewContext()->grabbedImage().isNull());
    const QImage copied = testsupport::readOwnClipboard<QImage>(
        [&] {
            QGuiApplication::clipboard()->clear();
            main->editCopy();
        },
        [] { return QGuiApplication::clipboard()->image(); }, [](const QImage& i) { return !i.isNull(); });
    EXPECT_EQ(copied.size(), app->currentView->size());
}

TEST_F(MainFormStatusTest, AGrabGivesUpOnAFrameThatNeverComesAndFreesTheNextOne)
{
    load(LoadRequest::Texture2D);
    GelkWidget* view = app->currentView;
    MessageCapture warnings(MessageCapture::WarningsOnly);

    // An image nobody took: the grab gives up, and the one after succeeds.
    viewContext()->setGrabbedImage(QImage(4, 4, QImage::Format_RGB32));
    FrameGrab stale(view);
    stale.setTimeout(300);
    EXPECT_FALSE(stale.grab());
    EXPECT_TRUE(viewContext()->grabbedImage().isNull());
    EXPECT_FALSE(warnings.lines().isEmpty());
    FrameGrab next(view);
    next.setTimeout(testsupport::HangGuardMs);
    EXPECT_TRUE(next.grab()) << next.errorString().toStdString();
    EXPECT_EQ(next.take().size(), view->size());

    // A render thread that serves no request: the view's thread is held off
    // by the render mutex, as by a pass that never ends.
    app->renderMutex.lock();
    FrameGrab lost(view);
    lost.setTimeout(400);
    EXPECT_FALSE(lost.grab());
    EXPECT_TRUE(view->renderThread->grabDone()) << "the request was left pending";
    app->renderMutex.unlock();
    settle();
    view->stopRendering();
    viewContext()->setGrabbedImage(QImage()); // a frame the held-off pass may have copied late
    FrameGrab after(view);
    after.setTimeout(testsupport::HangGuardMs);
    EXPECT_TRUE(after.grab()) << after.errorString().toStdString();
    EXPECT_FALSE(after.take().isNull());
}

TEST_F(MainFormStatusTest, CheckForUpdatesOnlyTellsTheUser)
{
    Prompter::Script script;
    main->checkForUpdatesAction->trigger();
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].kind, Prompter::Information);
    EXPECT_EQ(script.asked()[0].caption, "Checking for new version");
    EXPECT_EQ(script.asked()[0].text, "This build is older than 4AM, of course you need to update.");
}
