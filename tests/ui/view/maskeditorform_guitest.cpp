// The mask editor in the started program: every showing puts a grab of the
// current view on its 256 x 256 canvas (the top left of a larger view, tiles
// of a smaller one); without a stack, a canvas or an answering render thread
// showing returns at once.
#include "app/gelkapp.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "tests/support/messagecapture.h"
#include "tests/support/startedapp.h"
#include "ui/main/mainform.h"
#include "ui/view/maskeditorform.h"
#include "ui/view/viewgrab.h"

#include <QAction>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class MaskEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        view = app->currentView;
        ASSERT_NE(view, nullptr);
        testsupport::closeAllStacks();
        app->createMaskEditorForm(false);
        form = app->maskEditorForm;
        ASSERT_NE(form, nullptr);
        ASSERT_NE(form->canvas, nullptr);
    }
    void TearDown() override
    {
        form->hide();
        testsupport::closeAllStacks();
        if (savedSize.isValid()) {
            view->setMinimumSize(128, 128);
            view->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            view->changeWindowDimensions(savedSize.width(), savedSize.height());
        }
    }
    // Resizes the view and waits until a grab has that size.
    QImage viewAt(int w, int h)
    {
        if (!savedSize.isValid())
            savedSize = view->size();
        // Held at that size while the test runs (the main window's layout
        // would otherwise be free to change it).
        view->setFixedSize(w, h);
        app->mainForm->adjustSize();
        // Until two frames in a row agree: the first frames after a resize
        // may still show parts of the window not yet exposed.
        QImage image, previous;
        EXPECT_TRUE(testsupport::waitUntil(
            [&] {
                previous = image;
                image = ViewGrab().grab(testsupport::HangGuardMs);
                return image.size() == QSize(w, h) && image == previous;
            }))
            << image.width() << "x" << image.height();
        return image;
    }
    // The pixel at (x, y) of the grab expected at canvas pixel (x, y).
    static bool samePixels(const QImage& canvas, const QImage& frame)
    {
        for (int y = 0; y < 256; y += 5)
            for (int x = 0; x < 256; x += 5)
                if (canvas.pixel(x, y) != (frame.pixel(x % frame.width(), y % frame.height()) | 0xff000000u))
                    return false;
        return true;
    }

    GelkApplication* app = nullptr;
    GelkWidget* view = nullptr;
    MaskEditorForm* form = nullptr;
    QSize savedSize;
};

} // namespace

TEST_F(MaskEditorTest, ControlsAsTheFormGivesThem)
{
    EXPECT_EQ(form->windowTitle(), "Mask of Zero");
    EXPECT_EQ(form->objectName(), "MaskEdit");
    EXPECT_EQ(form->canvas->sceneRect(), QRectF(0, 0, 256, 256));
    EXPECT_TRUE(form->toolButton3->isChecked());
    EXPECT_EQ(form->spinBox1->minimum(), 0);
    EXPECT_EQ(form->spinBox2->minimum(), 1);
    EXPECT_EQ(form->pushButton6->text(), "Threshold");
}

TEST_F(MaskEditorTest, ALargeViewPutsItsTopLeftOnTheCanvas)
{
    // A stack whose left part lies inside the canvas's corner.
    testsupport::addUniformStack(64, 64, 8, 1, 220);
    const QImage frame = viewAt(800, 600);
    app->mainForm->windowMaskEditorAction->setChecked(true);
    ASSERT_TRUE(form->isVisible());
    const QImage canvas = form->canvasImage();
    ASSERT_EQ(canvas.size(), QSize(256, 256));
    EXPECT_TRUE(samePixels(canvas, frame));
    EXPECT_TRUE(ViewGrab().grab(testsupport::HangGuardMs).size() == QSize(800, 600));
    // The grabbed image is free again for the next user.
    EXPECT_TRUE(viewContext()->grabbedImage().isNull());

    // Hiding keeps the picture and switches the toggle off.
    form->hide();
    EXPECT_FALSE(app->mainForm->windowMaskEditorAction->isChecked());
    EXPECT_EQ(form->canvasImage(), canvas);
}

TEST_F(MaskEditorTest, ASmallViewIsRepeatedAsTilesAndEachShowingGrabsAgain)
{
    testsupport::addUniformStack(64, 64, 8, 1, 220);
    const QImage frame = viewAt(200, 200);
    app->createMaskEditorForm(true);
    ASSERT_TRUE(app->mainForm->windowMaskEditorAction->isChecked());
    const QImage first = form->canvasImage();
    EXPECT_TRUE(samePixels(first, frame));
    // Column 210 of the canvas is column 10 of the second tile.
    EXPECT_EQ(first.pixel(210, 100), first.pixel(10, 100));

    // The stack moved: the next showing shows the new frame.
    form->hide();
    view->changeVoxelTranslation(0.4, 0, 0);
    const QImage moved = ViewGrab().grab(testsupport::HangGuardMs);
    ASSERT_NE(moved, frame);
    form->show();
    const QImage second = form->canvasImage();
    EXPECT_TRUE(samePixels(second, moved));
    EXPECT_NE(second, first);
    view->changeVoxelTranslation(0, 0, 0);
}

TEST_F(MaskEditorTest, WithoutAStackShowingReturnsAtOnce)
{
    const QImage before = form->canvasImage();
    // With the view's thread held off, a grab asked for could only give up
    // after its limit, with a warning: none may be asked.
    testsupport::MessageCapture warnings(testsupport::MessageCapture::WarningsOnly);
    app->renderMutex.lock();
    app->createMaskEditorForm(true);
    app->renderMutex.unlock();
    EXPECT_TRUE(warnings.lines().isEmpty()) << qPrintable(warnings.lines().join("\n"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->canvasImage(), before);
}

TEST_F(MaskEditorTest, AGrabThatNeverComesGivesUpAndLeavesTheCanvas)
{
    testsupport::addUniformStack(32, 32, 4, 1, 220);
    const QImage frame = viewAt(200, 200);
    app->createMaskEditorForm(true);
    const QImage shown = form->canvasImage();
    ASSERT_TRUE(samePixels(shown, frame));
    form->hide();
    // The stack moved, so a grab would give another picture; but another
    // part holds the grabbed image and never gives it back. Showing gives
    // up on the grab and keeps the picture it had.
    view->changeVoxelTranslation(0.4, 0, 0);
    ASSERT_NE(ViewGrab().grab(testsupport::HangGuardMs), frame);
    viewContext()->setGrabbedImage(QImage(4, 4, QImage::Format_RGB32));
    form->show();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->canvasImage(), shown);
    viewContext()->setGrabbedImage(QImage());
    view->changeVoxelTranslation(0, 0, 0);

    // A render thread that does not answer: stop the view's thread from
    // drawing by holding the render mutex past the wait.
    ViewGrab grabber;
    app->renderMutex.lock();
    EXPECT_TRUE(grabber.grab(300).isNull());
    EXPECT_FALSE(grabber.errorString().isEmpty());
    EXPECT_TRUE(view->renderThread->grabDone()); // the request is withdrawn
    app->renderMutex.unlock();
    view->stopRendering();
}

TEST_F(MaskEditorTest, WithoutACanvasShowingOnlySwitchesTheToggle)
{
    MaskEditorForm bare(app->mainForm, "bare");
    delete bare.canvasView;
    delete bare.canvas;
    bare.canvasView = nullptr;
    bare.canvas = nullptr;
    testsupport::addUniformStack(32, 32, 4, 1, 220);
    bare.show();
    EXPECT_TRUE(app->mainForm->windowMaskEditorAction->isChecked());
    EXPECT_TRUE(bare.canvasImage().isNull());
    bare.hide();
    EXPECT_FALSE(app->mainForm->windowMaskEditorAction->isChecked());
}
