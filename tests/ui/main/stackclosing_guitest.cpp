// What closing gives back, in the running program after the real OpenGL
// start-up, with the real loading thread, view and render thread: a
// session of one two-channel 16-bit stack loaded and closed again and
// again, stacks closed one at a time or all together (one of them loaded
// by a session over an open stack), and a load cancelled and loaded again.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/sessionfile.h"
#include "render/palette/palette.h"
#include "render/view/gelkwidget.h"
#include "render/volume/voxelarray.h"
#include "tests/support/heldmemory.h"
#include "tests/support/messagecapture.h"
#include "tests/support/patternstack.h"
#include "tests/support/startedapp.h"
#include "tests/threads/loadfixtures.h"
#include "threads/filethread.h"
#include "threads/filterthread.h"
#include "threads/stacksavethread.h"
#include "ui/main/mainform.h"
#include "ui/main/memoryfigure.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <GL/gl.h>

using namespace loadfixtures;
using testsupport::MessageCapture;

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

using testsupport::heldBytes;
using testsupport::residentBytes;

// What the program keeps of the GL names it made: each name still a
// texture (or a list) in the share group.
struct GLNames {
    std::vector<GLuint> textures, lists;

    static GLNames of(const VoxelArray* a)
    {
        GLNames n;
        for (GLuint t : a->textures)
            if (t != 0)
                n.textures.push_back(t);
        for (GLuint l : a->quadLists)
            if (l != 0)
                n.lists.push_back(l);
        if (a->boundingBoxList != 0)
            n.lists.push_back(a->boundingBoxList);
        return n;
    }
    void addPalettes()
    {
        for (Palette* p : application()->paletteList())
            if (p->glObject != 0)
                textures.push_back(p->glObject);
    }
    // Names still alive, asked with the share root current.
    int alive() const
    {
        makeSharedCurrent();
        int n = 0;
        for (GLuint t : textures)
            n += glIsTexture(t) ? 1 : 0;
        for (GLuint l : lists)
            n += glIsList(l) ? 1 : 0;
        application()->glInfoWidget->doneCurrent();
        return n;
    }
    int count() const { return int(textures.size() + lists.size()); }
};

class StackClosingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_TRUE(dir.isValid());
        closeEverything();
    }
    void TearDown() override
    {
        settle();
        closeEverything();
        QDir::setCurrent(startFolder);
    }
    void closeEverything()
    {
        app->closeAll();
        settle();
    }
    void settle()
    {
        EXPECT_TRUE(testsupport::waitUntil([this] { return !app->fileThread->isRunning(); })) << "the load never ended";
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // Memory figures are read with the view's pass ended: a frame in
    // progress holds the driver's working memory.
    void stopDrawing() { app->currentView->stopRendering(); }

    // Starts loading the two-channel stack at path through the loading thread.
    void startLoad(const QString& path, int slices)
    {
        FileThread* t = app->fileThread;
        t->reset();
        t->setFiles({QStringList{path}});
        t->setTimePoints(1);
        t->setChannels(2);
        t->setLoadOptions(0, slices - 1, 1, 1, LoadRequest::Texture2D, false, 0, false);
        ASSERT_TRUE(t->start());
    }
    void load(const QString& path, int slices)
    {
        const int before = app->arrayCount();
        startLoad(path, slices);
        settle();
        ASSERT_EQ(app->arrayCount(), before + 1);
    }
    // A two-channel 16-bit multi-page TIFF of the pattern stack.
    QString writeStack(const QString& name, int x, int y, int z)
    {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(testsupport::writeStack({path}, MTIFF, x, y, z, 2, 16));
        return path;
    }
    QString saveSession(const QString& name)
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(dir.filePath(name)));
        app->saveSession();
        return SessionFile::withExtension(dir.filePath(name));
    }
    void loadSession(const QString& file)
    {
        Prompter::Script script;
        app->loadSession(file);
        settle();
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.asked().value(0).text);
    }

    GelkApplication* app = nullptr;
    QTemporaryDir dir;
    const QString startFolder = QDir::currentPath();
};

} // namespace

// A session of one 256 x 256 x 64 stack of two 16-bit channels (16 MiB of
// samples; its three slice sets take three times that in textures) loaded
// and closed twelve times: memory ends where the second round ended, give
// or take one and a half stacks, and nothing is left unfreed for want of a
// GL context.
TEST_F(StackClosingTest, SessionLoadedAndClosedTwelveTimesEndsWhereTheSecondRoundEnded)
{
    constexpr qint64 stackBytes = qint64(256) * 256 * 64 * 2 * 2;
    load(writeStack("two.tif", 256, 256, 64), 64);
    const QString session = saveSession("two");
    closeEverything();

    MessageCapture warnings(MessageCapture::WarningsOnly);
    std::vector<qint64> resident, allocated;
    for (int round = 0; round < 12; ++round) {
        loadSession(session);
        ASSERT_EQ(app->arrayCount(), 1);
        app->closeAll();
        settle();
        stopDrawing();
        resident.push_back(residentBytes());
        allocated.push_back(heldBytes());
    }
    QStringList figures;
    for (size_t i = 0; i < resident.size(); ++i)
        figures << QString("%1/%2").arg(resident[i] >> 20).arg(allocated[i] >> 20);
    const QString perRound = "MiB resident/allocated after each round: " + figures.join(" ");
    EXPECT_LT(allocated.back() - allocated[1], stackBytes * 3 / 2) << qPrintable(perRound);
    EXPECT_LT(resident.back() - resident[1], stackBytes * 3 / 2) << qPrintable(perRound);
    EXPECT_FALSE(warnings.contains("not freed")) << qPrintable(warnings.lines().join("\n"));
}

// Each way of closing frees the closed stacks' textures and slice lists in
// the share group, with the lists the view compiled from the closed current
// stack, and closing everything frees the palettes' textures too, while a
// stack left open keeps its own. The second stack of each case is
// loaded by a session over the open first one.
TEST_F(StackClosingTest, EveryWayOfClosingFreesTheClosedStacksTexturesListsAndPalettes)
{
    const QString path = writeStack("small.tif", 40, 32, 12);
    load(path, 12);
    const QString session = saveSession("small");
    closeEverything();

    enum Way { CloseOnlyStack, CloseCurrentOfTwo, CloseFirstOfTwo, CloseAllOfTwo };
    const struct {
        Way way;
        const char* what;
    } cases[] = {
        {CloseOnlyStack, "Close > Current of the only stack"},
        {CloseCurrentOfTwo, "Close > Current of the second of two stacks"},
        {CloseFirstOfTwo, "closing the first of two stacks from the stack manager"},
        {CloseAllOfTwo, "Close > All of two stacks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closeEverything();
        MessageCapture warnings(MessageCapture::WarningsOnly);
        load(path, 12);
        if (c.way != CloseOnlyStack)
            loadSession(session);
        ASSERT_EQ(app->arrayCount(), c.way == CloseOnlyStack ? 1 : 2);

        // The view's lists of the current stack bind its textures and call
        // its slice lists: drawn once, they go when the stack goes.
        EXPECT_FALSE(testsupport::grabView().isNull());
        stopDrawing();
        std::vector<GLuint> viewLists;
        for (GLuint l : app->currentView->renderListCache)
            if (l != 0)
                viewLists.push_back(l);
        EXPECT_FALSE(viewLists.empty());

        GLNames closed, kept;
        const bool currentCloses = c.way != CloseFirstOfTwo;
        switch (c.way) {
        case CloseOnlyStack:
            closed = GLNames::of(app->array(0));
            app->closeStack();
            break;
        case CloseCurrentOfTwo:
            closed = GLNames::of(app->array(1));
            kept = GLNames::of(app->array(0));
            app->closeStack();
            break;
        case CloseFirstOfTwo:
            closed = GLNames::of(app->array(0));
            kept = GLNames::of(app->array(1));
            app->closeStack(0);
            break;
        case CloseAllOfTwo:
            closed = GLNames::of(app->array(0));
            for (GLuint t : GLNames::of(app->array(1)).textures)
                closed.textures.push_back(t);
            closed.addPalettes();
            app->closeAll();
            break;
        }
        if (currentCloses)
            closed.lists.insert(closed.lists.end(), viewLists.begin(), viewLists.end());
        settle();
        stopDrawing();
        ASSERT_GT(closed.count(), 0);
        EXPECT_EQ(closed.alive(), 0) << "of " << closed.count() << " names";
        EXPECT_EQ(kept.alive(), kept.count());
        EXPECT_EQ(app->arrayCount(), c.way == CloseAllOfTwo || c.way == CloseOnlyStack ? 0 : 1);
        EXPECT_FALSE(warnings.contains("not freed")) << qPrintable(warnings.lines().join("\n"));
    }
}

// A load cancelled while it reads and uploads, and the load that follows
// it, leave nothing behind once the stack is closed again.
TEST_F(StackClosingTest, CancelledLoadAndTheLoadAfterItKeepNothing)
{
    constexpr qint64 stackBytes = qint64(256) * 256 * 64 * 2 * 2;
    const QString path = writeStack("two.tif", 256, 256, 64);
    load(path, 64);
    closeEverything();
    stopDrawing();
    const qint64 before = heldBytes();

    MessageCapture warnings(MessageCapture::WarningsOnly);
    for (int round = 0; round < 2; ++round) {
        {
            // Cancelled at its first progress, as the progress box's button
            // does, before the load goes on.
            LoadCatcher catcher;
            HeldLoad held(*app->fileThread);
            catcher.onProgress = [&](const Progress&) {
                app->stopLoading();
                held.open();
            };
            startLoad(path, 64);
            settle();
            ASSERT_TRUE(catcher.arrays.empty()) << "the load ended before it was cancelled";
            ASSERT_FALSE(catcher.events.empty());
        }
        load(path, 64);
        app->closeAll();
        settle();
        stopDrawing();
    }
    EXPECT_LT(heldBytes() - before, stackBytes / 2);
    EXPECT_FALSE(warnings.contains("not freed")) << qPrintable(warnings.lines().join("\n"));
}

// Close > Stack and Close > All of a large stack that was turned (a second
// slice set made by the view), filtered and exported give back the same,
// by the time the close returns: the textures the view drew are freed then,
// not at its next frame, and the status bar's memory figure is the one
// after the close. Each way is taken twice, after a first round without the
// filter that sets up what the driver keeps for good; nothing of the
// filter's work stays after the close either.
TEST_F(StackClosingTest, CloseStackAndCloseAllGiveBackTheSameAtOnceAndShowIt)
{
    constexpr qint64 stackBytes = qint64(512) * 512 * 96 * 2 * 2;
    const QString path = writeStack("big.tif", 512, 512, 96);
    QAction* closeStack = app->mainForm->findChild<QAction*>("closeStackAction");
    QAction* closeAll = app->mainForm->findChild<QAction*>("closeAllAction");
    QLabel* figure = app->mainForm->memoryLabel;
    ASSERT_TRUE(closeStack && closeAll && figure);

    // Memory and the status bar's figure when the close has returned, and
    // once the view has drawn again and the allocator was trimmed.
    struct After {
        qint64 resident, allocated;
        int shown;
        qint64 settledResident, settledAllocated;
        int settledFigure;
    };
    auto megabytes = [](const QString& text) { return text.section(' ', 1).chopped(2).toInt(); };
    auto round = [&](QAction* close, bool filtered) -> After {
        load(path, 96);
        GelkWidget* view = app->currentView;
        view->resetView();
        view->rotate(120, 0); // the rows
        EXPECT_FALSE(testsupport::grabView().isNull());
        if (filtered) {
            FilterThread* filter = app->filterThread;
            filter->setOperation(MedianFilter);
            filter->setKernel(3, 3);
            filter->setChannel(0);
            filter->setThreeD(false);
            EXPECT_TRUE(filter->start());
            filter->wait();
            settle();
        }
        EXPECT_FALSE(testsupport::grabView().isNull());
        app->exportThread->setFileName(dir.filePath("out.tif"));
        app->exportThread->setMode(1);
        app->exportThread->start();
        app->exportThread->wait();
        settle();

        close->trigger();
        EXPECT_EQ(app->arrayCount(), 0);
        After after{residentBytes(), heldBytes(), megabytes(figure->text()), 0, 0, 0};
        settle();
        app->currentView->renderThread->waitForPass();
        closeEverything(); // trims the allocator again
        stopDrawing();
        after.settledResident = residentBytes();
        after.settledAllocated = heldBytes();
        after.settledFigure = int(MemoryFigure::megabytes(MemoryFigure::allocatedBytes()));
        return after;
    };
    round(closeAll, false);
    const qint64 before = heldBytes();
    std::vector<After> byStack, byAll;
    for (int i = 0; i < 2; ++i) {
        byStack.push_back(round(closeStack, true));
        byAll.push_back(round(closeAll, true));
    }
    QStringList figures;
    for (const auto* list : {&byStack, &byAll})
        for (const After& a : *list)
            figures << QString("%1/%2 (%3/%4)")
                           .arg(a.resident >> 20)
                           .arg(a.allocated >> 20)
                           .arg(a.settledResident >> 20)
                           .arg(a.settledAllocated >> 20);
    const QString all = QString("MiB resident/allocated at the close (and settled) after Close > Stack, Stack, All, "
                                "All: %1; allocated before: %2")
                            .arg(figures.join(" "))
                            .arg(before >> 20);
    // Resident memory moves by the allocator's scattering and the view's
    // frames alone by a few tens of megabytes: compared more loosely.
    for (const auto* list : {&byStack, &byAll}) {
        for (const After& a : *list) {
            EXPECT_LT(a.allocated - a.settledAllocated, stackBytes / 8) << qPrintable(all);
            EXPECT_LT(a.resident - a.settledResident, stackBytes / 2) << qPrintable(all);
            EXPECT_NEAR(a.shown, a.settledFigure, 2) << qPrintable(all);
            EXPECT_LT(a.settledAllocated - before, stackBytes / 8) << qPrintable(all);
        }
    }
    // The two roads hold the same at the close. Resident memory creeps up
    // from round to round by itself (tens of megabytes over four rounds on a
    // loaded machine, with allocated memory unchanged): each road's is taken
    // above where its own round settles.
    for (int i = 0; i < 2; ++i) {
        const After& s = byStack[size_t(i)];
        const After& a = byAll[size_t(i)];
        EXPECT_LT(std::abs(s.allocated - a.allocated), stackBytes / 8) << qPrintable(all);
        EXPECT_LT(std::abs((s.resident - s.settledResident) - (a.resident - a.settledResident)), stackBytes / 2)
            << qPrintable(all);
    }
}
