// Editing in the palette editor with real widgets and real events: mouse
// drags on the plots, spin boxes, undo, curve presets, keys, new, duplicate
// and closed palettes, palette files, drops and session palettes.
#include "tests/ui/palette/paletteformfixtures.h"

#include "render/gl/glinfowidget.h"
#include "app/prompter.h"
#include "render/palette/palettefile.h"
#include "render/rendercaps.h"
#include "tests/support/allocationfailure.h"
#include "tests/support/texture1d.h"
#include "app/floatspinbox.h"
#include "ui/palette/palettebarwidget.h"
#include "ui/palette/paletteplot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <qwt_plot_curve.h>

#include <functional>

using namespace palettetest;

namespace {

// Drives the palette editor with Qt mouse, key, drag-and-drop and click events, then compares the
// palette's arrays with what the curves, bars, files and GL texture show. A test usually puts
// palettes into the application, shows the editor over one of them and ticks the channels to edit
// before it sends events, because a drag writes ticked channels only. What the editor asks of the
// rest of the program goes through links, which counts starts and stops, records boxes and dialogs
// and hands back the answers a test has queued. The last test removes links and scripts the
// application's prompter instead.
class PaletteEditingTest : public EditorFixture
{
protected:
    // Shows the editor over palette index, ready for mouse work.
    void showForEditing(int index)
    {
        // The window has to be on screen with its final layout before mouse() turns entries into
        // canvas pixels. A failed ASSERT here returns from this helper only, and the test body
        // goes on.
        form->show();
        ASSERT_TRUE(testsupport::waitExposed(form.get()));
        showPalette(index);
    }
    // A mouse event on the edited plot's canvas at entry x, value y, through
    // the canvas like a real one.
    void mouse(QEvent::Type type, double x, double y, Qt::KeyboardModifiers mods = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton)
    {
        // The target follows the editor's colour mode, so after a click on btnToggleColorSpace the
        // same call lands on the HSV plot. Steps meant for the RGB plot have to come before the
        // switch.
        PalettePlot* plot = form->rgbMode() ? form->wtPlot1 : form->wtHSVPlot;
        const QPoint pos(qRound(plot->transform(QwtPlot::xBottom, x)), qRound(plot->transform(QwtPlot::yLeft, y)));
        // Qt's convention for the two button arguments: a move names no causing button but lists
        // the held one, and a release names its button while the held set no longer contains it.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, pos, plot->canvas()->mapToGlobal(pos), type == QEvent::MouseMove ? Qt::NoButton : button,
                      held, mods);
        QApplication::sendEvent(plot->canvas(), &e);
    }
    void key(int k, const QString& text = QString(), Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        // Code and text are passed separately, so a test can send the same key code with "g" or
        // "G". The event goes straight to the form and does not depend on which widget has the
        // focus.
        QKeyEvent e(QEvent::KeyPress, k, mods, text);
        QApplication::sendEvent(form.get(), &e);
    }
    void tick(QCheckBox* box)
    {
        // A click toggles, so an already ticked box is left alone. The click lands near the left
        // edge, where the indicator is, because the middle of a wide check box may lie outside its
        // clickable area.
        if (!box->isChecked())
            QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(5, box->height() / 2));
        ASSERT_TRUE(box->isChecked());
    }
};

} // namespace

TEST_F(PaletteEditingTest, DragDrawsASegmentInTheTickedChannelsAndUndoRestoresIt)
{
    // An 8-bit grey palette starts as a ramp of 256 entries in which entry i holds i. The expected
    // numbers in these tests build on that.
    addPalette(new Palette(QStringLiteral("grey"), 8));
    showForEditing(0);
    Palette* p = app->palette(0);
    tick(form->chkEditRed);
    EXPECT_TRUE(p->editRed);
    EXPECT_TRUE(form->spnRed->isEnabled());
    // Cleared after the set-up, so that the flag checked below can come only from the drag.
    p->modified = false;
    const std::vector<double> before[4] = {p->red, p->green, p->blue, p->alpha};

    mouse(QEvent::MouseButtonPress, 10, 0);
    // The undo step is taken at the press, before any movement, so the state it keeps is the one
    // from before the whole drag.
    EXPECT_TRUE(form->btnUndo->isEnabled());
    EXPECT_EQ(form->lastPoint, QPoint(10, 0));
    mouse(QEvent::MouseMove, 20, 100);
    mouse(QEvent::MouseButtonRelease, 20, 100);
    std::vector<double> expected = before[0];
    // The segment from (10, 0) to (20, 100) is interpolated over the entries between: 10 more per
    // entry, so entry 15 gets 50. Both end points are written too.
    for (int k = 0; k <= 10; ++k)
        expected[size_t(10 + k)] = 10 * k;
    EXPECT_EQ(p->red, expected);
    EXPECT_EQ(p->green, before[1]);
    EXPECT_EQ(p->alpha, before[3]);
    EXPECT_TRUE(p->modified);
    EXPECT_EQ(form->spnIndex->doubleValue(), 20.0);
    EXPECT_GE(links->started, 1);
    // The bars show the new colours.
    const int w = form->rgbBar->width();
    // Columns 0 to w - 1 spread over entries 0 to 255, so the last column shows entry 255.
    EXPECT_EQ(form->rgbBar->colours[size_t(w - 1)], PaletteBarWidget::columnColour(*p, 0, 255, w, w - 1));
    // Entry 15, in the middle of the drawn segment, sits at column 15 * (w - 1) / 255, rounded
    // down. For a bar 511 columns wide that is column 30.
    EXPECT_EQ(form->rgbBar->colours[size_t(15 * (w - 1) / 255)].red(),
              PaletteBarWidget::columnColour(*p, 0, 255, w, 15 * (w - 1) / 255).red());

    QTest::mouseClick(form->btnUndo, Qt::LeftButton);
    EXPECT_EQ(p->red, before[0]);
    EXPECT_EQ(p->green, before[1]);
    EXPECT_EQ(p->blue, before[2]);
    EXPECT_EQ(p->alpha, before[3]);
    EXPECT_TRUE(form->btnRedo->isEnabled());
    // One undo empties the stack: press, move and release together make a single step.
    EXPECT_FALSE(form->btnUndo->isEnabled());
    // The curves follow the palette's new arrays.
    EXPECT_EQ(form->redCurve->sample(15).y(), 15.0);

    QTest::mouseClick(form->btnRedo, Qt::LeftButton);
    EXPECT_EQ(p->red, expected);
    EXPECT_EQ(form->redCurve->sample(15).y(), 50.0);
    QTest::mouseClick(form->btnUndo, Qt::LeftButton);
    EXPECT_TRUE(form->btnRedo->isEnabled());
    // A new press after an undo discards the steps that could have been redone, as the disabled
    // button shows even before the release.
    mouse(QEvent::MouseButtonPress, 30, 30);
    EXPECT_FALSE(form->btnRedo->isEnabled());
    mouse(QEvent::MouseButtonRelease, 30, 30);
}

// The curves hold copies of the palette's arrays: after every kind of edit
// (and after undo and redo, which replace the arrays) reading a curve gives
// the palette's present values at the present positions.
TEST_F(PaletteEditingTest, EveryEditReachesTheCurves)
{
    addPalette(new Palette(QStringLiteral("grey"), 8));
    showForEditing(0);
    Palette* p = app->palette(0);
    tick(form->chkEditRed);
    tick(form->chkEditAlpha);
    // Compares the eight curves point by point with the palette. The pointers lead to the vectors
    // inside the palette and are taken afresh on each call. An ASSERT that fails in here leaves
    // the lambda, not the test.
    const auto curvesShowThePalette = [&](const char* after) {
        const std::pair<QwtPlotCurve*, const std::vector<double>*> curves[] = {
            {form->redCurve, &p->red}, {form->greenCurve, &p->green}, {form->blueCurve, &p->blue},
            {form->alphaCurve, &p->alpha}, {form->hueCurve, &p->hue}, {form->saturationCurve, &p->saturation},
            {form->valueCurve, &p->value}, {form->hsvAlphaCurve, &p->alpha}};
        // Mismatches are counted and reported once per curve set, so a curve that is wholly stale
        // gives one message instead of hundreds.
        int wrong = 0;
        for (const auto& c : curves) {
            ASSERT_NE(c.first, nullptr) << after;
            ASSERT_EQ(c.first->dataSize(), c.second->size()) << after;
            for (size_t i = 0; i < c.second->size(); ++i) {
                const QPointF s = c.first->sample(i);
                if (s.x() != form->xPositions[i] || s.y() != (*c.second)[i])
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "curve points that differ from the palette after " << after;
    };
    const std::vector<double> red = p->red;

    // The steps run in this order and build on each other: undo and redo act on the preset before
    // them, and the HSV steps come last because they switch the plot that mouse() aims at.
    const std::pair<const char*, std::function<void()>> steps[] = {
        {"a drag", [&] {
             mouse(QEvent::MouseButtonPress, 10, 0);
             mouse(QEvent::MouseMove, 20, 100);
             mouse(QEvent::MouseButtonRelease, 20, 100);
         }},
        {"a spin box", [&] {
             form->spnIndex->setDoubleValue(40);
             form->spnRed->setDoubleValue(120);
         }},
        {"Up", [&] { key(Qt::Key_Up); }},
        {"Shift+Right", [&] { key(Qt::Key_Right, QString(), Qt::ShiftModifier); }},
        {"a curve preset", [&] {
             // Setting the index from code does not emit QComboBox's activated signal as a user's
             // choice would, so the handler is called directly.
             form->cboCurvesPresets->setCurrentIndex(3);
             form->changeCurvesPresets(3);
         }},
        {"undo", [&] { QTest::mouseClick(form->btnUndo, Qt::LeftButton); }},
        {"redo", [&] { QTest::mouseClick(form->btnRedo, Qt::LeftButton); }},
        {"an undo from outside the editor and a replot", [&] {
             // The editor takes no part in this undo, so the curves still hold the old copies
             // until replot() fetches the arrays again.
             p->undo(); // the arrays are replaced behind the editor
             form->replot();
         }},
        {"an axis preset", [&] {
             form->cboAxesPresets->setCurrentIndex(4);
             form->changeAxesPresets(4);
         }},
        {"an HSV spin box", [&] {
             QTest::mouseClick(form->btnToggleColorSpace, Qt::LeftButton);
             tick(form->chkHSVEditHue);
             form->spnHSVIndex->setDoubleValue(5);
             form->spnHSVHue->setDoubleValue(200);
         }},
        {"an HSV drag", [&] {
             mouse(QEvent::MouseButtonPress, 100, 10);
             mouse(QEvent::MouseMove, 120, 90);
             mouse(QEvent::MouseButtonRelease, 120, 90);
         }},
    };
    for (const auto& step : steps) {
        step.second();
        curvesShowThePalette(step.first);
    }
    EXPECT_NE(p->red, red); // the steps did change the palette
    // Entry 5 was set by the HSV spin box and lies outside the later hue drag over entries 100 to
    // 120, so its 200 must survive.
    EXPECT_EQ(p->hue[5], 200);
}

TEST_F(PaletteEditingTest, ShiftDragMovesTheTickedChannelsAndDragsPastTheEndsDrawFlat)
{
    addPalette(new Palette(QStringLiteral("grey"), 8));
    showForEditing(0);
    Palette* p = app->palette(0);
    tick(form->chkEditRed);
    const std::vector<double> green = p->green;
    mouse(QEvent::MouseButtonPress, 100, 50, Qt::ShiftModifier);
    // The pointer goes five entries left at an unchanged height, so the curve slides left: entry i
    // takes the value that stood at i + 5. Entry 0 becomes 5 and entry 250 becomes 255, the last
    // one with a source inside the table.
    mouse(QEvent::MouseMove, 95, 50, Qt::ShiftModifier);
    mouse(QEvent::MouseButtonRelease, 95, 50);
    for (int i : {0, 50, 200, 250})
        EXPECT_EQ(p->red[size_t(i)], i + 5) << i;
    EXPECT_EQ(p->green, green);
    EXPECT_TRUE(p->modified);

    // Right of the last entry: flat at the last point's value up to 255.
    mouse(QEvent::MouseButtonPress, 250, 40);
    mouse(QEvent::MouseMove, 300, 90);
    // Interpolating towards (300, 90) would give 45 at entry 255, so 40 throughout shows that the
    // far point is ignored. The check comes before the release because the move itself does the
    // writing.
    for (int i = 250; i < 256; ++i)
        EXPECT_EQ(p->red[size_t(i)], 40) << i;
    mouse(QEvent::MouseButtonRelease, 300, 90);

    // Nothing ticked in HSV mode: the drag changes nothing and keeps no undo step.
    QTest::mouseClick(form->btnToggleColorSpace, Qt::LeftButton);
    EXPECT_EQ(form->btnToggleColorSpace->text(), "HSB");
    const std::vector<double> red = p->red;
    // The drags above left undo steps of their own, so the depth is compared before and after
    // instead of expecting an empty stack.
    const size_t undoDepth = p->undoStack[0].size();
    mouse(QEvent::MouseButtonPress, 10, 10);
    mouse(QEvent::MouseMove, 60, 200);
    mouse(QEvent::MouseButtonRelease, 60, 200);
    EXPECT_EQ(p->red, red);
    EXPECT_EQ(p->undoStack[0].size(), undoDepth);
}

TEST_F(PaletteEditingTest, LazyRedrawUploadsOncePerDrag)
{
    addPalette(new Palette(QStringLiteral("grey"), 8));
    showForEditing(0);
    tick(form->chkEditRed);
    form->chkLazy->setChecked(true);
    // Reset after the set-up, since showing the palette and ticking a box may already have
    // counted.
    links->started = 0;
    mouse(QEvent::MouseButtonPress, 10, 0);
    mouse(QEvent::MouseMove, 20, 100);
    mouse(QEvent::MouseMove, 30, 100);
    EXPECT_EQ(links->started, 0);
    mouse(QEvent::MouseButtonRelease, 30, 100);
    // Two moves started nothing and the release starts exactly one upload, however many moves came
    // before it.
    EXPECT_EQ(links->started, 1);
}

TEST_F(PaletteEditingTest, SpinBoxesShowAndWriteOneEntry)
{
    addPalette(new Palette(QStringLiteral("grey"), 8));
    showForEditing(0);
    Palette* p = app->palette(0);
    tick(form->chkEditRed);
    tick(form->chkEditGreen);
    p->modified = false;
    form->spnIndex->setDoubleValue(40);
    EXPECT_EQ(form->spnRed->doubleValue(), 40.0);
    EXPECT_FALSE(p->modified); // showing an entry writes nothing
    form->spnRed->setDoubleValue(120);
    EXPECT_EQ(p->red[40], 120);
    // Green is ticked as well but keeps its 40: a spin box writes its own channel, unlike a drag,
    // which draws in the ticked ones.
    EXPECT_EQ(p->green[40], 40);
    EXPECT_EQ(form->spnGreen->doubleValue(), 40.0);
    EXPECT_TRUE(p->modified);
    // Colour boxes stop at 255.
    form->spnRed->setDoubleValue(300);
    EXPECT_EQ(p->red[40], 255);
}

TEST_F(PaletteEditingTest, CurvePresetsAndOffsetsInStackValues)
{
    addPalette(new Palette(QStringLiteral("grey"), 8));
    showForEditing(0);
    Palette* p = app->palette(0);
    tick(form->chkEditRed);
    form->cboCurvesPresets->setCurrentIndex(3);
    form->changeCurvesPresets(3); // "Square"
    EXPECT_EQ(form->fspnCurvesPower->doubleValue(), 2.0);
    // The square curve gives 128 * 128 / 255, about 64.25, stored as the whole number 64. Entry
    // 255 stays at 255 because the curve is scaled to the top of the range.
    EXPECT_EQ(p->red[128], 64);
    EXPECT_EQ(p->red[255], 255);
    EXPECT_EQ(p->rgbPower, 2.0);
    EXPECT_TRUE(form->btnUndo->isEnabled());
    // The bars show the curve at once.
    const int w = form->rgbBar->width();
    EXPECT_EQ(form->rgbBar->colours[size_t(w / 2)], PaletteBarWidget::columnColour(*p, 0, 255, w, w / 2));
    // A new power turns the preset to Custom.
    form->fspnCurvesPower->setDoubleValue(3.0);
    EXPECT_EQ(form->cboCurvesPresets->currentIndex(), 5);
    // Power 3 would give about 32 at entry 128, so getting 64 back shows that the change of power
    // was an undo step separate from the preset.
    form->undo();
    EXPECT_EQ(p->red[128], 64);

    // A 12-bit stack: the offset is typed in stack values, 160 is 10 entries.
    QVector<quint64> h(4096, 1);
    // 4096 stack values over 256 entries make 16 values per entry, which turns the typed offset of
    // 160 into 160 / 16 = 10 entries.
    addStack(histogramStack(12, 4095, h));
    showPalette(0);
    form->cboCurvesPresets->setCurrentIndex(2);
    form->changeCurvesPresets(2);
    form->fspnCurvesOffset->setDoubleValue(160);
    EXPECT_EQ(p->red[10], 0);
    EXPECT_EQ(p->red[100], 90);
    // The ramp is moved down by the offset without clamping: entry 100 holds 90 and entry 0 holds
    // -10. The arrays may hold values outside 0 to 255; the limit to bytes comes when the texture
    // is made.
    EXPECT_EQ(p->red[0], -10);
}

TEST_F(PaletteEditingTest, KeysStepEditTickAndSwitchPalettes)
{
    for (int i = 0; i < 3; ++i)
        addPalette(new Palette(QString("p%1").arg(i), 8));
    showForEditing(0);
    Palette* p = app->palette(0);
    tick(form->chkEditRed);
    // Red gets a value that differs from the ramp, so a step in the ticked channel can be told
    // from green's untouched 10.
    p->red[10] = 50;
    form->spnIndex->setDoubleValue(10);
    key(Qt::Key_Up);
    EXPECT_EQ(p->red[10], 51);
    EXPECT_EQ(form->spnRed->doubleValue(), 51.0);
    EXPECT_EQ(p->green[10], 10);
    key(Qt::Key_Down);
    EXPECT_EQ(p->red[10], 50);
    // Shift with an arrow key carries the value along: the index goes from 10 to 9 and entry 9,
    // which held 9, takes over the 50.
    key(Qt::Key_Left, QString(), Qt::ShiftModifier);
    EXPECT_EQ(form->spnIndex->doubleValue(), 9.0);
    EXPECT_EQ(p->red[9], 50);

    // The key code is the same in both calls; the text decides, and the lower-case letter leaves
    // the box alone.
    key(Qt::Key_G, "g");
    EXPECT_FALSE(form->chkEditGreen->isChecked());
    key(Qt::Key_G, "G");
    EXPECT_TRUE(form->chkEditGreen->isChecked());
    EXPECT_TRUE(p->editGreen);
    EXPECT_TRUE(form->spnGreen->isEnabled());

    // "H" without a stack says why it cannot.
    key(Qt::Key_H, "h");
    ASSERT_EQ(links->boxes.size(), 1);
    EXPECT_TRUE(links->boxes[0].startsWith("No can do|Sorry, the palette must be assigned"));

    // Digits need a stack; with one, "2" gives channel 0 palette 2.
    form->setFocus();
    key(Qt::Key_1, "1");
    EXPECT_EQ(form->currentPalette, app->palette(0));
    addStack(histogramStack(8, 255, QVector<quint64>(256, 1)));
    QSignalSpy assigned(form.get(), &PaletteForm::paletteAssigned);
    key(Qt::Key_2, "2");
    EXPECT_EQ(form->currentPalette, app->palette(2));
    EXPECT_EQ(app->array(0)->channels[0].palette, 2);
    EXPECT_EQ(assigned.count(), 1);
    EXPECT_GE(links->listDirty, 1);
    // There are palettes 0 to 2, so 7 names none and the assignment stays as it was.
    key(Qt::Key_7, "7");
    EXPECT_EQ(form->currentPalette, app->palette(2));

    key(Qt::Key_F1);
    ASSERT_EQ(links->helpPages.size(), 1);
    EXPECT_TRUE(links->helpPages[0].endsWith("/docs/palette.html"));
}

TEST_F(PaletteEditingTest, EqualisesAgainstTheHistogramInPaletteEntries)
{
    // A 12-bit stack with every value equally often, under an 8-bit palette:
    // the equalised table is close to a ramp over the whole palette.
    addPalette(new Palette(QStringLiteral("grey"), 8));
    QVector<quint64> h(4096, 10);
    VoxelArray* a = histogramStack(12, 4095, h);
    a->channels[0].statistics.mode = 0;
    addStack(a);
    showForEditing(0);
    Palette* p = app->palette(0);
    // The flags are set on the palette itself, not through the check boxes, so red alone is to be
    // equalised.
    p->editRed = true;
    p->editGreen = p->editBlue = p->editAlpha = false;
    form->cboPalettes->setCurrentIndex(0);
    key(Qt::Key_H, "H");
    EXPECT_TRUE(links->boxes.isEmpty());
    EXPECT_EQ(p->red[255], 255);
    // Entries 0 to 127 cover 128 * 16 = 2048 of the 4096 equally frequent values. That half of the
    // total maps to about 127.5, hence the tolerance.
    EXPECT_NEAR(p->red[127], 127, 2);
    EXPECT_TRUE(p->modified);
    const int w = form->rgbBar->width();
    EXPECT_EQ(form->rgbBar->colours[size_t(w / 2)], PaletteBarWidget::columnColour(*p, 0, 255, w, w / 2));
}

TEST_F(PaletteEditingTest, NewDuplicateAndCloseKeepEveryChannelOnItsPalette)
{
    QSignalSpy listChanged(form.get(), &PaletteForm::paletteListChanged);
    form->newPalette();
    ASSERT_EQ(size_t(app->paletteCount()), 1u);
    EXPECT_TRUE(app->palette(0)->name().startsWith("untitled"));
    EXPECT_TRUE(app->palette(0)->modified);
    EXPECT_EQ(form->currentPalette, app->palette(0));
    EXPECT_EQ(listChanged.count(), 1);

    form->dupePalette();
    ASSERT_EQ(size_t(app->paletteCount()), 2u);
    EXPECT_EQ(app->palette(1)->name(), app->palette(0)->name() + " copy");
    EXPECT_TRUE(app->palette(1)->modified);

    // "New Palette" makes only depths palette files hold: 8 or 12.
    form->newPalette12bit();
    EXPECT_EQ(app->palette(app->paletteCount() - 1)->name(), "8bit");
    // The highest value, 700, lies between 512 and 1023 and so needs 10 bits. No palette file has
    // that depth, so the next larger one, 12 bits, is made.
    addStack(histogramStack(16, 700, QVector<quint64>(65536, 1))); // 10 real bits
    form->newPalette12bit();
    EXPECT_EQ(app->palette(app->paletteCount() - 1)->name(), "12bit");
    EXPECT_EQ(app->palette(app->paletteCount() - 1)->size(), 4096);
    EXPECT_EQ(form->viewWidth, 4096u);
    ASSERT_EQ(size_t(app->paletteCount()), 4u);

    // Palette 1 of four closes; the channel on 3 moves to 2.
    app->array(0)->channels[0].palette = 3;
    form->cboPalettes->setCurrentIndex(1);
    // Taken before closing, because the indices move: removing palette 1 turns 2 into 1 and 3 into
    // 2. The editor must then show this same object under index 1, and the channel must be
    // renumbered from 3 to 2 to keep its palette.
    Palette* second = app->palette(2);
    const int stopsBefore = links->stopped;
    form->closePalette();
    ASSERT_EQ(size_t(app->paletteCount()), 3u);
    EXPECT_EQ(app->array(0)->channels[0].palette, 2);
    EXPECT_EQ(form->currentPalette, second);
    EXPECT_EQ(form->cboPalettes->currentIndex(), 1);
    EXPECT_EQ(links->stopped, stopsBefore + 1);

    // A palette on channel 2 of the second stack stays.
    VoxelArray* b = histogramStack(8, 255, QVector<quint64>(256, 1), 3);
    b->channels[2].palette = 1;
    // The application takes ownership here, so the channel is set beforehand and the test does not
    // delete the stack.
    app->appendArray(std::unique_ptr<VoxelArray>(b));
    form->cboPalettes->setCurrentIndex(1);
    form->closePalette();
    EXPECT_EQ(size_t(app->paletteCount()), 3u);
    // The box counts stacks from 1, so the second one is number 2. Use by a channel other than the
    // first is enough to keep a palette open.
    EXPECT_EQ(links->boxes.last(), "Palette in use|The palette in use by array number 2. It cannot be closed.");
}

TEST_F(PaletteEditingTest, SavesAsMapThatPythonReadsAndSavesAgainInPlace)
{
    QTemporaryDir dir;
    app->palettePath = dir.path();
    form->newPalette();
    Palette* p = app->palette(0);
    tick(form->chkEditRed);
    form->cboCurvesPresets->setCurrentIndex(2);
    form->fspnCurvesOffset->setDoubleValue(10);
    EXPECT_EQ(p->red[10], 0);

    // The queued name has no ending; the editor adds .map, as the name and the file read below
    // show.
    links->saveAnswers.push_back({dir.filePath("ramp"), "Gelk Palette (*.map)"});
    QSignalSpy listChanged(form.get(), &PaletteForm::paletteListChanged);
    const QString untitled = p->name();
    form->savePalette(); // no file of its own yet: Save As
    EXPECT_EQ(links->dialogs.last(), "Save Palette|" + dir.path() + "/" + untitled);
    EXPECT_EQ(p->name(), "ramp.map");
    EXPECT_EQ(p->directory, dir.path());
    EXPECT_FALSE(p->modified);
    EXPECT_EQ(form->cboPalettes->itemText(0), "0 - ramp.map");
    EXPECT_EQ(listChanged.count(), 1);

    QProcess py;
    py.start(testpaths::python(),
             {"-c", "import sys\nl=open(sys.argv[1]).read().splitlines()\nprint(len(l));print(l[10]);print(l[255])",
              dir.filePath("ramp.map")});
    ASSERT_TRUE(py.waitForFinished(testsupport::HangGuardMs));
    EXPECT_EQ(QString::fromUtf8(py.readAllStandardOutput()), "256\n0 10 10 10\n245 255 255 255\n");

    // Save writes over its own file, whole.
    p->red[10] = 77;
    p->modified = true;
    form->savePalette();
    EXPECT_FALSE(p->modified);
    // Read back through a new PaletteFile, so the comparison is with what is on disk and not with
    // the palette in memory.
    PaletteFile back(dir.filePath("ramp.map"));
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.entries[10].r, 77);

    // Save As onto an existing file: "No" keeps it, "Yes" replaces it.
    links->saveAnswers.push_back({dir.filePath("ramp.map"), "Gelk Palette (*.map)"});
    links->answers.push_back(PaletteFormLinks::No);
    // A value unlike the 77 on disk, so the file itself tells whether it was overwritten: 77 after
    // "No", 1 after "Yes".
    p->red[10] = 1;
    form->savePaletteAs();
    EXPECT_EQ(links->boxes.last(), "Overwrite file|Overwrite " + dir.filePath("ramp.map"));
    PaletteFile kept(dir.filePath("ramp.map"));
    ASSERT_TRUE(kept.load());
    EXPECT_EQ(kept.entries[10].r, 77);
    links->saveAnswers.push_back({dir.filePath("ramp.map"), "Gelk Palette (*.map)"});
    links->answers.push_back(PaletteFormLinks::Yes);
    form->savePaletteAs();
    PaletteFile replaced(dir.filePath("ramp.map"));
    ASSERT_TRUE(replaced.load());
    EXPECT_EQ(replaced.entries[10].r, 1);

    // A write that fails keeps the palette marked changed and says so.
    p->setDirectory(dir.filePath("gone"));
    // This plain file named x stands in the way later, when a palette is to be saved as x/pal.map
    // and x would have to be a folder.
    QFile::copy(dir.filePath("ramp.map"), dir.filePath("x"));
    p->modified = true;
    links->saveAnswers.push_back({dir.filePath("gone/ramp"), "Gelk Palette (*.map)"});
    form->savePalette();
    EXPECT_TRUE(p->modified);
    EXPECT_EQ(links->boxes.last(), "Save error|Could not save " + dir.filePath("gone/ramp.map") + "\nCould not write "
                                       + dir.filePath("gone/ramp.map") + ": No such file or directory");

    // Save As under a name ending in ".col" writes that file, as an AmiraMesh
    // colormap; a folder that is a file is named as the reason.
    const auto readAll = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The chosen filter still says *.map, so this checks that the ending in the name wins and that
    // no second ending is added.
    links->saveAnswers.push_back({dir.filePath("pal.col"), "Gelk Palette (*.map)"});
    form->savePaletteAs();
    EXPECT_EQ(p->name(), "pal.col");
    EXPECT_TRUE(readAll(dir.filePath("pal.col")).startsWith("# AmiraMesh"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("pal.col.map")));
    links->saveAnswers.push_back({dir.filePath("x/pal.map"), "Gelk Palette (*.map)"});
    form->savePaletteAs();
    EXPECT_EQ(links->boxes.last(), "Save error|Could not save " + dir.filePath("x/pal.map") + "\nCould not write "
                                       + dir.filePath("x/pal.map") + ": Not a directory");
    // ramp.map has not been written since the copy was made, so it still serves as the reference
    // for the bytes of x.
    EXPECT_EQ(readAll(dir.filePath("x")), readAll(dir.filePath("ramp.map"))); // the file in the way is untouched
}

// A palette file that cannot be read for want of memory is said in a box;
// the palettes stay as they were and the next file loads.
TEST_F(PaletteEditingTest, PaletteWithoutMemoryIsSaidAndSkipped)
{
    QTemporaryDir dir;
    QFile many(dir.filePath("many.map"));
    ASSERT_TRUE(many.open(QIODevice::WriteOnly));
    // 100000 lines of 8 bytes make 800000 bytes, more than the limit of 512 * 1024 = 524288 bytes
    // set below.
    for (int i = 0; i < 100000; ++i)
        many.write("1 2 3 4\n");
    many.close();
    Palette source(QStringLiteral("s"), 8);
    ASSERT_TRUE(PaletteFile(dir.filePath("fine.map")).save(source));
    const int before = app->paletteCount();
    {
        // The guard lives in this block only, so the checks and the loading of the good file run
        // with normal allocation again.
        testsupport::LargeAllocationsFail noRoom(512 * 1024);
        form->loadPalette(QStringList{dir.filePath("many.map")});
        // Shows that an allocation really was refused; otherwise the message could have had
        // another cause.
        EXPECT_GT(noRoom.refused(), 0);
    }
    ASSERT_FALSE(links->boxes.isEmpty());
    EXPECT_EQ(links->boxes.last(), "File load error|Could not allocate memory for the palette many.map");
    EXPECT_EQ(app->paletteCount(), before);
    form->loadPalette(QStringList{dir.filePath("fine.map")});
    EXPECT_EQ(app->paletteCount(), before + 1);
}

TEST_F(PaletteEditingTest, LoadsSeveralFilesLastToFirstAndSkipsMissingOnes)
{
    GELK_REQUIRE_SAMPLE("col/viridis.col");
    QTemporaryDir dir;
    Palette source(QStringLiteral("s"), 8);
    ASSERT_TRUE(PaletteFile(dir.filePath("a.map")).save(source));
    ASSERT_TRUE(PaletteFile(dir.filePath("c.lut")).save(source));
    QSignalSpy loaded(form.get(), &PaletteForm::paletteLoaded);
    QSignalSpy listChanged(form.get(), &PaletteForm::paletteListChanged);
    // The files load from the back of this list, so the last one, c.lut, becomes palette 0 and the
    // first one, viridis.col, comes last and is the one shown.
    links->openAnswers.push_back(
        {testpaths::sample("col/viridis.col"), dir.filePath("a.map"), dir.filePath("c.lut")});
    form->loadPalette();
    EXPECT_TRUE(links->dialogs[0].startsWith("Load Palette|Choose your palette|"));
    ASSERT_EQ(size_t(app->paletteCount()), 3u);
    EXPECT_EQ(app->palette(0)->name(), "c.lut");
    EXPECT_EQ(app->palette(1)->name(), "a.map");
    EXPECT_EQ(app->palette(2)->name(), "viridis.col");
    EXPECT_EQ(form->currentPalette, app->palette(2));
    EXPECT_EQ(form->cboPalettes->currentIndex(), 2);
    ASSERT_EQ(loaded.count(), 3);
    EXPECT_EQ(loaded.last()[0].toString(), QFileInfo(testpaths::sample("col/viridis.col")).absoluteFilePath());
    EXPECT_EQ(app->palettePath, QFileInfo(testpaths::sample("col/viridis.col")).absolutePath());
    // One signal for the whole batch, although paletteLoaded came once per file.
    EXPECT_EQ(listChanged.count(), 1);

    // A vanished name is skipped with a warning; the rest still load and show.
    form->loadPalette(QStringList{dir.filePath("a.map"), dir.filePath("gone.map"), dir.filePath("c.lut")});
    EXPECT_EQ(size_t(app->paletteCount()), 5u);
    EXPECT_TRUE(links->boxes.last().startsWith("File load error|"));
    EXPECT_EQ(listChanged.count(), 2);
    EXPECT_EQ(form->currentPalette, app->palette(4));

    // A damaged file: "File load error" naming only the file.
    QFile bad(dir.filePath("bad.map"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // A single entry line does not make a palette of a known size, so the file is refused and
    // nothing is added.
    bad.write("1 2 3 4\n");
    bad.close();
    form->loadPalette(QStringList{dir.filePath("bad.map")});
    EXPECT_EQ(links->boxes.last(), "File load error|The file bad.map does not use a known palett file format.");
    EXPECT_EQ(size_t(app->paletteCount()), 5u);

    // Cancelled dialog: nothing.
    form->loadPalette();
    EXPECT_EQ(size_t(app->paletteCount()), 5u);
}

TEST_F(PaletteEditingTest, DroppedFilesLoadOneByOne)
{
    QTemporaryDir dir;
    Palette source(QStringLiteral("s"), 8);
    ASSERT_TRUE(PaletteFile(dir.filePath("one.map")).save(source));
    ASSERT_TRUE(PaletteFile(dir.filePath("two.map")).save(source));
    QSignalSpy listChanged(form.get(), &PaletteForm::paletteListChanged);
    QMimeData data;
    // The third line names the folder itself. It must add no palette, which the count of two below
    // checks.
    data.setText("file://" + dir.filePath("one.map") + "\n" + "file://" + dir.filePath("two.map") + "\n"
                 + "file://" + dir.path() + "\n");
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    ASSERT_EQ(size_t(app->paletteCount()), 2u);
    EXPECT_EQ(app->palette(0)->name(), "one.map");
    EXPECT_EQ(app->palette(1)->name(), "two.map");
    // Dropped files load in the order given and announce the list once per file, whereas one
    // loadPalette call with several names announces it once.
    EXPECT_EQ(listChanged.count(), 2);
}

TEST_F(PaletteEditingTest, SessionPalettesComeBackWithTheirEntries)
{
    form->newPalette();
    Palette* p = app->palette(0);
    // 7 has no common factor with 256, so red holds each value from 0 to 255 once in scrambled
    // order; entry 37, for example, holds 259 - 256 = 3. A lost or shifted entry cannot go
    // unnoticed as it might in a ramp.
    for (int i = 0; i < 256; ++i)
        p->red[size_t(i)] = (i * 7) % 256;
    QDomDocument doc;
    QDomElement e = p->toElement(doc, QDir::tempPath());
    form->loadPalette(e);
    ASSERT_EQ(size_t(app->paletteCount()), 2u);
    EXPECT_EQ(app->palette(1)->red, p->red);
    EXPECT_EQ(app->palette(1)->alpha, p->alpha);
    EXPECT_EQ(form->currentPalette, app->palette(1));

    MessageCapture log;
    // Zero, negative, too large and not a number: each one is skipped with its own log line and
    // adds no palette.
    for (const char* depth : {"0", "-2", "31", "x"}) {
        QDomElement bad = p->toElement(doc, QDir::tempPath());
        bad.setAttribute("depth", depth);
        form->loadPalette(bad);
    }
    EXPECT_EQ(size_t(app->paletteCount()), 2u);
    EXPECT_EQ(log.lines().filter("Session palette skipped").size(), 4);

    QDomElement wrongCount = p->toElement(doc, QDir::tempPath());
    // The element still carries its 256 entries while 12 bits call for 4096, so the mismatch is
    // logged and the palette is not added.
    wrongCount.setAttribute("depth", 12);
    form->loadPalette(wrongCount);
    EXPECT_TRUE(log.contains("Error: matched 256 instead of 4096 palette entries"));
    QDomElement empty = doc.createElement("palette");
    empty.setAttribute("saved", 1);
    form->loadPalette(empty);
    EXPECT_EQ(size_t(app->paletteCount()), 2u);
}

// The GUI thread uploads with the hidden first context current; the texels
// are what the palette's entries say, clamped to bytes.
TEST_F(PaletteEditingTest, EditsReachThePalettesTextureThroughTheSharedContext)
{
    ScopedRenderCapabilities mode(renderCapabilities());
    mode.value.fragmentProgram = true; // render mode 2, as on this driver
    mode.value.floatBuffer = mode.value.palettedTexture = false;
    // The program's first context when it was started, else one of our own.
    GLInfoWidget* const started = app->glInfoWidget;
    // A widget made here belongs to the test and is deleted at the end; the program's own one is
    // only borrowed.
    GLInfoWidget* info = started ? started : new GLInfoWidget();
    ASSERT_TRUE(info->isValid()) << "no GL context (run under an X server)";
    app->glInfoWidget = info;
    info->makeCurrent();
    addPalette(new Palette(QStringLiteral("grey"), 8));
    showForEditing(0);
    Palette* p = app->palette(0);
    tick(form->chkEditRed);
    mouse(QEvent::MouseButtonPress, 10, 0);
    mouse(QEvent::MouseMove, 20, 100);
    mouse(QEvent::MouseButtonRelease, 20, 100);
    // Written straight into the array, which uploads nothing by itself. The spin box edit of entry
    // 31 below sends the table, and this value goes with it.
    p->red[30] = 300; // beyond the byte range: the texture holds 255
    form->spnIndex->setDoubleValue(31);
    form->spnRed->setDoubleValue(7);

    // The editor may have left another context current, and the texture can be read only in a
    // context that shares it.
    info->makeCurrent();
    ASSERT_NE(p->glObject, 0u);
    const std::vector<unsigned char> texels = testsupport::texels1D(p->glObject);
    ASSERT_EQ(texels.size(), 256u * 4);
    std::vector<unsigned char> expected(256 * 4);
    p->quantise(expected.data());
    EXPECT_EQ(texels, expected);
    // Four bytes per entry with red first, so entry 15 starts at byte 60. It holds 50, the middle
    // of the drag from 0 to 100.
    EXPECT_EQ(texels[4 * 15], 50);
    EXPECT_EQ(texels[4 * 30], 255);
    EXPECT_EQ(texels[4 * 31], 7);

    // Palettes go while the context is current; then the widget.
    TearDown();
    if (!started) {
        app->glInfoWidget = nullptr;
        delete info;
    }
    // GoogleTest runs TearDown again after the body, so a new editor is put in place for that
    // second run.
    form.reset(new PaletteForm(nullptr, "Palette Editor"));
}

// Without test links the editor asks through the application's prompter.
TEST_F(PaletteEditingTest, BoxesAndDialogsGoThroughThePrompter)
{
    form->setLinks(nullptr);
    Prompter::Script script;
    QTemporaryDir dir;
    app->palettePath = dir.path();
    addPalette(new Palette(QStringLiteral("a"), 8));
    addPalette(new Palette(QStringLiteral("b"), 8));
    addStack(histogramStack(8, 255, QVector<quint64>(256, 1)));
    showPalette(0);
    form->closePalette();
    ASSERT_EQ(script.captions(), QStringList({"Palette in use"}));
    EXPECT_EQ(script.asked()[0].text, "The palette in use by array number 1. It cannot be closed.");

    script.queue(Prompter::Answer::file(dir.filePath("saved.col")));
    form->savePaletteAs();
    EXPECT_EQ(script.asked().last().kind, Prompter::SaveFile);
    EXPECT_EQ(app->palette(0)->name(), "saved.col");
    EXPECT_TRUE(PaletteFile(dir.filePath("saved.col")).load());

    // Asked again over the file, Escape answers "No": the file stays.
    script.queue(Prompter::Answer::file(dir.filePath("saved.col")));
    // The one queued answer serves the file dialog, so nothing is left for the overwrite box that
    // follows.
    form->savePaletteAs();
    EXPECT_EQ(script.captions().last(), "Overwrite file");
    form->loadPalette(); // cancelled
    // Neither the refused close nor the cancelled load has changed the list.
    EXPECT_EQ(app->paletteCount(), 2);
}
