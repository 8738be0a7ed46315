// The view and its render thread on a real GL context: stacks uploaded as
// textures, drawn by the thread, grabbed and compared with their samples;
// keys and drags sent with QTest; the events the thread posts; the render
// paths chosen from the capabilities; stopping and restarting many times.
#include "tests/render/view/viewtestsupport.h"
#include "render/view/lostcausethread.h"
#include "render/view/nvidiathread.h"
#include "tests/support/testpaths.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <cmath>
#include <thread>

using namespace viewtest;

namespace {

class ViewTest : public ViewFixture<TestContext>
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        ctx = std::make_unique<TestContext>();
        installViewContext(ctx.get());
    }

    void TearDown() override
    {
        window.reset(); // the view stops its thread and frees its lists
        gltest::sharedWidget()->makeCurrent();
        installViewContext(nullptr);
        ctx.reset();
    }

    // As the application does: stacks change with rendering stopped.
    void addStack(VoxelArray* array)
    {
        if (view)
            view->stopRendering();
        ASSERT_NE(array, nullptr);
        ctx->arrays.push_back(array);
        ctx->index = int(ctx->arrays.size()) - 1;
    }

    // Two slices, 200 in front (slice 0) and 100 behind, one channel.
    void addTwoSliceStack()
    {
        if (view)
            view->stopRendering();
        addStack(uploadStack({makeSlicedStack(64, 64, 2, 1, [](int z, int) { return z == 0 ? 200 : 100; })}));
    }

    int centre(const QImage& image) { return grey(image, image.width() / 2, image.height() / 2); }

};

bool contextIsGuiThreads(GelkWidget* view)
{
    return view->context()->contextHandle()->thread() == QCoreApplication::instance()->thread();
}

} // namespace

// ------------------------------------------------------------ render paths

TEST_F(ViewTest, RenderPathFollowsCapabilities)
{
    struct Row
    {
        int mode;
        const char* log;
        bool nvidia, lostCause;
    };
    const Row rows[] = {
        {0, "Using GLThread", false, false},
        {1, "Using NvidiaThread", true, false},
        {2, "Using AtiThread", true, false},
        {3, "Using Lost Cause Thread", false, true},
    };
    for (const Row& row : rows) {
        gltest::MessageCatcher messages;
        makeView(row.mode);
        EXPECT_EQ(view->renderMode, row.mode);
        EXPECT_TRUE(messages.contains(QString::fromLatin1(row.log))) << row.log;
        EXPECT_EQ(dynamic_cast<NvidiaThread*>(view->renderThread) != nullptr, row.nvidia) << row.mode;
        EXPECT_EQ(dynamic_cast<LostCauseThread*>(view->renderThread) != nullptr, row.lostCause) << row.mode;
        // The palette editor needs paletted textures or programs with multitexture.
        QAction* palettes = nullptr;
        for (QAction* a : view->contextMenu->actions())
            if (a->text() == QLatin1String("Palettes"))
                palettes = a;
        ASSERT_NE(palettes, nullptr);
        EXPECT_EQ(palettes->isEnabled(), row.mode != 3) << row.mode;
        window.reset();
    }
}

TEST_F(ViewTest, UnsupportedCardShowsItsMessageAndAnswersGrabs)
{
    makeView(3, QSize(300, 200));
    view->startRendering();
    settle();
    // The message frame is on screen: read it back with the context the pass gave back.
    ASSERT_TRUE(contextIsGuiThreads(view));
    view->makeCurrent();
    // This driver keeps the frame in the back buffer after the swap; the
    // front buffer of an Xvfb window reads back empty.
    std::vector<unsigned char> pixels(size_t(view->width()) * view->height() * 4);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, view->width(), view->height(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    view->doneCurrent();
    gltest::sharedWidget()->makeCurrent();
    int lit = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        lit += pixels[i] > 128;
    EXPECT_GT(lit, 50) << "the two lines of text";
    // Copy, snapshots and movies grab the message like any other frame,
    // promptly and every time.
    for (int i = 0; i < 3; ++i) {
        ctx->setGrabbedImage(QImage());
        ASSERT_TRUE(view->grabFrame(testsupport::HangGuardMs)) << i << ": " << view->errorString().toStdString();
        settle();
        const QImage image = ctx->grabbedImage();
        ASSERT_EQ(image.size(), QSize(300, 200)) << i;
        int grabbedLit = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                grabbedLit += grey(image, x, y) > 128;
        EXPECT_GT(grabbedLit, 50) << i << ": the grab holds the message";
    }
    EXPECT_FALSE(view->renderThread->grabRequested);
}

// ------------------------------------------------------------ passes

TEST_F(ViewTest, PassWithoutStackEndsWithMutexFreeAndContextBack)
{
    makeView(0);
    const long long frames = view->renderThread->frameCount();
    view->startRendering();
    settle();
    EXPECT_GT(view->renderThread->frameCount(), frames);
    EXPECT_TRUE(ctx->renderMutex()->tryLock());
    ctx->renderMutex()->unlock();
    EXPECT_TRUE(contextIsGuiThreads(view));
    EXPECT_EQ(ctx->dialog.countOf(RotationEvent::Type), 0) << "no frame steps without a stack";
}

TEST_F(ViewTest, RealStackFileIsDrawnAndGrabbed)
{
    GELK_REQUIRE_SAMPLE("tiff/mri-stack_ij_8bit.tif");
    auto* file = new ImageFile(QStringList{testpaths::sample("tiff/mri-stack_ij_8bit.tif")});
    ASSERT_TRUE(file->readAll());
    file->generateStatistics();
    addStack(uploadStack({file}));
    makeView(0, QSize(300, 200));
    const QImage image = grab();
    ASSERT_EQ(image.size(), QSize(300, 200));
    // The front slice fills the centred square viewport: its samples show.
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += grey(image, x, y) > 0;
    EXPECT_GT(lit, 2000);
    // Outside the square (x < 50 or x >= 250) nothing is drawn.
    EXPECT_EQ(grey(image, 10, 100), 0);
    EXPECT_EQ(grey(image, 290, 100), 0);
}

TEST_F(ViewTest, FrontSliceShowsAndTurningSwitchesAndReusesLists)
{
    addTwoSliceStack();
    makeView(0);
    EXPECT_NEAR(centre(grab()), 200, 1) << "XY FORWARD draws slice 0 last";
    const GLuint forward = view->mainList;
    EXPECT_EQ(view->viewOrientation(), 0);

    view->changeVoxelRotation(0, 180, 0);
    EXPECT_NEAR(centre(grab()), 100, 1) << "XY REVERSE draws slice 1 last";
    EXPECT_EQ(view->viewOrientation(), 1);
    EXPECT_NE(view->mainList, forward);

    view->changeVoxelRotation(0, 0, 0);
    EXPECT_NEAR(centre(grab()), 200, 1);
    EXPECT_EQ(view->mainList, forward) << "the cached list is reused";
    int compiled = 0;
    for (GLuint l : view->renderListCache)
        compiled += l != 0;
    EXPECT_EQ(compiled, 2);

    // A forced rebuild (key R) compiles the current list anew and drops the others.
    QTest::keyClick(view, 'R');
    EXPECT_NEAR(centre(grab()), 200, 1);
    compiled = 0;
    for (GLuint l : view->renderListCache)
        compiled += l != 0;
    EXPECT_EQ(compiled, 1);
}

TEST_F(ViewTest, ChannelChangeIsSeenFromEveryOrientation)
{
    addTwoSliceStack();
    makeView(0);
    EXPECT_NEAR(centre(grab()), 200, 1);
    view->changeVoxelRotation(0, 180, 0);
    EXPECT_NEAR(centre(grab()), 100, 1);
    // Switch the channel off while looking from the back: gone there...
    view->stopRendering();
    ctx->currentArray()->channels[0].state = Off;
    view->startRendering();
    EXPECT_EQ(centre(grab()), 0);
    // ... and from the front, whose list was compiled before the change.
    view->changeVoxelRotation(0, 0, 0);
    EXPECT_EQ(centre(grab()), 0);
}

TEST_F(ViewTest, CropBoxOutsideTheStackDrawsWithoutReadingPastItsLists)
{
    addTwoSliceStack();
    makeView(0);
    view->stopRendering();
    ctx->currentArray()->cropBox[5] = 40; // zmax far past the two slices
    view->renderThread->renderListDirty = true;
    gltest::MessageCatcher messages;
    EXPECT_NEAR(centre(grab()), 200, 1);
    EXPECT_TRUE(messages.contains(QStringLiteral("outside the stack")));
}

TEST_F(ViewTest, StackSwitchShowsTheNewStack)
{
    // Stacks of both texture targets open side by side (the stack-open
    // details choose either); the keys switch between them while the view
    // keeps the target it had.
    struct Row
    {
        GLenum first, second;
    };
    const Row rows[] = {{GL_TEXTURE_2D, GL_TEXTURE_2D}, {GL_TEXTURE_3D, GL_TEXTURE_2D}, {GL_TEXTURE_2D, GL_TEXTURE_3D}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "targets " << r.first << " then " << r.second);
        addStack(uploadStack({makeSlicedStack(64, 64, 2, 1, [](int z, int) { return z == 0 ? 200 : 100; })}, r.first));
        addStack(uploadStack({makeSlicedStack(64, 64, 2, 1, [](int, int) { return 60; })}, r.second));
        ctx->index = 0;
        makeView(0);
        EXPECT_NEAR(centre(grab()), 200, 1);
        QTest::keyClick(view, Qt::Key_BracketRight);
        EXPECT_EQ(ctx->index, 1);
        EXPECT_NEAR(centre(grab()), 60, 1) << "same orientation and time point, other stack";
        QTest::keyClick(view, Qt::Key_BracketLeft);
        EXPECT_NEAR(centre(grab()), 200, 1) << "and back";
        window.reset();
        view = nullptr;
        gltest::sharedWidget()->makeCurrent();
        for (VoxelArray* a : ctx->arrays)
            delete a;
        ctx->arrays.clear();
        ctx->index = -1;
    }
}

TEST_F(ViewTest, RebuildAskedOutsideThePassOnlyMarksTheLists)
{
    addTwoSliceStack();
    makeView(0);
    EXPECT_NEAR(centre(grab()), 200, 1);
    ASSERT_NE(view->mainList, 0u);

    // The next pass turns round and stops mid-frame, drawing from the cache.
    ctx->holdFrames = true;
    view->changeVoxelRotation(0, 180, 0);
    ASSERT_TRUE(waitUntil([&] { return ctx->frameHeld.load(); }));
    // The GUI thread, with the share root's context current as it often has
    // (start-up, palette uploads), asks for rebuilds as the stack manager and
    // the loaders do.
    gltest::sharedWidget()->makeCurrent();
    const std::vector<GLuint> cache = view->renderListCache;
    const GLuint list = view->mainList;
    view->renderThread->renderListDirty = false;
    for (int i = 0; i < 2000; ++i)
        view->rebuild_render_list(i % 2 == 0);
    EXPECT_EQ(view->renderListCache, cache) << "the GUI thread changed the cache the pass draws from";
    EXPECT_EQ(view->mainList, list);
    EXPECT_TRUE(view->renderThread->renderListDirty);
    ctx->holdFrames = false;
    settle();

    // The pass rebuilt from scratch at its frame: only the back view's list.
    EXPECT_NEAR(centre(grab()), 100, 1);
    int compiled = 0;
    for (GLuint l : view->renderListCache)
        compiled += l != 0;
    EXPECT_EQ(compiled, 1);
}

// A grab asked for while a pass is in the middle of a frame is answered by
// a frame begun after the request, which shows the change the caller made
// first: Copy, snapshots and movie frames must not take the frame before it.
TEST_F(ViewTest, GrabWaitsForAFrameBegunAfterTheRequest)
{
    addTwoSliceStack();
    makeView(0);
    EXPECT_NEAR(centre(grab()), 200, 1);
    ctx->setGrabbedImage(QImage());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const double turn = round == 0 ? 180 : 0;
        // A pass stops in its frame, its rotation already taken up...
        ctx->frameHeld = false;
        ctx->holdFrames = true;
        view->startRendering();
        ASSERT_TRUE(waitUntil([&] { return ctx->frameHeld.load(); }));
        // ...while the caller turns the view and asks for its frame.
        view->changeVoxelRotation(0, turn, 0);
        view->renderThread->requestGrab();
        view->startRendering();
        ctx->holdFrames = false;
        ASSERT_TRUE(waitUntil([&] { return view->renderThread->grabDone(); }));
        settle();
        EXPECT_NEAR(centre(ctx->grabbedImage()), round == 0 ? 100 : 200, 1) << "the grab shows the frame before the turn";
        ctx->setGrabbedImage(QImage());
    }
}

// ------------------------------------------------------------ events

TEST_F(ViewTest, OneRotationEventPerFrame)
{
    addTwoSliceStack();
    makeView(0);
    ctx->dialog.records.clear();
    const long long frames = view->renderThread->frameCount();
    view->changeVoxelRotation(10, 20, 30);
    settle();
    // Expose events may ask for a frame more; each frame posts one event.
    const long long drawn = view->renderThread->frameCount() - frames;
    ASSERT_GE(drawn, 1);
    ASSERT_EQ(ctx->dialog.countOf(RotationEvent::Type), drawn);
    EXPECT_DOUBLE_EQ(ctx->dialog.records[0].x, 10);
    EXPECT_DOUBLE_EQ(ctx->dialog.records[0].y, 20);
    EXPECT_DOUBLE_EQ(ctx->dialog.records[0].z, 30);
}

TEST_F(ViewTest, RecordedKeyFramesCountUp)
{
    addTwoSliceStack();
    makeView(0);
    ctx->record = true;
    for (int i = 0; i < 3; ++i) {
        view->startRendering();
        settle();
    }
    ctx->record = false;
    std::vector<int> counts;
    for (const Receiver::Record& r : ctx->application.records)
        if (r.type == KeyFrameRecordedEvent::Type)
            counts.push_back(r.count);
    // One key frame per frame (expose events may add a frame): counts 1, 2, 3, ...
    ASSERT_GE(counts.size(), 3u);
    for (size_t i = 0; i < counts.size(); ++i)
        EXPECT_EQ(counts[i], int(i) + 1);
    ASSERT_EQ(ctx->keyFrames().size(), counts.size());
    EXPECT_EQ(ctx->keyFrames()[2]->number, 2);
    EXPECT_EQ(ctx->keyFrames()[0]->channels.size(), 1u);
}

TEST_F(ViewTest, PlaybackStepsAndWrapsUntilStoppedAndPausesForMovies)
{
    std::vector<ImageFile*> files;
    for (int t = 0; t < 3; ++t)
        files.push_back(makeSlicedStack(32, 32, 2, 1, [t](int, int) { return 50 + 50 * t; }));
    addStack(uploadStack(files));
    makeView(0);
    VoxelArray* stack = ctx->currentArray();
    view->renderThread->timePointsPerSecond = 100;
    view->renderThread->playing = true;
    view->startRendering();
    ASSERT_TRUE(waitUntil([&] { return ctx->manager.countOf(TimePointAdvancedEvent::Type) >= 4; }));
    view->renderThread->playing = false;
    settle();
    const int steps = ctx->manager.countOf(TimePointAdvancedEvent::Type);
    EXPECT_EQ(stack->currentTimePoint(), steps % 3) << "one event per step, wrapping after the last";

    // While a movie is made playback does not advance, nor keep the pass going.
    ctx->movie = true;
    view->renderThread->playing = true;
    const int before = stack->currentTimePoint();
    view->startRendering();
    settle(); // the pass ends although playing is on
    EXPECT_EQ(stack->currentTimePoint(), before);
    EXPECT_EQ(ctx->manager.countOf(TimePointAdvancedEvent::Type), steps);
    view->renderThread->playing = false;
    ctx->movie = false;
}

TEST_F(ViewTest, FlashCycleAndToggleStepPerFlash)
{
    addStack(uploadStack({makeSlicedStack(16, 16, 2, 4, [](int, int c) { return 40 * (c + 1); })}));
    makeView(0);
    std::vector<Channel>& ch = ctx->currentArray()->channels;
    view->stopRendering();
    ch[0].state = Cycle;
    ch[1].state = CycleHidden;
    ch[2].state = Flash;
    ch[3].state = Toggle;
    ch[3].palette = 1;
    ch[3].alternatePalette = 2;
    ctx->flash = 0; // a flash step at every frame
    // Each frame is one step; two steps bring every channel back.
    auto expectStates = [&](long long steps) {
        const bool odd = steps % 2 == 1;
        EXPECT_EQ(ch[0].state, odd ? CycleHidden : Cycle) << steps;
        EXPECT_EQ(ch[1].state, odd ? Cycle : CycleHidden) << "the cycle wraps to the first";
        EXPECT_EQ(ch[2].state, odd ? FlashHidden : Flash);
        EXPECT_EQ(ch[3].palette, odd ? 2 : 1);
        EXPECT_EQ(ch[3].alternatePalette, odd ? 1 : 2);
    };
    const long long start = view->renderThread->frameCount();
    view->startRendering();
    settle();
    expectStates(view->renderThread->frameCount() - start);
    view->startRendering();
    settle();
    expectStates(view->renderThread->frameCount() - start);
}

// ------------------------------------------------------------ input

TEST_F(ViewTest, ArrowKeysTurnTheView)
{
    addTwoSliceStack();
    makeView(0);
    QTest::keyClick(view, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(view->rotation[1], 359.0);
    QTest::keyClick(view, Qt::Key_Up);
    EXPECT_DOUBLE_EQ(view->rotation[0], 359.0);
    QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(view->rotation[2], 1.0);
    QTest::keyClick(view, Qt::Key_Down);
    EXPECT_DOUBLE_EQ(view->rotation[0], 0.0);
    settle();
    // The render thread draws with what the keys set.
    EXPECT_FALSE(ctx->dialog.records.empty());
    EXPECT_DOUBLE_EQ(ctx->dialog.records.back().z, 1.0);
    view->changeVoxelRotation(400, 0, 0);
    EXPECT_DOUBLE_EQ(view->rotation[0], 400.0) << "stored as given";
}

TEST_F(ViewTest, PlusAndMinusStepTimePointsWithWrap)
{
    std::vector<ImageFile*> files;
    for (int t = 0; t < 3; ++t)
        files.push_back(makeSlicedStack(16, 16, 2, 1, [](int, int) { return 90; }));
    addStack(uploadStack(files));
    addStack(uploadStack({makeSlicedStack(16, 16, 2, 1, [](int, int) { return 90; })}));
    ctx->index = 0;
    makeView(0);
    QSignalSpy changed(view, &GelkWidget::timePointChanged);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_EQ(ctx->currentArray()->currentTimePoint(), 2) << "minus on the first goes to the last";
    QTest::keyClick(view, Qt::Key_Plus);
    EXPECT_EQ(ctx->currentArray()->currentTimePoint(), 0) << "plus on the last goes to the first";
    EXPECT_EQ(changed.count(), 2);
    ctx->index = 1; // one time point: nothing changes, nothing is emitted
    QTest::keyClick(view, Qt::Key_Plus);
    QTest::keyClick(view, Qt::Key_Minus);
    EXPECT_EQ(changed.count(), 2);
    settle();
}

TEST_F(ViewTest, BracketsChangeStackOnlyWithSeveral)
{
    addTwoSliceStack();
    makeView(0);
    gltest::MessageCatcher messages;
    QTest::keyClick(view, Qt::Key_BracketLeft);
    QTest::keyClick(view, Qt::Key_BracketRight);
    EXPECT_EQ(ctx->index, 0);
    EXPECT_TRUE(messages.contains(QStringLiteral("previous stack")));
    EXPECT_TRUE(messages.contains(QStringLiteral("next stack")));
    addTwoSliceStack();
    ctx->index = 0;
    QTest::keyClick(view, Qt::Key_BracketLeft);
    EXPECT_EQ(ctx->index, 1) << "before the first comes the last";
    QTest::keyClick(view, Qt::Key_BracketRight);
    EXPECT_EQ(ctx->index, 0);
    settle();
}

TEST_F(ViewTest, ScaleKeysNeedAStack)
{
    makeView(0);
    {
        gltest::MessageCatcher messages;
        QTest::keyClick(view, 'X');
        EXPECT_TRUE(messages.contains(QStringLiteral("increase x scale")));
        settle(); // the pass may still write messages to the catcher
    }
    addTwoSliceStack();
    VoxelArray* stack = ctx->currentArray();
    stack->preserveScale = true;
    stack->referenceScale[0] = 1;
    stack->referenceScale[1] = 2;
    stack->referenceScale[2] = 4;
    QSignalSpy scaled(view, &GelkWidget::scaleChanged);
    QTest::keyClick(view, 'X');
    EXPECT_DOUBLE_EQ(stack->scale[0], 1.01);
    EXPECT_DOUBLE_EQ(stack->scale[1], 2.02);
    EXPECT_DOUBLE_EQ(stack->scale[2], 4.04);
    EXPECT_EQ(scaled.count(), 1);
    settle();
}

TEST_F(ViewTest, EscapeClosesTheMainWindowThroughItsClose)
{
    makeView(0);
    QTest::keyClick(view, Qt::Key_Escape);
    EXPECT_EQ(window->closes, 1);
    EXPECT_FALSE(window->isVisible());
    settle();
}

TEST_F(ViewTest, FunctionKeyAndMenuReachTheApplication)
{
    makeView(0);
    QTest::keyClick(view, Qt::Key_F1);
    ASSERT_EQ(ctx->helpPages.size(), 1);
    EXPECT_TRUE(ctx->helpPages[0].endsWith(QLatin1String("/docs/help.html")));

    QStringList texts;
    for (QAction* a : view->contextMenu->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Open Stack", "Manage Stacks", "Palettes", "Volumes", "Close All", "View",
                                  "Cut Planes", "Renderer", "Take Snapshot", "Make Movie", "Help",
                                  "Video card capabilities", "About", "E&xit"}));
    for (bool movie : {true, false}) {
        ctx->movie = movie;
        QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
        EXPECT_TRUE(view->contextMenu->isVisible());
        EXPECT_EQ(view->closeAllItem->isEnabled(), !movie);
        view->contextMenu->hide();
    }
    // The exit entry closes the main window.
    view->contextMenu->actions().last()->trigger();
    EXPECT_EQ(window->closes, 1);
    settle();
}

namespace {

void send(QWidget* w, QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), button, buttons, mods);
    QCoreApplication::sendEvent(w, &e);
}

void drag(QWidget* w, QPoint from, QPoint to, Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    send(w, QEvent::MouseButtonPress, from, button, button, mods);
    send(w, QEvent::MouseMove, to, Qt::NoButton, button, mods);
    send(w, QEvent::MouseButtonRelease, to, button, Qt::NoButton, mods);
}

} // namespace

TEST_F(ViewTest, DragsTurnMoveAndScale)
{
    addTwoSliceStack();
    makeView(0);
    // A left drag of a quarter of the width turns 45 degrees about y. The
    // pass it starts waits for the render mutex, so the spin has not turned
    // the view further yet.
    ctx->renderMutex()->lock();
    drag(view, QPoint(100, 100), QPoint(164, 100), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view->rotation[1], 45.0);
    EXPECT_DOUBLE_EQ(view->rotation[0], 0.0);
    EXPECT_EQ(view->spin[0], -64) << "a long drag keeps the view turning";
    const long long frames = view->renderThread->frameCount();
    ctx->renderMutex()->unlock();
    // Each frame turns by the drag again (64 of 256 pixels: 45 degrees).
    ASSERT_TRUE(waitUntil([&] { return view->renderThread->frameCount() > frames; }));
    view->stopRendering();
    // The frame drawing when the stop came may have seen the spin cleared.
    const long long drawn = view->renderThread->frameCount() - frames;
    const double turned = view->rotation[1];
    bool spun = false;
    for (long long m : {drawn - 1, drawn})
        spun = spun || (m >= 1 && std::abs(wrapViewAngle(45.0 + 45.0 * double(m)) - turned) < 1e-9);
    EXPECT_TRUE(spun) << turned << " degrees after " << drawn << " frames";
    EXPECT_DOUBLE_EQ(view->rotation[0], 0.0);
    settle();
    ctx->dialog.records.clear();
    view->changeVoxelRotation(0, 0, 0);
    settle();

    drag(view, QPoint(100, 100), QPoint(100, 164), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(view->translation[1], -0.25);
    drag(view, QPoint(100, 100), QPoint(164, 100), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(ctx->currentArray()->scale[0], 1.25);
    drag(view, QPoint(100, 100), QPoint(132, 132), Qt::MiddleButton, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(view->translation[2], 0.25);
    drag(view, QPoint(100, 100), QPoint(132, 132), Qt::MiddleButton);
    EXPECT_DOUBLE_EQ(view->rotation[2], 45.0);
    view->stopRendering();
    settle();
}

TEST_F(ViewTest, ShortDragStopsLongDragSpins)
{
    addTwoSliceStack();
    makeView(0);
    drag(view, QPoint(100, 100), QPoint(102, 100), Qt::LeftButton);
    EXPECT_EQ(view->spin[0], 0) << "2 pixels: stops on release";
    settle();
    drag(view, QPoint(100, 100), QPoint(103, 100), Qt::LeftButton);
    EXPECT_EQ(view->spin[0], -3) << "3 pixels: keeps turning";
    const long long frames = view->renderThread->frameCount();
    ASSERT_TRUE(waitUntil([&] { return view->renderThread->frameCount() > frames + 3; }));
    EXPECT_TRUE(view->renderThread->isRunning());
    view->stopRendering();
    EXPECT_FALSE(view->renderThread->isRunning());
    // A press stops the turning as well.
    drag(view, QPoint(100, 100), QPoint(110, 100), Qt::LeftButton);
    send(view, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(view->spin[0], 0);
    send(view, QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    settle();
}

TEST_F(ViewTest, AspectLockKeepsTheRatio)
{
    makeView(0, QSize(400, 300));
    view->toggleWindowAspectRatio(true);
    view->changeWindowDimensions(800, 300);
    EXPECT_EQ(view->size(), QSize(800, 600));
    view->changeWindowDimensions(800, 150);
    EXPECT_EQ(view->size(), QSize(200, 150));
    settle();
}

TEST_F(ViewTest, RotateWrapsAndRejectsOtherAxes)
{
    makeView(0);
    QSignalSpy rotated(view, &GelkWidget::rotationChanged);
    view->rotate(-1, 0);
    EXPECT_DOUBLE_EQ(view->rotation[0], 359.0);
    view->rotate(725, 1);
    EXPECT_DOUBLE_EQ(view->rotation[1], 5.0);
    view->rotate(1e300, 2); // no endless subtracting of 360
    EXPECT_GE(view->rotation[2], 0.0);
    EXPECT_LT(view->rotation[2], 360.0);
    gltest::MessageCatcher messages;
    view->rotate(1, 3);
    EXPECT_TRUE(messages.contains(QStringLiteral("non-existant axis")));
    EXPECT_EQ(rotated.count(), 4) << "the values are emitted in every case";
}

TEST_F(ViewTest, KeyFrameIsApplied)
{
    addTwoSliceStack();
    makeView(0);
    KeyFrame frame(10, 20, 30, 0.1, 0.2, 0.3, 2, 3, 4, 5, -1, -1, -1, -1, 1, 0, 0);
    frame.channels.resize(1);
    frame.channels[0].state = FlashHidden;
    frame.channels[0].palette = 3;
    view->loadFrame(frame);
    VoxelArray* stack = ctx->currentArray();
    EXPECT_DOUBLE_EQ(view->rotation[1], 20);
    EXPECT_DOUBLE_EQ(view->translation[2], 0.3);
    EXPECT_DOUBLE_EQ(stack->scale[2], 4);
    EXPECT_EQ(stack->cropBox[0], 5);
    EXPECT_EQ(stack->cropBox[1], 63) << "a bound below 0 leaves the stack's";
    EXPECT_EQ(stack->cropBox[5], 1);
    EXPECT_EQ(stack->channels[0].state, FlashHidden);
    EXPECT_EQ(stack->channels[0].palette, 3);
    settle();
}

// ------------------------------------------------------------ stop and restart

TEST_F(ViewTest, StopAndRestartManyTimes)
{
    addTwoSliceStack();
    makeView(0);
    for (int i = 0; i < 400; ++i) {
        switch (i % 5) {
        case 0: // a spinning pass, stopped with a wait
            view->spin[0] = 5;
            view->startRendering();
            view->stopRendering();
            break;
        case 1: // a stop asked for without waiting, then a new start
            view->spin[1] = 4;
            view->startRendering();
            view->requestStop();
            view->spin[1] = 0;
            view->startRendering();
            break;
        case 2: // starts while a pass is finishing
            view->changeVoxelRotation(i, 0, 0);
            view->changeVoxelRotation(0, i, 0);
            break;
        case 3: // a resize between passes
            view->renderThread->resize(QSize(200 + i % 7, 256));
            view->startRendering();
            break;
        default:
            view->stopRendering();
            break;
        }
        if (i % 50 == 0)
            QCoreApplication::processEvents();
    }
    view->stopRendering();
    EXPECT_FALSE(view->renderThread->isRunning());
    EXPECT_TRUE(ctx->renderMutex()->tryLock());
    ctx->renderMutex()->unlock();
    EXPECT_TRUE(contextIsGuiThreads(view));
    // The last state is what the next frame shows.
    view->changeVoxelRotation(0, 0, 0);
    EXPECT_NEAR(centre(grab()), 200, 1);
}

TEST_F(ViewTest, WorkerThreadStopsAndStartsRendering)
{
    addTwoSliceStack();
    makeView(0);
    const long long passes = view->renderThread->passCount();
    std::thread worker([&] {
        view->stopRendering();
        view->startRendering(); // carried out by the GUI thread
    });
    worker.join();
    ASSERT_TRUE(waitUntil([&] { return view->renderThread->passCount() > passes; }));
    settle();
    EXPECT_TRUE(contextIsGuiThreads(view));
}

TEST_F(ViewTest, ViewDeletedWhileSpinning)
{
    addTwoSliceStack();
    makeView(0);
    view->spin[0] = 7;
    view->startRendering();
    ASSERT_TRUE(waitUntil([&] { return view->renderThread->frameCount() > 2; }));
    window.reset(); // stops the pass, waits, frees the lists
    view = nullptr;
    EXPECT_TRUE(ctx->renderMutex()->tryLock());
    ctx->renderMutex()->unlock();
}
