// The depth-correction dialog as the application makes it: the plot and the
// channel choice for the current stack, drawing curves with the mouse,
// manual presets, the cap, the correction switch seen in the view's frame,
// the automatic fits, curve files and the session element.
#include "tests/ui/view/viewdialogfixture.h"
#include "tests/support/testpaths.h"
#include "app/floatspinbox.h"
#include "ui/main/mainform.h"
#include "ui/palette/paletteplot.h"
#include "ui/view/zscaleform.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QScrollArea>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextStream>
#include <QToolBox>
#include <qwt_plot_curve.h>
#include <qwt_scale_map.h>

#include <cmath>
#include <mutex>
#include <algorithm>

using viewdialogtest::Fixture;

namespace {

// Every test works on the dialog the application holds: it sets widgets or sends mouse events,
// then reads the outcome from the stack's own curves. The stacks, the view and the application
// come from the base fixture.
class ZScaleTest : public Fixture
{
protected:
    // The expected values in the tests count on this start: a horizontal plot, because pixel()
    // maps planes to x and factors to y, and a maximum of 4, which is the cap in the power curve
    // formulas below.
    void SetUp() override
    {
        Fixture::SetUp();
        // An ASSERT that fails in the base SetUp only leaves that function, so without this check
        // the lines below would go on with a half-made application.
        if (HasFatalFailure())
            return;
        app->createZScaleForm(true);
        form = app->zScaleForm;
        ASSERT_NE(form, nullptr);
        form->cboOrientation->setCurrentIndex(0);
        form->spnMax->setValue(4);
        form->chkLazy->setChecked(false);
        QCoreApplication::processEvents();
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after SetUp failed, and form is then still null. The
        // dialog is only hidden here, not deleted, because the pointer is borrowed from the
        // application.
        if (form)
            form->hide();
        Fixture::TearDown();
    }
    // Returns a copy, so a curve taken before an action stays as it was and can be compared with
    // the one after it.
    QVector<double> factors(VoxelArray* s, int c) { return s->channels[size_t(c)].zCurve.curve; }
    // Acts as a user picking an entry. Qt sends activated only for user interaction, not for
    // setCurrentIndex(), so it is emitted by hand. It goes out even when the entry was already
    // current, so the slot runs again in that case too.
    void choose(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // The canvas pixel of (plane, factor) in the horizontal layout.
    QPoint pixel(double slice, double factor)
    {
        // The axis maps follow the stack and the maximum only once the plot has been drawn again,
        // so a pixel taken without this could belong to the previous scale.
        form->zScale->replot();
        QCoreApplication::processEvents();
        const double x = form->zScale->canvasMap(QwtPlot::xBottom).transform(slice);
        const double y = form->zScale->canvasMap(QwtPlot::yLeft).transform(factor);
        // Rounding to whole pixels shifts the factor a little, so a pixel asked for at 3.0 may
        // stand for a value slightly beside it.
        return QPoint(int(std::lround(x)), int(std::lround(y)));
    }
    // The factor a pixel really stands for. Tests that compare closely compute from this, not from
    // the factor they asked pixel() for.
    double factorAt(const QPoint& p) { return form->zScale->canvasMap(QwtPlot::yLeft).invTransform(p.y()); }
    void press(const QPoint& p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(form->zScale->canvas(), b, Qt::NoModifier, p);
    }
    // The event is built by hand with the left button in its button state, so it counts as a drag,
    // and sendEvent() delivers it before returning. The point may lie outside the canvas, which
    // the tests use for planes past the end and factors beyond the axis.
    void move(const QPoint& p)
    {
        QMouseEvent e(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form->zScale->canvas(), &e);
    }
    void release(const QPoint& p) { QTest::mouseRelease(form->zScale->canvas(), Qt::LeftButton, Qt::NoModifier, p); }

    // Null until SetUp has fetched the dialog.
    ZScaleForm* form = nullptr;
};

} // namespace

TEST_F(ZScaleTest, PlotAndChannelChoiceFollowTheStack)
{
    EXPECT_EQ(form->windowTitle(), "Depth Based Intensity Correction");
    // With a single channel the box offers "All" alone. With more, "All" is followed by one entry
    // per channel, so entry n + 1 is channel n; the three-channel stack below gives 4 entries and
    // "Channel 2" at index 3.
    VoxelArray* one = addPlain(8, 1, GL_TEXTURE_2D);
    ASSERT_EQ(form->cboChannel->count(), 1);
    EXPECT_EQ(form->cboChannel->itemText(0), "All");
    // 2-D slice textures cannot be corrected.
    EXPECT_TRUE(form->lblWarning->isVisible());
    EXPECT_FALSE(form->btnCorrect->isVisible());
    EXPECT_FALSE(form->boxGenerate->isEnabled());
    const QVector<double> before = factors(one, 0);
    form->changeChannel(0); // one channel: nothing happens
    EXPECT_EQ(factors(one, 0), before);

    VoxelArray* three = addPlain(8, 3, GL_TEXTURE_3D);
    ASSERT_EQ(form->cboChannel->count(), 4);
    EXPECT_EQ(form->cboChannel->itemText(3), "Channel 2");
    EXPECT_FALSE(form->lblWarning->isVisible());
    EXPECT_TRUE(form->btnCorrect->isVisible());
    EXPECT_TRUE(form->boxGenerate->isEnabled());
    EXPECT_EQ(form->multiplierCurve->title().text(), "Multiplier");
    ASSERT_EQ(form->statisticCurves.size(), 3u); // "All": every channel
    EXPECT_EQ(form->statisticCurves[0]->title().text(), "Mean channel 0");
    // A factor changed outside the dialog shows at the plot's next drawing.
    three->channels[0].zCurve.curve[3] = 2.5;
    form->zScale->replot();
    // Waits, because the factor was written straight into the stack and no slot of the dialog was
    // told; the curve catches up only when the plot draws.
    EXPECT_TRUE(viewdialogtest::waitFor([&] { return form->multiplierCurve->sample(3).y() == 2.5; }));
    EXPECT_EQ(form->multiplierCurve->dataSize(), 8u);

    // A plane of mean 0 shows its standard deviation itself.
    three->channels[1].statistics.sliceMean[0] = 0;
    three->channels[1].statistics.sliceSdev[0] = 7;
    choose(form->cboStatistic, 4);
    EXPECT_EQ(form->statisticCurves[1]->title().text(), "Std Dev/Mean channel 1");
    // The ratio would be 7 / 0 here, so the expected value is the deviation 7 itself and not an
    // infinity that would spoil the axis.
    EXPECT_EQ(form->statisticCurves[1]->sample(0).y(), 7.0);
    choose(form->cboChannel, 2);
    ASSERT_EQ(form->statisticCurves.size(), 1u);
    EXPECT_EQ(form->statisticCurves[0]->title().text(), "Std Dev/Mean channel 1");
    choose(form->cboStatistic, 0);
}

TEST_F(ZScaleTest, TheLastControlOfEachPageIsInSightAtTheDialogsSmallestSize)
{
    addPlain(8, 1, GL_TEXTURE_3D);
    ASSERT_TRUE(testsupport::waitExposed(form));
    const QSize opened = form->size();
    EXPECT_GE(opened.width(), 501);
    EXPECT_GE(opened.height(), 432);
    // As it opens, and shrunk as far as it goes.
    for (const QSize size : {opened, QSize(1, 1)}) {
        // Qt holds a resize at the widget's minimum size, so asking for 1 x 1 gives the smallest
        // dialog a user can reach.
        form->resize(size);
        QCoreApplication::processEvents();
        for (QWidget* last : {static_cast<QWidget*>(form->btnDefault), static_cast<QWidget*>(form->fspnCurvesMulOffset)}) {
            QWidget* page = last == form->btnDefault ? form->Auto : form->Manual;
            form->boxGenerate->setCurrentWidget(page);
            QCoreApplication::processEvents();
            QScrollArea* area = nullptr;
            // QToolBox puts each page into a scroll area of its own, so walking up from the page
            // meets that area first. The page must be an ancestor of the control for mapTo() below
            // to work.
            for (QWidget* w = page->parentWidget(); w && !area; w = w->parentWidget())
                area = qobject_cast<QScrollArea*>(w);
            ASSERT_NE(area, nullptr);
            const QRect seen = area->viewport()->rect();
            // The control's rectangle in viewport coordinates. It has to lie wholly inside the
            // viewport without any scrolling, so a partly cut button fails as well.
            const QRect placed(last->mapTo(area->viewport(), QPoint(0, 0)), last->size());
            EXPECT_TRUE(last->isVisible()) << qPrintable(last->objectName());
            EXPECT_TRUE(seen.contains(placed)) << qPrintable(last->objectName()) << " at " << placed.y() << "+"
                                               << placed.height() << " in a page area " << seen.height()
                                               << " high, dialog " << form->width() << "x" << form->height();
        }
    }
    form->boxGenerate->setCurrentWidget(form->Auto);
    form->resize(opened);
}

TEST_F(ZScaleTest, OneMoveDrawsAStraightSegmentBetweenAnchorAndPointer)
{
    VoxelArray* s = addPlain(30, 2, GL_TEXTURE_3D);
    choose(form->cboChannel, 0); // "All"
    const QPoint from = pixel(10, 1.0), to = pixel(20, 3.0);
    // The ends of the segment as the rounded pixels give them. The planes between are checked to
    // 1e-9, which the nominal 1.0 and 3.0 would not meet.
    const double f0 = factorAt(from), f1 = factorAt(to);
    ASSERT_NEAR(f0, 1.0, 0.03);
    ASSERT_NEAR(f1, 3.0, 0.03);
    press(from);
    EXPECT_EQ(form->lastPlane, 10);
    EXPECT_EQ(factors(s, 0), QVector<double>(30, 1.0)); // a press changes nothing
    QTest::mouseMove(form->zScale->canvas(), to);
    QCoreApplication::processEvents();
    // Whether a simulated mouse move arrives with the button held depends on the platform. If
    // plane 20 was not reached, the anchor is still plane 10, and the hand-built drag draws the
    // same segment.
    if (form->lastPlane != 20) // the move did not reach the canvas as a drag
        move(to);
    release(to);
    // Linear interpolation over the 10 steps: plane 15 is k = 5 and gets f0 + (f1 - f0) * 0.5,
    // about 2.0. Both channels are checked because "All" is chosen.
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k <= 10; ++k)
            EXPECT_NEAR(factors(s, c)[10 + k], f0 + (f1 - f0) * k / 10.0, 1e-9) << "channel " << c << " plane "
                                                                                  << 10 + k;
    // The neighbours just outside the segment must keep their factor, which catches a segment
    // drawn one plane too far at either end.
    EXPECT_EQ(factors(s, 0)[9], 1.0);
    EXPECT_EQ(factors(s, 0)[21], 1.0);

    // Past the last plane: pinned to plane z - 1 with the previous factor.
    move(pixel(45, 0.5));
    EXPECT_EQ(form->lastPlane, 29);
    // The 0.5 under the pointer is ignored once the pointer is past the stack; the factor reached
    // at plane 20 is carried on to plane 29.
    EXPECT_NEAR(factors(s, 0)[29], f1, 1e-9);
    // Above the cap and below 0: stored as the cap and as 0.
    choose(form->cboChannel, 2); // channel 1 only
    // Press and move are on the same plane, so the segment has one plane and no slope to divide
    // by.
    press(pixel(5, 2.0));
    move(pixel(5, 9.0));
    EXPECT_EQ(factors(s, 1)[5], 4.0);
    EXPECT_EQ(factors(s, 0)[5], 1.0);
    move(pixel(5, -3.0));
    EXPECT_EQ(factors(s, 1)[5], 0.0);
}

TEST_F(ZScaleTest, AnchorsOutsideTheStackWriteNoPlaneOrFactorOutOfRange)
{
    // Read every second slice of 40, 12 planes kept: the plot spans 40 slices.
    VoxelArray* s = addPlain(12, 1, GL_TEXTURE_3D, 2, 40);
    // With read step 2, a press at file slice 20 anchors plane 10.
    press(pixel(20, 2.0));
    EXPECT_EQ(form->lastPlane, 10);
    // A press past the last plane, then a move inside: the anchor is plane 11.
    press(pixel(36, 2.0));
    EXPECT_EQ(form->lastPlane, 11);
    // Slice 16 is plane 8, so the segment runs from the anchor at plane 11 back to plane 8. Slice
    // 36 taken unclipped would have been plane 18, beyond the 12 factors.
    move(pixel(16, 2.0));
    for (double f : factors(s, 0))
        EXPECT_TRUE(f >= 0.0 && f <= 4.0) << f;
    EXPECT_EQ(s->channels[0].zCurve.planes(), 12);
    // A press below 0 does not give negative factors to the planes between.
    press(pixel(2, -2.0));
    EXPECT_EQ(form->lastFactor, 0.0);
    move(pixel(10, 1.0));
    for (double f : factors(s, 0))
        EXPECT_GE(f, 0.0);
}

TEST_F(ZScaleTest, PresetsCapAndChannelCopies)
{
    VoxelArray* s = addPlain(9, 2, GL_TEXTURE_3D);
    choose(form->cboChannel, 0);
    choose(form->cboCurvesPresets, 3); // "Square"
    EXPECT_EQ(form->fspnCurvesPower->doubleValue(), 2.0);
    EXPECT_EQ(form->fspnCurvesScale->doubleValue(), 1.0);
    EXPECT_EQ(form->cboCurvesPresets->currentText(), "Square");
    // The power curve is 1 + 4 * (i / 8)^2, held at the maximum of 4. Plane 4 gives 1 + 4 * 0.25 =
    // 2, and plane 8 would give 5 and is cut to 4.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 9; ++i)
            EXPECT_NEAR(factors(s, c)[i], std::min(4.0, 1.0 + 4.0 * std::pow(i / 8.0, 2.0)), 1e-12);
    // Changing the scale by hand means the preset no longer describes the curve, so the box goes
    // to "Custom". The offset is different: the check after the "Linear" preset below expects the
    // name to stay.
    form->fspnCurvesScale->setDoubleValue(1.5);
    EXPECT_EQ(form->cboCurvesPresets->currentText(), "Custom");

    choose(form->cboCurvesPresets, 2); // "Linear" with offset 5
    form->fspnCurvesOffset->setDoubleValue(5);
    // With an offset of 5 the planes before plane 5 lie on the falling side of the line and come
    // out below 1, so they are darkened.
    for (int i = 0; i < 5; ++i)
        EXPECT_LT(factors(s, 0)[i], 1.0);
    EXPECT_EQ(form->cboCurvesPresets->currentText(), "Linear");

    // Lowering the maximum caps every channel and limits "Min:" and "Max:".
    choose(form->cboCurvesPresets, 4); // "Cube"
    // The cube curve reaches 4 at the last plane, so the new maximum really has factors to cut in
    // both channels.
    form->spnMax->setValue(2);
    for (int c = 0; c < 2; ++c)
        for (double f : factors(s, c))
            EXPECT_LE(f, 2.0);
    EXPECT_EQ(form->fspnMin->doubleMaxValue(), 2.0);
    EXPECT_EQ(form->fspnMax->doubleMaxValue(), 2.0);
    form->spnMax->setValue(4);

    // "All" after looking at "Channel 1" gives every channel channel 1's curve.
    choose(form->cboChannel, 2);
    // Written straight into the stack after "Channel 1" was chosen, so that only the copy made by
    // choosing "All" can bring the 1.5 into channel 0.
    s->channels[1].zCurve.curve.fill(1.5);
    choose(form->cboChannel, 0);
    EXPECT_EQ(factors(s, 0), QVector<double>(9, 1.5));
}

TEST_F(ZScaleTest, TheChannelLastShownBelongsToTheStackShown)
{
    addPlain(6, 3, GL_TEXTURE_3D);
    choose(form->cboChannel, 3); // "Channel 2"
    // previousChannel is static and so outlives a change of stack. It names the channel whose
    // curve "All" copies to the others, as a channel index and not as a box entry: entry 3 is
    // channel 2.
    EXPECT_EQ(ZScaleForm::previousChannel, 2);
    VoxelArray* two = addPlain(6, 2, GL_TEXTURE_3D);
    // Making a new stack current has to reset it, as channel 2 does not exist in a stack of two.
    EXPECT_EQ(ZScaleForm::previousChannel, 0);
    two->channels[0].zCurve.curve.fill(2.0);
    choose(form->cboChannel, 0); // "All": channel 0's curve, not a channel 2 that is not there
    EXPECT_EQ(factors(two, 1), QVector<double>(6, 2.0));
}

TEST_F(ZScaleTest, CorrectionSwitchChangesTheFrameAndTheMainWindow)
{
    // A stack that fades with depth, seen face-on.
    VoxelArray* s = add(32, 32, 16, 1, GL_TEXTURE_3D, [](int, int, int z, int) { return 40 + z * 4; });
    (void)s;
    view->changeVoxelRotation(0, 0, 0);
    const QImage off = grab();
    QSignalSpy status(form, &ZScaleForm::updateZCorrectionStatus);
    // The preset is chosen while the correction is still off and after the spy was set up, so the
    // count of 1 below also shows that changing a curve alone sends no status signal.
    choose(form->cboCurvesPresets, 4); // "Cube": factors up to 4
    EXPECT_EQ(form->btnCorrect->text(), "Z correction OFF");
    form->btnCorrect->click();
    EXPECT_TRUE(app->fragmentProgram->zCorrection());
    EXPECT_EQ(form->btnCorrect->text(), "Z correction ON");
    EXPECT_EQ(status.count(), 1);
    EXPECT_TRUE(app->mainForm->fileSaveZAction->isEnabled());
    const QImage on = grab();
    ASSERT_EQ(off.size(), on.size());
    long long sumOff = 0, sumOn = 0;
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x) {
            sumOff += qGray(off.pixel(x, y));
            sumOn += qGray(on.pixel(x, y));
        }
    // The sum must grow by more than one grey level per column of the frame, so a few stray pixels
    // cannot pass for a correction.
    EXPECT_GT(sumOn, sumOff + off.width()) << "correction did not brighten the frame";
    form->btnCorrect->click();
    EXPECT_FALSE(app->fragmentProgram->zCorrection());
    EXPECT_FALSE(app->mainForm->fileSaveZAction->isEnabled());
    EXPECT_EQ(status.count(), 2);
}

TEST_F(ZScaleTest, FactorsAboveFourBrightenTheFrameByTheirOwnValue)
{
    // A dim stack seen face-on as the brightest of its slices.
    VoxelArray* s = add(32, 32, 8, 1, GL_TEXTURE_3D, [](int, int, int, int) { return 20; });
    view->changeVoxelRotation(0, 0, 0);
    view->setBlendEquation(0x8008);
    // The default of 4 from SetUp would cut the drawn line before it reached the curve.
    form->spnMax->setValue(10);
    form->btnCorrect->click();
    ASSERT_TRUE(app->fragmentProgram->zCorrection());
    // A flat line drawn across the plot at `factor`; the brightness at the
    // middle of the frame and the factor the line gave.
    auto drawn = [&](double factor) {
        press(pixel(0, factor));
        move(pixel(7, factor));
        release(pixel(7, factor));
        const QImage frame = grab();
        const QRgb p = frame.pixel(frame.width() / 2, frame.height() / 2);
        return std::make_pair(double(std::max({qRed(p), qGreen(p), qBlue(p)})), factors(s, 0).front());
    };
    const auto seven = drawn(7.0);
    const auto half = drawn(3.5);
    EXPECT_NEAR(seven.second, 7.0, 0.1);
    EXPECT_EQ(factors(s, 0), QVector<double>(8, half.second));
    // Guards the division below and makes sure that the smaller factor too has brightened the
    // sample value of 20.
    ASSERT_GT(half.first, 20.0);
    EXPECT_NEAR(seven.first / half.first, seven.second / half.second, 0.08)
        << seven.first << " at " << seven.second << ", " << half.first << " at " << half.second;
    form->btnCorrect->click();
    view->setBlendEquation(0x8006);
}

// ------------------------------------------------------------ automatic fits

TEST_F(ZScaleTest, NormalizeMeanBringsPlanesToTheBrightestMean)
{
    VoxelArray* s = addPlain(4, 2, GL_TEXTURE_3D);
    // Each factor is the greatest mean over the plane's own: 100 / 50 = 2 and 100 / 25 = 4. The
    // last plane has mean 0 and cannot be divided by, which is why it is expected to keep 1.
    s->channels[0].statistics.sliceMean = {100, 50, 25, 0};
    choose(form->cboChannel, 0); // "All" changes channel 0 only
    // This mark has to come after "All" is chosen, since that choice copies one curve over every
    // channel. It is below 2, so lowering the maximum next does not touch it either.
    s->channels[1].zCurve.curve.fill(1.25);
    choose(form->cboAlgorithm, 0);
    form->spnMax->setValue(2); // not capped by the maximum
    form->btnDefault->click();
    EXPECT_EQ(factors(s, 0), QVector<double>({1, 2, 4, 1})); // the dark plane keeps 1
    EXPECT_EQ(factors(s, 1), QVector<double>(4, 1.25));
    // A channel without any light keeps its curve.
    s->channels[0].statistics.sliceMean = {0, 0, 0, 0};
    // The 3 is above the current maximum of 2, so any rewriting or capping of the curve would
    // show.
    s->channels[0].zCurve.curve = {1, 3, 1, 1};
    form->btnDefault->click();
    EXPECT_EQ(factors(s, 0), QVector<double>({1, 3, 1, 1}));
    form->spnMax->setValue(4);
}

TEST_F(ZScaleTest, FactorCurveHoldsTheFactorsThatReplacedTheOldOnes)
{
    // Hidden, so that no painting comes between a change and the reading.
    form->hide();
    VoxelArray* s = addPlain(4, 2, GL_TEXTURE_3D);
    // Reads the factors as the plot curve holds them. In the vertical layout the axes change
    // places, so the factor is then the x of a sample.
    auto plotted = [&] {
        QVector<double> values;
        for (size_t i = 0; i < form->multiplierCurve->dataSize(); ++i)
            values.append(form->cboOrientation->currentIndex() == 0 ? form->multiplierCurve->sample(i).y()
                                                                   : form->multiplierCurve->sample(i).x());
        return values;
    };
    // Normalize Mean puts a new factor array in place of the old one.
    s->channels[0].statistics.sliceMean = {100, 50, 25, 20};
    choose(form->cboAlgorithm, 0);
    form->btnDefault->click();
    EXPECT_EQ(factors(s, 0), QVector<double>({1, 2, 4, 5}));
    // A plot curve still tied to the array that was replaced would show the old factors here.
    EXPECT_EQ(plotted(), factors(s, 0));
    // A preset, then a channel copy (which assigns whole curves), vertically.
    choose(form->cboOrientation, 1);
    choose(form->cboCurvesPresets, 3);
    EXPECT_EQ(plotted(), factors(s, 0));
    choose(form->cboChannel, 2);
    // Four different values, so the plot must hold the copied curve in the right order and not
    // just any new one.
    s->channels[1].zCurve.curve = {3, 3, 2, 1};
    choose(form->cboChannel, 0);
    EXPECT_EQ(plotted(), QVector<double>({3, 3, 2, 1}));
    choose(form->cboOrientation, 0);
}

namespace {

// The debug lines the searches write, as (argument, deficit) pairs.
struct DebugLines
{
    // Qt may call a message handler from whichever thread writes the message, so additions to the
    // list are guarded.
    static inline std::mutex lock;
    // Static because a Qt message handler is a plain function without an object. Only one
    // DebugLines can therefore be in use at a time.
    static inline std::vector<std::pair<double, double>> grid;
    static inline QtMessageHandler previous = nullptr;
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        double x = 0, v = 0;
        // sscanf counts the numbers it read, so only lines carrying both are collected. Other
        // messages fall through to the earlier handler, which also gets the collected ones.
        if (std::sscanf(qPrintable(text), "x %lf 8-entropy %lf", &x, &v) == 2) {
            std::lock_guard<std::mutex> hold(lock);
            grid.emplace_back(x, v);
        }
        if (previous)
            previous(type, context, text);
    }
    // Clears what an earlier capture left behind; the list stays filled after the destructor until
    // then.
    DebugLines() { grid.clear(); previous = qInstallMessageHandler(handler); }
    ~DebugLines() { qInstallMessageHandler(previous); }
};

} // namespace

// Runs both searches on a small stack and lets a numpy script compute the same numbers
// independently. The refusals and the size of the grid are checked before numpy is looked for, so
// they hold on machines without it too.
TEST_F(ZScaleTest, EntropyFitsAgreeWithNumpyAndRefuseBadRanges)
{
    const int X = 16, Y = 16, Z = 10;
    // Integer arithmetic that yields 3 to 99: at most 96 * 10 / 10 + 3 = 99 on the first slice and
    // 96 * 1 / 10 + 3 = 12 on the last. Each sample therefore fits the single byte written to the
    // raw file below.
    auto value = [](int x, int y, int z, int) { return ((x * 7 + y * 13 + z * 5) % 97) * (Z - z) / Z + 3; };
    VoxelArray* s = add(X, Y, Z, 1, GL_TEXTURE_3D, value);
    choose(form->cboCurvesPresets, 2);
    const QVector<double> before = factors(s, 0);
    Prompter::Script script;
    // "Step:" 0 and Min above Max are refused with a message; no curve changes.
    choose(form->cboAlgorithm, 2);
    // A grid advanced by 0 would never get from the minimum to the maximum, so this must be
    // refused before the search starts.
    form->fspnStep->setDoubleValue(0);
    form->btnDefault->click();
    form->fspnStep->setDoubleValue(0.1);
    form->fspnMin->setDoubleValue(3);
    form->fspnMax->setDoubleValue(1);
    form->btnDefault->click();
    ASSERT_EQ(script.asked().size(), 2);
    EXPECT_EQ(script.asked()[0].text, "The step must be above 0.");
    EXPECT_EQ(script.asked()[1].text, "Min: must not be above Max:.");
    EXPECT_EQ(factors(s, 0), before);
    script.clear();

    // The grid search: every deficit of the debug lines and the power shown
    // against numpy on the same samples.
    form->fspnMin->setDoubleValue(0);
    form->fspnMax->setDoubleValue(4);
    std::vector<std::pair<double, double>> grid;
    {
        // The capture lives only for this one click, and the list is copied before the next
        // capture could clear it.
        DebugLines lines;
        form->btnDefault->click();
        grid = DebugLines::grid;
    }
    // Adding 0.1 forty times gives slightly more than 4 in binary floating point, so the last
    // point is about 3.9 and there are 40 points instead of 41.
    ASSERT_EQ(grid.size(), 40u); // 0, 0.1, … while at most 4 by repeated addition
    const double linearPower = form->fspnCurvesPower->doubleValue();
    EXPECT_EQ(form->cboCurvesPresets->currentText(), "Custom");

    QProcess check;
    check.start(testpaths::python(), {"-c", "import numpy"});
    // Skipping returns from the test here, so the Brent checks further down are left out as well,
    // not only the comparison of the grid.
    if (!check.waitForFinished(60000) || check.exitCode() != 0)
        GTEST_SKIP() << "numpy is not available";
    QTemporaryDir dir;
    QFile raw(dir.filePath("s.raw"));
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    // Slices outermost and x fastest; the sizes are handed to the script in the same order, Z, Y,
    // X.
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                raw.putChar(char(value(x, y, z, 0)));
    raw.close();
    // Bit depth and bin count are taken from the stack, so that the script works on the same terms
    // as the dialog.
    const int bits = s->realBitDepth();
    const int bins = s->files[0]->statisticsList()[0].bins();
    // The arguments all the runs share. Each run appends its mode, "eval" or "grid", and the
    // numbers that go with it.
    const QStringList base = {testpaths::sourceDir() + "/benchmarks/depthfit_numpy.py", raw.fileName(),
                              QString::number(Z), QString::number(Y), QString::number(X), "1",
                              QString::number(bins), QString::number(bits), "1", "0", "4"};
    QStringList args = base;
    args << "eval";
    // 17 significant digits carry a double through text unchanged, so numpy evaluates exactly the
    // points the dialog used, including the error gathered by adding the step.
    for (const auto& point : grid)
        args << QString::number(point.first, 'g', 17);
    QProcess python;
    python.start(testpaths::python(), args);
    ASSERT_TRUE(python.waitForFinished(120000) && python.exitCode() == 0) << python.readAllStandardError().data();
    const QStringList deficits = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(deficits.size(), int(grid.size()));
    for (size_t i = 0; i < grid.size(); ++i) // the debug lines print 6 decimals
        EXPECT_NEAR(grid[i].second, deficits[int(i)].toDouble(), 1e-6) << "x " << grid[i].first;
    python.start(testpaths::python(), QStringList(base) << "grid" << "0" << "4"
                                                        << QString::number(form->fspnStep->doubleValue(), 'g', 17));
    ASSERT_TRUE(python.waitForFinished(120000) && python.exitCode() == 0);
    const double numpyPower = QString::fromLatin1(python.readAllStandardOutput()).split(' ').at(0).toDouble();
    // The dialog shows the best power cut down to a multiple of 0.01 and never below 0.1. A best
    // power of 0, where the grid begins, would thus be shown as 0.1.
    EXPECT_EQ(linearPower, std::max(0.1, std::floor(numpyPower / 0.01) * 0.01));
    // The curve is the power curve of the power shown.
    for (int i = 0; i < Z; ++i)
        EXPECT_NEAR(factors(s, 0)[i], std::min(4.0, 1.0 + std::pow(i / 9.0, linearPower) * 4.0), 1e-12);

    // Brent: where the deficit keeps its sign over Min … Max no root lies
    // there; the box says so and the grid's best power is used.
    python.start(testpaths::python(), QStringList(base) << "eval" << "0" << "4");
    ASSERT_TRUE(python.waitForFinished(120000) && python.exitCode() == 0);
    const QStringList ends = QString::fromLatin1(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(ends.size(), 2);
    // A root is certain only if the deficit changes sign between the two ends: 0.3 and -0.2
    // bracket one, 0.3 and 0.1 do not. Numpy's values decide which of the two outcomes below is
    // expected.
    const bool bracketed = (ends[0].toDouble() > 0) != (ends[1].toDouble() > 0);
    choose(form->cboAlgorithm, 1);
    form->btnDefault->click();
    if (bracketed) {
        EXPECT_TRUE(script.asked().isEmpty());
    } else {
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, "No root found");
        // The message is no dead end: the dialog falls back to the grid search, so the power must
        // equal the one found above.
        EXPECT_EQ(form->fspnCurvesPower->doubleValue(), linearPower);
    }
    // Min equal to Max brackets nothing: the grid's single power.
    script.clear();
    form->fspnMin->setDoubleValue(2);
    form->fspnMax->setDoubleValue(2);
    form->btnDefault->click();
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "No root found");
    // With both ends at 2 the grid has the single point 2, so there is exactly one possible
    // answer.
    EXPECT_EQ(form->fspnCurvesPower->doubleValue(), 2.0);
    form->fspnMin->setDoubleValue(0);
    form->fspnMax->setDoubleValue(4);
}

// ------------------------------------------------------------ curve files

namespace {

// Splits at line feeds and keeps empty parts, so a file that ends in a line feed gives one extra
// empty entry. A file that cannot be opened gives an empty list, which fails the size check of the
// caller.
QStringList readLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll()).split('\n');
}

} // namespace

TEST_F(ZScaleTest, SavedCurveFilesReadBackInPythonAndInTheDialog)
{
    QTemporaryDir dir;
    Prompter::Script script;
    // Without a stack: a message, no file dialog.
    form->save();
    form->load();
    ASSERT_EQ(script.asked().size(), 2);
    EXPECT_EQ(script.asked()[0].caption, "Unable to save Z curve");
    EXPECT_EQ(script.asked()[0].text, "Please load a stack first.");
    EXPECT_EQ(script.asked()[1].caption, "Unable to load Z curve");
    script.clear();

    VoxelArray* s = addPlain(30, 2, GL_TEXTURE_3D);
    choose(form->cboChannel, 0);
    // The two curves differ at every plane, so a mix-up of channels shows. They are written
    // straight into the stack, so the values above 4 are not capped.
    for (int i = 0; i < 30; ++i) {
        s->channels[0].zCurve.curve[i] = 1.0 + i / 7.0;
        s->channels[1].zCurve.curve[i] = 2.0 - i / 30.0;
    }
    // The script answers the prompts in the order they come. The name has no ending, and the
    // dialog is expected to add .mzp.
    script.queue(Prompter::Answer::file(dir.filePath("curve")));
    form->save();
    const QString all = dir.filePath("curve.mzp");
    const QStringList lines = readLines(all);
    // Two header lines and 30 factors. With "All" chosen a single block is written, holding
    // channel 0's curve, although channel 1 differs here.
    ASSERT_EQ(lines.size(), 33); // 32 lines, each ending in a line feed
    EXPECT_EQ(lines[0], "Channel: All");
    EXPECT_EQ(lines[1], "Planes: 30");
    EXPECT_EQ(lines[2], "1");
    EXPECT_EQ(lines[3], "1.14286");
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "Specify a filename");
    EXPECT_EQ(script.asked()[0].filter, "Z Curve (*.mzp)");

    // "Channel 1" chosen: both channels, channel 0 first; .MZP keeps its name.
    choose(form->cboChannel, 2);
    script.queue(Prompter::Answer::file(dir.filePath("both.MZP")));
    form->save();
    const QString both = dir.filePath("both.MZP");
    // Taken now because choosing "All" further down copies channel 1's curve over channel 0.
    const QVector<double> c0 = factors(s, 0), c1 = factors(s, 1);
    // Reads the format without any help from the dialog: a channel line, a line with the number of
    // planes, then that many factors, repeated until the end. It also insists on the closing line
    // feed.
    const char* parser = R"(
import sys
blocks = []
lines = open(sys.argv[1]).read().split("\n")
assert lines[-1] == ""
i = 0
while i < len(lines) - 1:
    channel = lines[i].split(": ")[1]
    n = int(lines[i + 1].split(": ")[1])
    blocks.append((channel, [float(v) for v in lines[i + 2:i + 2 + n]]))
    i += 2 + n
for channel, factors in blocks:
    print(channel, len(factors), "%.5f" % factors[29])
)";
    QProcess python;
    python.start(testpaths::python(), {"-c", parser, both});
    ASSERT_TRUE(python.waitForFinished(60000) && python.exitCode() == 0) << python.readAllStandardError().data();
    // Plane 29 is 1 + 29 / 7 = 5.142857 for channel 0 and 2 - 29 / 30 = 1.033333 for channel 1,
    // each written with six significant digits.
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()), "0 30 5.14286\n1 30 1.03333\n");

    // An existing file is overwritten only after Yes; an unwritable one is named.
    script.clear();
    script.queue(Prompter::Answer::file(all));
    script.queue(Prompter::Answer::choose(QMessageBox::No));
    s->channels[0].zCurve.curve[0] = 9;
    choose(form->cboChannel, 0);
    form->save();
    EXPECT_EQ(readLines(all)[2], "1");
    EXPECT_EQ(script.asked()[1].caption, "Overwrite File");
    EXPECT_EQ(script.asked()[1].text, "Overwrite " + all + "?");
    script.clear();
    script.queue(Prompter::Answer::file(dir.filePath("no/such/folder/x.mzp")));
    form->save();
    ASSERT_EQ(script.asked().size(), 2);
    EXPECT_EQ(script.asked()[1].kind, Prompter::Warning);
    EXPECT_TRUE(script.asked()[1].text.contains("no/such/folder/x.mzp")) << qPrintable(script.asked()[1].text);
    s->channels[0].zCurve.curve[0] = 1;

    // Loading the two-channel file gives each channel its curve back and
    // shows the first channel; a block for channel 1 copies nothing.
    s->channels[0].zCurve.curve.fill(1);
    // Both curves are levelled first, so that the values found after loading can only come from
    // the file.
    s->channels[1].zCurve.curve.fill(1);
    choose(form->cboChannel, 0);
    script.clear();
    script.queue(Prompter::Answer::file(both));
    form->load();
    EXPECT_EQ(script.asked().size(), 1);
    for (int i = 0; i < 30; ++i) {
        // Six significant digits leave an error of up to 5e-6 for factors below 10, hence the
        // tolerance.
        EXPECT_NEAR(factors(s, 0)[i], c0[i], 1e-5);
        EXPECT_NEAR(factors(s, 1)[i], c1[i], 1e-5);
    }
    EXPECT_EQ(form->cboChannel->currentText(), "Channel 0");
    // "All" files choose "All".
    script.queue(Prompter::Answer::file(all));
    form->load();
    EXPECT_EQ(form->cboChannel->currentText(), "All");
}

// Each row is a file broken in a different way, and each must bring up its own message and leave
// both curves alone.
TEST_F(ZScaleTest, BadCurveFilesChangeNoCurve)
{
    QTemporaryDir dir;
    VoxelArray* s = addPlain(40, 2, GL_TEXTURE_3D);
    // Neither 1.5 nor 2.5 occurs as a factor in the files, so even a partly applied curve would be
    // noticed.
    s->channels[0].zCurve.curve.fill(1.5);
    s->channels[1].zCurve.curve.fill(2.5);
    QString thirty = "Channel: All\nPlanes: 30\n";
    for (int i = 0; i < 30; ++i)
        thirty += "2\n";
    QString good = "Channel: 0\nPlanes: 40\n";
    for (int i = 0; i < 40; ++i)
        good += "3\n";
    QByteArray binary(4096, '\0');
    // 131 is odd, so the pattern runs through all 256 byte values, line feeds and zero bytes
    // included.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) % 256);
    struct Row { const char* name; QByteArray bytes; QString text; };
    const Row rows[] = {
        {"curve.mzp", thirty.toLatin1(), "curve.mzp is for a stack with 30.  This stack has 40 slices."},
        {"empty.mzp", QByteArray(), "empty.mzp holds no Z curve."},
        {"binary.mzp", binary, "binary.mzp holds no Z curve."},
        {"short.mzp", (good + "Channel: 1\nPlanes: 40\n1\n2\n").toLatin1(),
         "short.mzp ends after 2 of the 40 factors of channel 1."},
        {"words.mzp", QString(good).replace(22, 1, "x").toLatin1(), "words.mzp: line 3 is not a factor: x"},
        {"foreign.mzp", (good + QString(good).replace("Channel: 0", "Channel: 5")).toLatin1(),
         "foreign.mzp holds a curve for channel 5, but this stack has 2 channels."},
    };
    Prompter::Script script;
    for (const Row& r : rows) {
        QFile f(dir.filePath(r.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(r.bytes);
        f.close();
        script.clear();
        script.queue(Prompter::Answer::file(f.fileName()));
        form->load();
        // The file dialog is the first prompt and the error box the second.
        ASSERT_EQ(script.asked().size(), 2) << r.name;
        EXPECT_EQ(script.asked()[1].caption, "Error loading Z curve") << r.name;
        EXPECT_EQ(script.asked()[1].text, r.text);
        EXPECT_EQ(factors(s, 0), QVector<double>(40, 1.5)) << r.name;
        EXPECT_EQ(factors(s, 1), QVector<double>(40, 2.5)) << r.name;
    }
    // A cancelled or missing name ends quietly.
    script.clear();
    form->load();
    script.queue(Prompter::Answer::file(dir.filePath("missing.mzp")));
    form->load();
    // One file dialog for each of the two loads and no error box after either.
    EXPECT_EQ(script.asked().size(), 2);
}

// ------------------------------------------------------------ session element

TEST_F(ZScaleTest, SessionElementRestoresControlsAndKeepsTheStacksCurves)
{
    VoxelArray* s = addPlain(12, 2, GL_TEXTURE_3D);
    // The controls are moved away from the values SetUp gave them, so the saved element cannot
    // match by chance.
    form->spnMax->setValue(6);
    choose(form->cboStatistic, 1);
    choose(form->cboChannel, 2);
    form->chkLazy->setChecked(true);
    choose(form->cboAlgorithm, 2);
    form->fspnMin->setDoubleValue(0.5);
    form->fspnStep->setDoubleValue(0.05);
    choose(form->cboCurvesPresets, 3);
    // Changed after "Square" was picked, which is why the preset is saved as "Custom".
    form->fspnCurvesScale->setDoubleValue(1.25);
    form->fspnCurvesMulOffset->setDoubleValue(2.5);
    form->btnCorrect->click();
    QDomDocument doc;
    const QDomElement saved = form->saveSession(doc);
    doc.appendChild(saved);
    const QString text = doc.toString();
    // QDom does not promise an order of attributes in its text, so the second form accepts the
    // scale wherever it stands.
    EXPECT_TRUE(text.contains(R"(<curves statistic="Std Dev" orientation="Horizontal" scale="6"/>)") ||
                text.contains(R"(scale="6")"));
    const QDomElement correction = saved.firstChildElement("zcorrection");
    EXPECT_EQ(correction.attribute("channel"), "Channel 1");
    EXPECT_EQ(correction.attribute("lazy"), "1");
    EXPECT_EQ(correction.attribute("state"), "1");
    EXPECT_EQ(saved.firstChildElement("auto").attribute("step"), "0.05");
    EXPECT_EQ(saved.firstChildElement("manual").attribute("presets"), "Custom");
    EXPECT_EQ(saved.firstChildElement("manual").attribute("muloffset"), "2.5");
    EXPECT_EQ(saved.attribute("name"), "zscaleform");

    // Hand-drawn curves stay what the stacks carry when the element is applied.
    form->btnCorrect->click();
    form->spnMax->setValue(4);
    choose(form->cboChannel, 0);
    choose(form->cboCurvesPresets, 2);
    // The curves are drawn last, because choosing "All" or a preset writes curves itself. They run
    // from 5.5 down to 2.75 and from 0.5 up to 6, so they pass the present maximum of 4 but fit
    // the saved 6: loading must neither cut them nor compute them anew from the preset.
    for (int i = 0; i < 12; ++i) {
        s->channels[0].zCurve.curve[i] = 5.5 - i * 0.25;
        s->channels[1].zCurve.curve[i] = 0.5 + i * 0.5;
    }
    const QVector<double> c0 = factors(s, 0), c1 = factors(s, 1);
    QDomElement element = saved;
    form->loadSession(element);
    EXPECT_EQ(factors(s, 0), c0);
    EXPECT_EQ(factors(s, 1), c1);
    EXPECT_EQ(form->spnMax->value(), 6);
    EXPECT_EQ(form->cboStatistic->currentText(), "Std Dev");
    EXPECT_EQ(form->cboChannel->currentText(), "Channel 1");
    EXPECT_TRUE(form->chkLazy->isChecked());
    EXPECT_TRUE(app->fragmentProgram->zCorrection());
    EXPECT_EQ(form->fspnStep->doubleValue(), 0.05);
    EXPECT_EQ(form->cboCurvesPresets->currentText(), "Custom");
    EXPECT_EQ(form->fspnCurvesScale->doubleValue(), 1.25);
    EXPECT_EQ(form->fspnCurvesMulOffset->doubleValue(), 2.5);
    EXPECT_EQ(form->multiplierCurve->sample(3).y(), c1[3]);

    // Missing children leave their controls; bad numbers and an empty channel do no harm.
    QDomDocument odd;
    // Unreadable numbers, an unknown orientation, an empty channel name and no automatic part at
    // all, in one element.
    odd.setContent(QStringLiteral("<dialog name=\"zscaleform\"><curves scale=\"x\" orientation=\"Sideways\"/>"
                                  "<zcorrection channel=\"\" state=\"on\"/><manual power=\"many\"/></dialog>"));
    QDomElement oddElement = odd.documentElement();
    form->loadSession(oddElement);
    EXPECT_EQ(form->spnMax->value(), 6);
    EXPECT_EQ(form->cboOrientation->currentText(), "Horizontal");
    EXPECT_EQ(form->cboChannel->currentText(), "All");
    EXPECT_TRUE(app->fragmentProgram->zCorrection());
    EXPECT_EQ(form->fspnCurvesPower->doubleValue(), 0.1); // no number reads as 0, held at the box's minimum
    EXPECT_EQ(form->fspnStep->doubleValue(), 0.05);
    // The channel box went from "Channel 1" to "All", yet channel 1's curve was not copied over
    // channel 0 as it is when a user makes that choice.
    EXPECT_EQ(factors(s, 0), c0);
    EXPECT_EQ(factors(s, 1), c1);
    form->changeZCorrection(false);
}

// Calls the slots directly, as the dialog can be open before a stack is loaded. Nothing may fail,
// and unlike save() and load() none of these calls may bring up a message.
TEST_F(ZScaleTest, EverySlotWithoutAStackDoesNothing)
{
    Prompter::Script script;
    form->changeArray();
    // Not even "All" is offered when there is no stack.
    EXPECT_EQ(form->cboChannel->count(), 0);
    int channel = -1, max = 0;
    double scale = 0, offset = 0;
    EXPECT_EQ(form->manualParameters(&channel, &scale, &offset, &max), nullptr);
    EXPECT_EQ(entropyDeficit(1.0), 0.0);
    for (int i = 0; i < 7; ++i) {
        form->changeStatistic(i);
        form->changeStatisticRange(i);
        form->changeChannel(i);
        form->changeCurvesPresets(i);
        form->rebuildTable(i);
    }
    // Runs the button's work for each of the three fits, Normalize Mean and the two entropy
    // searches.
    for (int method = 0; method < 3; ++method) {
        form->cboAlgorithm->setCurrentIndex(method);
        form->duhfault();
    }
    form->recomputeCurves();
    form->renderIfOn();
    form->changeMaxScale(3);
    form->spnMax->setValue(4);
    const QPoint p(20, 20);
    QMouseEvent press(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent moved(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    // The handlers are called directly instead of through the canvas, so they themselves must cope
    // with having no stack under the pointer.
    form->plotMousePressed(press);
    form->plotMouseMoved(moved);
    form->plotMouseReleased(press);
    // Twice, so that the switch ends where it began, which the next check relies on.
    form->toggle();
    form->toggle();
    EXPECT_FALSE(app->fragmentProgram->zCorrection());
    EXPECT_EQ(script.asked().size(), 0);
    form->initPlot();
    EXPECT_EQ(form->multiplierCurve, nullptr);
}

TEST_F(ZScaleTest, RealStackNormalizesToItsBrightestPlaneAndTheCorrectionChangesItsFrame)
{
    GELK_REQUIRE_SAMPLE("tiff/mri-stack_ij_8bit.tif");
    auto* file = new ImageFile(QStringList{testpaths::sample("tiff/mri-stack_ij_8bit.tif")});
    ASSERT_TRUE(file->readAll());
    const StackAttributes a = file->attributes();
    // The sum below takes one byte per sample, so a deeper image would be read wrongly.
    ASSERT_EQ(a.bitDepth, 8);
    // Plane means of channel 0, from the samples themselves.
    QVector<double> means(a.z, 0.0);
    const size_t plane = size_t(a.x) * a.y;
    for (int z = 0; z < a.z; ++z) {
        double sum = 0;
        // Channels are stored side by side for each pixel, so channel 0 is every a.channels-th
        // sample: with 3 channels the second pixel starts at index 3.
        for (size_t i = 0; i < plane; ++i)
            sum += file->stack()[(size_t(z) * plane + i) * size_t(a.channels)];
        means[z] = sum / double(plane);
    }
    VoxelArray* s = addFile(file, GL_TEXTURE_3D);
    choose(form->cboChannel, 0);
    choose(form->cboAlgorithm, 0);
    form->btnDefault->click();
    const double brightest = *std::max_element(means.begin(), means.end());
    ASSERT_EQ(factors(s, 0).size(), a.z);
    // The same rule as in the small test above, with 1 for a plane without light. The tolerance
    // grows with the brightest mean, as the factors may reach that size.
    for (int z = 0; z < a.z; ++z)
        EXPECT_NEAR(factors(s, 0)[z], means[z] > 0 ? brightest / means[z] : 1.0, 1e-9 * brightest) << z;

    view->changeVoxelRotation(0, 0, 0);
    const QImage off = grab();
    form->btnCorrect->click();
    const QImage on = grab();
    form->btnCorrect->click();
    ASSERT_EQ(off.size(), on.size());
    // Counts the pixels that differ at all, in whichever direction, as a real image gives no
    // simple figure to expect.
    int changed = 0;
    for (int y = 0; y < off.height(); ++y)
        for (int x = 0; x < off.width(); ++x)
            changed += off.pixel(x, y) != on.pixel(x, y);
    EXPECT_GT(changed, 1000);
}
