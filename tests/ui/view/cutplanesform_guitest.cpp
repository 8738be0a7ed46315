// The cut-planes dialog of the started program on a loaded 3-D stack: the
// sliders write the crop box, the view draws the cropped volume, the
// outline shows while a handle is held, and the notification and the
// export command follow.
#include "tests/ui/view/loadedview.h"
#include "ui/main/mainform.h"
#include "ui/view/cutplanesform.h"

#include <QAction>
#include <QDomDocument>
#include <QGroupBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace loadfixtures;

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class CutPlanesFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->mainForm, nullptr);
        ASSERT_TRUE(dir.isValid());
        loadedview::closeEverything();
        app->createCutPlanesForm(true);
        form = app->cutPlanesForm;
        ASSERT_NE(form, nullptr);
        // The dialog lives on from test to test; its minimums start at 1.
        for (QSpinBox* box : {form->spnXInterval, form->spnYInterval, form->spnZInterval})
            box->setValue(1);
    }
    void TearDown() override
    {
        if (form)
            form->hide();
        loadedview::closeEverything();
    }

    QPoint handleCentre(QSlider* slider)
    {
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        option.singleStep = slider->singleStep();
        option.pageStep = slider->pageStep();
        return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    }

    GelkApplication* app = nullptr;
    CutPlanesForm* form = nullptr;
    QTemporaryDir dir;
};

} // namespace

TEST_F(CutPlanesFormTest, WithoutAStackTheGroupsAreOff)
{
    EXPECT_EQ(form->windowTitle(), "Cut Planes");
    EXPECT_FALSE(form->grpXAxis->isEnabled());
    EXPECT_FALSE(form->grpZAxis->isEnabled());
    EXPECT_EQ(CutPlanesForm::boundText(7), "0007");
    EXPECT_EQ(CutPlanesForm::boundText(12345), "12345");
    EXPECT_TRUE(app->mainForm->windowCut_PlanesAction->isChecked());
}

TEST_F(CutPlanesFormTest, QuadIndicesOfSliceNumbers)
{
    struct Row
    {
        int slice, first, step, z, finalZ, quad;
    };
    const Row rows[] = {
        {14, 10, 2, 20, 20, 2}, {15, 10, 2, 20, 20, 2}, {14, 10, 2, 20, 40, 4}, {5, 0, 1, 16, 16, 5},
        {3, 10, 2, 20, 20, 0},  {99, 0, 1, 16, 16, 15}, {0, 0, 1, 1, 1, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(CutPlanesForm::quadIndex(r.slice, r.first, r.step, r.z, r.finalZ), r.quad)
            << r.slice << " " << r.first << " " << r.step << " " << r.z << " " << r.finalZ;
}

TEST_F(CutPlanesFormTest, DraggingCropsTheDrawnVolume)
{
    const QString file = writeMTiff(dir, "cells.tif", 64, 48, 16, 90);
    ASSERT_TRUE(loadedview::loadStack({file}, LoadRequest::Texture3D));
    VoxelArray* stack = app->currentArray();
    ASSERT_NE(stack, nullptr);
    ASSERT_TRUE(form->grpXAxis->isEnabled());
    EXPECT_EQ(form->sldXmin->maximum(), 63);
    EXPECT_EQ(form->sldXmax->maximum(), 63);
    EXPECT_EQ(form->sldZmax->value(), 15);
    EXPECT_EQ(form->spnXInterval->maximum(), 63);

    const QImage whole = loadedview::grab();
    ASSERT_FALSE(whole.isNull());
    const QRect before = loadedview::drawnBox(whole);
    ASSERT_GT(before.width(), 20);

    // Drag the lower X handle to the middle.
    QSignalSpy settled(form, &CutPlanesForm::renderAreaChanged);
    QSlider* s = form->sldXmin;
    const QPoint start = handleCentre(s);
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_TRUE(app->currentView->renderThread->showCropBox);
    for (int step = 1; step <= 8; ++step) {
        QMouseEvent move(QEvent::MouseMove, start + QPoint(step * s->width() / 16, 0), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(s, &move);
    }
    EXPECT_TRUE(app->currentView->renderThread->showCropBox);
    EXPECT_EQ(settled.size(), 0); // held back while the handle is held
    const int xmin = stack->cropBox[0];
    EXPECT_GT(xmin, 16);
    EXPECT_LT(xmin, 60);
    EXPECT_EQ(form->lblXmin->text(), CutPlanesForm::boundText(xmin));
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, start + QPoint(8 * s->width() / 16, 0));
    EXPECT_FALSE(app->currentView->renderThread->showCropBox);
    EXPECT_EQ(settled.size(), 1);
    EXPECT_EQ(stack->cropBox[1], 63);

    // The drawn volume lost its left part in proportion, its right edge stays.
    const QRect after = loadedview::drawnBox(loadedview::grab());
    const double expected = before.width() * (64.0 - xmin) / 64.0;
    EXPECT_NEAR(after.width(), expected, before.width() * 0.08);
    EXPECT_NEAR(after.right(), before.right(), 3);

    // A press and release without a move owes nothing.
    QTest::mousePress(s, Qt::LeftButton, Qt::NoModifier, handleCentre(s));
    QTest::mouseRelease(s, Qt::LeftButton, Qt::NoModifier, handleCentre(s));
    EXPECT_EQ(settled.size(), 1);
}

TEST_F(CutPlanesFormTest, ExportFollowsTheRangeAndMinimumsPush)
{
    const QString file = writeMTiff(dir, "small.tif", 20, 10, 8, 1);
    ASSERT_TRUE(loadedview::loadStack({file}, LoadRequest::Texture2D));
    VoxelArray* stack = app->currentArray();
    QAction* exportCore = app->mainForm->fileSaveCoreAction;
    QSignalSpy settled(form, &CutPlanesForm::renderAreaChanged);
    QTest::keyClick(form->sldZmin, Qt::Key_Right);
    EXPECT_TRUE(exportCore->isEnabled());
    EXPECT_EQ(stack->cropBox[4], 1);
    EXPECT_EQ(settled.size(), 1); // a keyboard step notifies at once
    QTest::keyClick(form->sldZmin, Qt::Key_Left);
    EXPECT_FALSE(exportCore->isEnabled());

    // A minimum of 5 slices: the upper X plane pushed below 4 snaps back,
    // and the lower one follows it.
    form->spnXInterval->setValue(5);
    form->sldXmax->setValue(2);
    EXPECT_EQ(form->sldXmax->value(), 4);
    EXPECT_EQ(stack->cropBox[1], 4);
    EXPECT_EQ(stack->cropBox[0], 0);
    form->sldXmin->setValue(18);
    EXPECT_EQ(stack->cropBox[0], 15);
    EXPECT_EQ(stack->cropBox[1], 19);
    EXPECT_EQ(form->lblXmax->text(), "0019");

    // The session element carries the minimums; bad texts are skipped.
    QDomDocument doc;
    const QDomElement saved = form->saveSession(doc);
    EXPECT_EQ(saved.attribute("name"), "cutplanesform");
    EXPECT_EQ(saved.attribute("show"), "1");
    EXPECT_EQ(saved.firstChildElement("minslices").attribute("x"), "5");
    QDomDocument in;
    ASSERT_TRUE(in.setContent(QString("<dialog name=\"cutplanesform\"><minslices x=\"3\" z=\"ab\"/></dialog>")));
    form->spnZInterval->setValue(2);
    QDomElement e = in.documentElement();
    const std::vector<int> crop(stack->cropBox, stack->cropBox + 6);
    form->loadSession(e);
    EXPECT_EQ(form->spnXInterval->value(), 3);
    EXPECT_EQ(form->spnYInterval->value(), 1);
    EXPECT_EQ(form->spnZInterval->value(), 2);
    EXPECT_EQ(std::vector<int>(stack->cropBox, stack->cropBox + 6), crop);

    // Closing the stack disables the groups.
    loadedview::closeEverything();
    EXPECT_FALSE(form->grpYAxis->isEnabled());
}

TEST_F(CutPlanesFormTest, MinimumsFromALargerStackDoNotWidenTheRanges)
{
    const QString wide = writeMTiff(dir, "wide.tif", 100, 60, 16, 1);
    ASSERT_TRUE(loadedview::loadStack({wide}, LoadRequest::Texture3D));
    form->spnXInterval->setValue(50);
    form->spnYInterval->setValue(40);
    form->spnZInterval->setValue(12);
    const QString narrow = writeMTiff(dir, "narrow.tif", 20, 10, 6, 1);
    ASSERT_TRUE(loadedview::loadStack({narrow}, LoadRequest::Texture3D));
    VoxelArray* stack = app->currentArray();
    ASSERT_EQ(stack->x(), 20);

    struct Axis { QSlider *lower, *upper; QSpinBox* interval; int size; int lowBound, highBound; };
    const Axis axes[] = {
        {form->sldXmin, form->sldXmax, form->spnXInterval, 20, 0, 1},
        {form->sldYmin, form->sldYmax, form->spnYInterval, 10, 2, 3},
        {form->sldZmin, form->sldZmax, form->spnZInterval, 6, 4, 5},
    };
    for (const Axis& a : axes) {
        SCOPED_TRACE(a.size);
        EXPECT_LE(a.interval->value(), a.size - 1);
        EXPECT_LE(a.upper->maximum(), a.size - 1);
        EXPECT_LE(a.lower->maximum(), a.size - 1);
        // Both handles dragged to the far end and back: the crop box stays
        // on the stack's voxels (its planes for z) with the minimum kept.
        for (QSlider* s : {a.upper, a.lower, a.upper})
            for (QAbstractSlider::SliderAction end : {QAbstractSlider::SliderToMaximum, QAbstractSlider::SliderToMinimum,
                                                      QAbstractSlider::SliderToMaximum}) {
                s->triggerAction(end);
                const int low = stack->cropBox[a.lowBound], high = stack->cropBox[a.highBound];
                EXPECT_GE(low, 0);
                EXPECT_LE(high, a.size - 1);
                EXPECT_GE(high - low, a.interval->value() - 1);
            }
    }
}

TEST_F(CutPlanesFormTest, BoundsAreWrittenWhileNoPassDraws)
{
    const QString file = writeMTiff(dir, "spin.tif", 20, 10, 8, 1);
    ASSERT_TRUE(loadedview::loadStack({file}, LoadRequest::Texture2D));
    VoxelArray* stack = app->currentArray();
    GelkWidget* view = app->currentView;

    // A spinning view's pass never ends by itself: the move still lands,
    // and the view spins on afterwards.
    view->spin[1] = 3;
    view->startRendering();
    form->sldXmin->setValue(3);
    EXPECT_EQ(stack->cropBox[0], 3);
    EXPECT_EQ(view->spin[1], 3);
    EXPECT_TRUE(view->renderThread->isRunning());
    view->stopRendering();

    // While another thread holds the render mutex the bound is not written.
    std::atomic<bool> held{false};
    std::atomic<int> seenWhileHeld{-1};
    std::thread holder([&] {
        QMutexLocker lock(&app->renderMutex);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        seenWhileHeld = stack->cropBox[0];
    });
    while (!held)
        std::this_thread::yield();
    form->sldXmin->setValue(5);
    holder.join();
    EXPECT_EQ(seenWhileHeld, 3);
    EXPECT_EQ(stack->cropBox[0], 5);
}
