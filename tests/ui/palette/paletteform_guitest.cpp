// The palette editor window: its controls, the choice of the edited palette,
// the curves over the current stack's histogram, the view and zoom, the
// Axes group and the colour bars, with real stacks and real widgets.
#include "tests/ui/palette/paletteformfixtures.h"

#include "app/floatspinbox.h"
#include "tests/support/waituntil.h"
#include "ui/palette/palettebarwidget.h"
#include "ui/palette/paletteplot.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

using namespace palettetest;

namespace {

// Gives the scale the plot last worked out. A range set on a Qwt plot shows here after its axes
// were updated, which a replot does.
std::pair<double, double> axisRange(QwtPlot* plot, int axis)
{
    const QwtScaleDiv& d = plot->axisScaleDiv(axis);
    return {d.lowerBound(), d.upperBound()};
}

// Gives the suite its name. The fixture makes a new editor and new recording links for each test,
// and afterwards destroys the editor before it empties the stack and palette lists.
class PaletteFormTest : public EditorFixture
{
};

} // namespace

TEST_F(PaletteFormTest, BuildsTheWindowWithItsNamesTextsAndStartState)
{
    // Made without a name, in contrast to the fixture's form, which was given "Palette Editor".
    PaletteForm unnamed;
    EXPECT_EQ(unnamed.objectName(), "PaletteForm");
    EXPECT_EQ(form->objectName(), "Palette Editor");
    EXPECT_EQ(form->windowTitle(), "Palette Editor");
    EXPECT_TRUE(form->acceptDrops());
    EXPECT_GE(form->minimumWidth(), 467);
    EXPECT_GE(form->minimumHeight(), 549);

    // Found by object name, as dialogs and scripts find them.
    for (const char* name : {"wtPlot1", "wtHSVPlot", "spnIndex", "spnHSVAlpha", "cboPalettes", "chkDimwit",
                             "chkLazy", "btnZoomAuto", "sldrPalette", "Rgb bar", "hsv bar", "btnUndo",
                             "btnRedo", "btnToggleColorSpace", "cboAxesPresets", "cboCurvesPresets"})
        EXPECT_NE(form->findChild<QWidget*>(name), nullptr) << name;

    // The order is part of the contract, since later tests pick presets by index: 2 is Linear, 3
    // is Square and 5 is Custom.
    const QStringList presets = {"Cube Root", "Square Root", "Linear", "Square", "Cube", "Custom"};
    for (QComboBox* box : {form->cboAxesPresets, form->cboCurvesPresets}) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i)
            items << box->itemText(i);
        EXPECT_EQ(items, presets);
        EXPECT_EQ(box->currentIndex(), 2);
    }
    EXPECT_EQ(form->cboAxis->count(), 2);
    EXPECT_EQ(form->cboCurvesType->itemText(0), "Power");

    QStringList menu;
    // Separators become "-", so the comparison covers the grouping as well as the order of the
    // actions.
    for (QAction* a : form->paletteMenu->actions())
        menu << (a->isSeparator() ? QString("-") : a->text());
    EXPECT_EQ(menu, QStringList({"Manage Stacks", "-", "New 8bit Palette", "New Palette", "Duplicate Palette",
                                 "Load Palette...", "Save Palette", "Save Palette As...", "Close Palette"}));

    EXPECT_FALSE(form->btnUndo->isEnabled());
    EXPECT_FALSE(form->btnRedo->isEnabled());
    EXPECT_FALSE(form->btnZoomOut->isEnabled());
    EXPECT_TRUE(form->btnToggleColorSpace->isChecked());
    EXPECT_TRUE(form->btnPalette->isChecked());
    EXPECT_EQ(form->widgetStack1->currentIndex(), 0);
    EXPECT_FALSE(form->spnIndex->isEnabled());
    EXPECT_FALSE(form->grpSize->isEnabled());
    EXPECT_TRUE(form->cboPalettes->isEnabled());
    EXPECT_EQ(form->spnMinRange->value(), 100);
    EXPECT_EQ(form->spnMaxRange->minimum(), 1);
    EXPECT_EQ(form->spnIndex->maximum(), 4096.0);
    EXPECT_EQ(form->fspnAxesOffset->minimum(), -255.0);
    // The slider's range is the number of entries minus the view's width: 256 - 256 = 0, so there
    // is nothing to scroll at the start.
    EXPECT_EQ(form->sldrPalette->maximum(), 0);
    EXPECT_EQ(form->spnRed->toolTip(), "Red intesity for given index.");
    EXPECT_EQ(form->chkDimwit->text(), "Dim dataset");
    // The positions exist before any palette is chosen, one for each of 256 entries.
    EXPECT_EQ(form->xPositions.size(), 256u);
    EXPECT_EQ(form->viewWidth, 256u);

    // languageChange puts the start texts and the combo boxes back.
    form->cboAxesPresets->setCurrentIndex(4);
    form->lblMin->setText("x");
    form->languageChange();
    EXPECT_EQ(form->cboAxesPresets->currentIndex(), 2);
    EXPECT_EQ(form->lblMin->text(), "000");
    EXPECT_EQ(form->lblMax->text(), "<p align=\"center\">0255</p>");

    // "Manage Stacks" reaches the stack manager.
    form->paletteMenu->actions()[0]->trigger();
    EXPECT_EQ(links->managerShown, 1);
}

TEST_F(PaletteFormTest, ShowingAndHidingKeepTheWindowItemInStep)
{
    form->show();
    form->hide();
    // One call for each change of visibility; a repeated report would make the list longer.
    EXPECT_EQ(links->actionStates, std::vector<bool>({true, false}));

    // With palettes and a stack, showing selects channel 0's palette.
    for (int i = 0; i < 4; ++i)
        addPalette(new Palette(QString("p%1").arg(i), 8));
    addStack(histogramStack(8, 200, QVector<quint64>(256, 1)));
    // Palette 3 is neither the first in the list nor the default, so selecting it proves that the
    // channel's setting was read.
    app->array(0)->channels[0].palette = 3;
    form->initPlot();
    form->show();
    // The test never calls changeSelectedPalette here; the selection comes from show() itself.
    EXPECT_EQ(form->currentPalette, app->palette(3));
    EXPECT_EQ(form->cboPalettes->currentIndex(), 3);
    EXPECT_EQ(form->cboPalettes->itemText(3), "3 - p3");
    form->hide();
}

TEST_F(PaletteFormTest, SelectsAPaletteOverARealEightBitStack)
{
    GELK_REQUIRE_SAMPLE("tiff/mri-stack_ij_8bit.tif");
    addPalette(new Palette(QStringLiteral("grey"), 8));
    addPalette(new Palette(QStringLiteral("other"), 8));
    addStack(readStack(testpaths::sample("tiff/mri-stack_ij_8bit.tif")));
    showPalette(0);

    EXPECT_EQ(form->cboPalettes->count(), 2);
    EXPECT_EQ(form->cboPalettes->itemText(0), "0 - grey");
    EXPECT_EQ(form->cboPalettes->itemText(1), "1 - other");
    EXPECT_TRUE(form->spnIndex->isEnabled());
    // The index box ends at the last entry, 256 - 1, in place of the 4096 it has without a
    // palette.
    EXPECT_EQ(form->spnIndex->maximum(), 255.0);
    // Colour values are 0..255 whatever the palette's length.
    EXPECT_EQ(form->spnRed->maximum(), 255.0);

    // The histogram curve holds the channel's counts.
    const ChannelStatistics::Histogram& h = app->array(0)->channels[0].statistics.histogram;
    // These two checks stop the test, because the loop below reads the curve through this pointer
    // and by the histogram's length.
    ASSERT_NE(form->histogramCurve, nullptr);
    ASSERT_EQ(form->histogramCurve->dataSize(), size_t(h.size()));
    quint64 largest = 0;
    for (int v = 0; v < h.size(); ++v) {
        ASSERT_EQ(form->histogramCurve->sample(size_t(v)).y(), double(h[v])) << v;
        largest = std::max(largest, h[v]);
    }
    EXPECT_EQ(form->histogramMax, qint64(largest));
    // The right axis ends exactly at the largest count, with no margin above it.
    EXPECT_EQ(axisRange(form->wtPlot1, QwtPlot::yRight).second, double(largest));

    // 8-bit stack: "Dim dataset" unchecked and disabled.
    EXPECT_FALSE(form->chkDimwit->isChecked());
    EXPECT_FALSE(form->chkDimwit->isEnabled());

    // Zoom in: 256, 128, 64, 32, 16, then the button is off.
    std::vector<unsigned> widths;
    EXPECT_TRUE(form->btnZoomIn->isEnabled());
    while (form->btnZoomIn->isEnabled()) {
        QTest::mouseClick(form->btnZoomIn, Qt::LeftButton);
        widths.push_back(form->viewWidth);
        // Ends the test if the button never goes off; the loop would otherwise run forever.
        ASSERT_LT(widths.size(), 10u);
    }
    EXPECT_EQ(widths, (std::vector<unsigned>{128, 64, 32, 16}));
    EXPECT_TRUE(form->btnZoomOut->isEnabled());
    // The axis names the first and last visible entry, so a view of 16 entries from 0 ends at 15.
    EXPECT_EQ(axisRange(form->wtPlot1, QwtPlot::xBottom), std::make_pair(0.0, 15.0));

    // The slider scrolls the window; the entries stay.
    const std::vector<double> red = app->palette(0)->red;
    // Moving the slider sets the first visible entry. With a width of 16 the view runs from 100 to
    // 100 + 16 - 1 = 115, and the highest start is 256 - 16 = 240.
    form->sldrPalette->setValue(100);
    EXPECT_EQ(form->viewStart, 100u);
    // The labels are padded to four characters, hence the leading space.
    EXPECT_EQ(form->lblMin->text(), " 100");
    EXPECT_EQ(form->lblMax->text(), " 115");
    EXPECT_EQ(form->sldrPalette->maximum(), 240);
    EXPECT_EQ(app->palette(0)->red, red);

    // Selecting another palette keeps a zoomed view but not the zoom-in button.
    form->changeSelectedPalette(1);
    EXPECT_FALSE(form->btnZoomIn->isEnabled());
    EXPECT_TRUE(form->btnZoomOut->isEnabled());
}

TEST_F(PaletteFormTest, AutoFitsTheViewToTheChannelShowingThePalette)
{
    // Counts lie at 10 to 200 inclusive, so the fitted view starts at 10 and is 200 - 10 + 1 = 191
    // entries wide. Auto is thus not bound to the halving steps of the zoom buttons.
    QVector<quint64> h(256, 0);
    for (int v = 10; v <= 200; ++v)
        h[v] = 7;
    addPalette(new Palette(QStringLiteral("a"), 8));
    addPalette(new Palette(QStringLiteral("b"), 8));
    addStack(histogramStack(8, 200, h));
    showPalette(0);
    QTest::mouseClick(form->btnZoomAuto, Qt::LeftButton);
    EXPECT_EQ(form->viewStart, 10u);
    EXPECT_EQ(form->viewWidth, 191u);
    EXPECT_EQ(form->lblMin->text(), "  10");
    EXPECT_EQ(form->lblMax->text(), " 200");

    // No channel shows palette 1: nothing changes.
    form->changeSelectedPalette(1);
    // Taken after the palette change, so the comparison covers zoomAuto alone.
    const unsigned start = form->viewStart, width = form->viewWidth;
    form->zoomAuto();
    EXPECT_EQ(form->viewStart, start);
    EXPECT_EQ(form->viewWidth, width);
}

TEST_F(PaletteFormTest, AutoOnAChannelWithoutCountsChangesNothing)
{
    addPalette(new Palette(QStringLiteral("a"), 8));
    // With all counts zero the fixture leaves the channel's minimum and maximum at 0. Fitting to
    // those would shrink the view to a single entry; it must stay at 0..255.
    addStack(histogramStack(8, 200, QVector<quint64>(256, 0)));
    showPalette(0);
    form->zoomAuto();
    EXPECT_EQ(form->viewStart, 0u);
    EXPECT_EQ(form->viewWidth, 256u);
}

TEST_F(PaletteFormTest, EightBitPaletteOverAWrittenSixteenBitStack)
{
    // A 16-bit stack whose largest value is 4095, through the TIFF writer.
    QTemporaryDir dir;
    // 16 * 16 * 2 = 512 words. i * 37 modulo 4096 first reaches 4095 at i = 1107, beyond the last
    // word, so the maximum is set by hand below.
    std::vector<quint16> words(16 * 16 * 2);
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = quint16((i * 37) % 4096);
    words[5] = 4095;
    addPalette(new Palette(QStringLiteral("a"), 8));
    addStack(writtenStack(dir, "deep.tif", words, 16, 16, 2, 16));
    // The file stores 16 bits, but 4095 = 2^12 - 1 needs just 12. The labels and the histogram
    // length below depend on this depth.
    ASSERT_EQ(app->array(0)->realBitDepth(), 12);
    showPalette(0);

    // The labels show stack values, not palette entries: 256 entries cover 4096 values, 16 values
    // each.
    EXPECT_EQ(form->lblMin->text(), "   0");
    EXPECT_EQ(form->lblMax->text(), "4095");
    EXPECT_EQ(axisRange(form->wtPlot1, QwtPlot::xTop), std::make_pair(0.0, 4095.0));
    // 16 bits stored, 12 used: "Dim dataset" is checked and the histogram runs to 4095.
    EXPECT_TRUE(form->chkDimwit->isEnabled());
    EXPECT_TRUE(form->chkDimwit->isChecked());
    EXPECT_EQ(form->histogramX.size(), 4096u);

    // Two steps narrow the view from 256 to 64 entries, and the offset moves it to entries
    // 64..127. In stack values that is 64 * 16 = 1024 up to 128 * 16 - 1 = 2047.
    form->zoomIn();
    form->zoomIn();
    form->offsetPalette(64);
    EXPECT_EQ(form->lblMin->text(), "1024");
    EXPECT_EQ(form->lblMax->text(), "2047");
    form->wtHSVPlot->updateAxes(); // the hidden plot is not replotted
    EXPECT_EQ(axisRange(form->wtHSVPlot, QwtPlot::xTop), std::make_pair(1024.0, 2047.0));
}

TEST_F(PaletteFormTest, DimDatasetFollowsTheRealSixteenBitSample)
{
    GELK_REQUIRE_SAMPLE("tiff/lightsheet_ij_16bit.tif");
    addPalette(new Palette(QStringLiteral("a"), 8));
    addStack(readStack(testpaths::sample("tiff/lightsheet_ij_16bit.tif")));
    // 169 would fit into 8 bits although the samples are stored with 16, so the dataset counts as
    // dim. The check stops the test if the sample does not have this property.
    ASSERT_EQ(app->array(0)->attributes->maxValue, 169);
    showPalette(0);
    EXPECT_TRUE(form->chkDimwit->isEnabled());
    EXPECT_TRUE(form->chkDimwit->isChecked());
}

TEST_F(PaletteFormTest, AxesGroupMovesTheEntriesAndKeepsEachAxisValues)
{
    addPalette(new Palette(QStringLiteral("a"), 8));
    showPalette(0);

    form->cboAxesPresets->setCurrentIndex(3);
    // QComboBox sends activated for a user's choice and not for setCurrentIndex, so the test sets
    // the index and then calls the handler itself.
    form->changeAxesPresets(3); // "Square"
    // Squaring over the range 0..255 pulls the middle entry to the left: 128 * 128 / 255 is about
    // 64.
    EXPECT_EQ(form->xPositions[128], 64);
    EXPECT_EQ(form->redCurve->sample(128).x(), 64); // the curve draws the shared positions

    form->cboAxesPresets->setCurrentIndex(2);
    // Back to Linear first, so that the offset acts alone: entry 128 moves to 128 + 10 = 138.
    form->changeAxesPresets(2);
    form->fspnAxesOffset->setDoubleValue(10);
    EXPECT_EQ(form->xPositions[128], 138);
    EXPECT_EQ(form->cboAxesPresets->currentIndex(), 2); // the offset keeps the preset

    // Y: scale 2, offset 10.
    form->cboAxis->setCurrentIndex(1);
    form->cboAxisChanged(1);
    EXPECT_FALSE(form->fspnAxesPower->isEnabled());
    // Y starts with its own offset of 0; the 10 just entered belongs to X.
    EXPECT_EQ(form->fspnAxesOffset->doubleValue(), 0.0);
    form->fspnAxesScale->setDoubleValue(2);
    EXPECT_EQ(form->cboAxesPresets->currentIndex(), 5); // scale turns the preset to Custom
    form->fspnAxesOffset->setDoubleValue(10);
    // The scale divides the visible range and the offset shifts it down: 0 / 2 - 10 = -10 and 255
    // / 2 - 10 = 117.5.
    EXPECT_EQ(axisRange(form->wtPlot1, QwtPlot::yLeft), std::make_pair(-10.0, 117.5));
    EXPECT_EQ(form->yAxisScale, 2.0);

    // Back to X and to Y: each axis shows its own values.
    form->cboAxis->setCurrentIndex(0);
    form->cboAxisChanged(0);
    // One set of spin boxes serves both axes, so switching has to store and reload the values. A
    // mix-up would show Y's scale of 2 here.
    EXPECT_EQ(form->fspnAxesOffset->doubleValue(), 10.0);
    EXPECT_EQ(form->fspnAxesScale->doubleValue(), 1.0);
    form->cboAxis->setCurrentIndex(1);
    form->cboAxisChanged(1);
    EXPECT_EQ(form->fspnAxesScale->doubleValue(), 2.0);
    EXPECT_EQ(form->fspnAxesPower->doubleValue(), 1.0);
    // The X offset has survived the editing of Y and both switches.
    EXPECT_EQ(form->xAxisOffset, 10.0);

    // A 4096-entry palette selected while Y is chosen: positions follow its
    // length with the stored X values.
    addPalette(new Palette(QStringLiteral("deep"), 12));
    // The palette was added after showPalette filled the box, so the box is filled again before
    // index 1 is selected.
    form->populatePaletteBox();
    form->changeSelectedPalette(1);
    EXPECT_EQ(form->xPositions.size(), 4096u);
    // 100 + 10 = 110: X's stored offset is applied, although the spin boxes show Y's values at
    // this moment.
    EXPECT_EQ(form->xPositions[100], 110);
    EXPECT_EQ(form->redCurve->dataSize(), 4096u);
    // Selection puts the left axes back to 0..255.
    EXPECT_EQ(axisRange(form->wtPlot1, QwtPlot::yLeft), std::make_pair(0.0, 255.0));
}

TEST_F(PaletteFormTest, CurvesDrawThePalettesOwnArrays)
{
    addPalette(new Palette(QStringLiteral("a"), 8));
    showPalette(0);
    Palette* p = app->palette(0);
    // Written straight into the palette, past the editor's own controls, so the curves cannot know
    // of it until they are replotted.
    p->red[40] = 123;
    p->alpha[41] = 7;
    form->replot(); // the curves hold copies, taken again at every replot
    EXPECT_EQ(form->redCurve->sample(40).y(), 123);
    EXPECT_EQ(form->alphaCurve->sample(41).y(), 7);
    // Alpha is drawn in both plots, and both curves must take the same array.
    EXPECT_EQ(form->hsvAlphaCurve->sample(41).y(), 7);
    EXPECT_EQ(form->hueCurve->dataSize(), 256u);
}

TEST_F(PaletteFormTest, RefusesBadSelectionsAndEmptiesWithoutPalettes)
{
    MessageCapture log;
    // With an empty list -1 is a valid request and logs nothing. That is why the count of refusals
    // below is 2 and not 3.
    form->changeSelectedPalette(-1); // no palettes: the empty state
    EXPECT_EQ(form->currentPalette, nullptr);
    EXPECT_EQ(form->redCurve, nullptr);
    EXPECT_TRUE(form->wtPlot1->itemList(QwtPlotItem::Rtti_PlotCurve).isEmpty());

    addPalette(new Palette(QStringLiteral("a"), 8));
    showPalette(0);
    Palette* shown = form->currentPalette;
    // With one palette, index 1 is just past the end. -1 is refused as well now that a palette
    // exists, and the shown one stays.
    form->changeSelectedPalette(1);
    form->changeSelectedPalette(-1);
    EXPECT_EQ(form->currentPalette, shown);
    EXPECT_EQ(log.lines().count("changing to a non-existant palette"), 2);

    // A 4096-entry palette over an 8-bit stack; a histogram shorter than the view.
    addPalette(new Palette(QStringLiteral("deep"), 12));
    // 4096 entries over 256 stack values give 16 entries to each value, the reverse of the deep
    // stack's case. The histogram has 40 counts, fewer than the view can show.
    addStack(histogramStack(8, 255, QVector<quint64>(40, 2)));
    form->populatePaletteBox();
    form->changeSelectedPalette(1);
    // Entry 255 belongs to value 255 / 16, which is 15 after dropping the fraction.
    EXPECT_EQ(form->lblMax->text(), "  15"); // entries 0..255 are stack values 0..15
    // Each step doubles the width: 256, 512, 1024, 2048, 4096, which is the whole palette.
    for (int i = 0; i < 4; ++i)
        form->zoomOut();
    EXPECT_EQ(form->viewWidth, 4096u);
    EXPECT_EQ(form->lblMin->text(), "   0");
    EXPECT_EQ(form->lblMax->text(), " 255");
    // The curve takes its length from the histogram; 256 points would read past its end.
    EXPECT_EQ(form->histogramCurve->dataSize(), 40u);
    form->zoomAuto(); // no channel shows it
    EXPECT_EQ(form->viewWidth, 4096u);

    // The stack goes: the histogram goes, the palette stays.
    app->takeArray(0);
    // The current index must stop naming the removed stack before the editor looks for it in
    // changeSelectedArray.
    app->setCurrentIndex(-1);
    form->changeSelectedArray();
    EXPECT_EQ(form->histogramCurve, nullptr);
    EXPECT_EQ(form->currentPalette, app->palette(1));
}

TEST_F(PaletteFormTest, HistogramMaximumHoldsCountsPastThirtyTwoBits)
{
    QVector<quint64> h(256, 0);
    // Above 2^32 = 4294967296. Cut to 32 bits the count would read as 705032704.
    h[3] = 5000000000ull;
    addPalette(new Palette(QStringLiteral("a"), 8));
    addStack(histogramStack(8, 200, h));
    showPalette(0);
    EXPECT_EQ(form->histogramMax, qint64(5000000000ll));
    // A double holds whole numbers exactly up to 2^53, so this comparison needs no tolerance.
    EXPECT_EQ(axisRange(form->wtPlot1, QwtPlot::yRight).second, 5e9);
}

TEST_F(PaletteFormTest, BarsShowTheViewAndFollowAResize)
{
    // Red rises while blue falls, so no two entries share a colour and a column filled from the
    // wrong entry shows.
    Palette* p = new Palette(QStringLiteral("ramp"), 8);
    for (int i = 0; i < 256; ++i) {
        p->red[size_t(i)] = i;
        p->green[size_t(i)] = 0;
        p->blue[size_t(i)] = 255 - i;
    }
    addPalette(p);
    form->show();
    // Waits until the window is really on screen, so that the bar's width read below comes from a
    // finished layout.
    ASSERT_TRUE(testsupport::waitExposed(form.get()));
    showPalette(0);
    PaletteBarWidget* bar = form->rgbBar;
    const int w = bar->width();
    // The bar keeps one colour per pixel column, so its list must be as long as the widget is
    // wide.
    ASSERT_EQ(bar->colours.size(), size_t(w));
    const QImage shot = bar->grab().toImage();
    // The first and last columns catch errors at the ends of the range, the one at a third an
    // error of scaling between them.
    for (int c : {0, w / 3, w - 1}) {
        const QColor expected = PaletteBarWidget::columnColour(*p, 0, 255, w, c);
        EXPECT_EQ(QColor(shot.pixel(c, 7)), expected) << c;
    }
    // A wider bar is filled column for column from the palette again.
    // The window system answers the resize: later on a loaded machine.
    form->resize(form->width() + 120, form->height());
    // The old width is the mark to wait against; going on without a change would test the first
    // fill again.
    ASSERT_TRUE(testsupport::waitUntil([&] { return bar->width() != w; }));
    const int w2 = bar->width();
    ASSERT_EQ(bar->colours.size(), size_t(w2));
    // The last column must reach the last entry, 255, where red is 255 and blue is 255 - 255 = 0.
    EXPECT_EQ(bar->colours[size_t(w2 - 1)], QColor(255, 0, 0));
    EXPECT_EQ(bar->colours[size_t(w2 / 2)], PaletteBarWidget::columnColour(*p, 0, 255, w2, w2 / 2));

    // Without palettes the bars take the window's background.
    PaletteBarWidget fresh;
    EXPECT_EQ(fresh.colours, std::vector<QColor>(256, QColor(233, 236, 216)));
    // A null palette is allowed and leaves the bar with its 256 colours.
    fresh.setPalette(nullptr, 0, 255);
    EXPECT_EQ(fresh.colours.size(), 256u);
    form->hide();
}

TEST_F(PaletteFormTest, APaletteClosedBehindTheEditorIsLetGo)
{
    addPalette(new Palette(QStringLiteral("a"), 8));
    addPalette(new Palette(QStringLiteral("b"), 8));
    form->show();
    ASSERT_TRUE(testsupport::waitExposed(form.get()));
    // The palette about to be closed has to be the one on show, so that the editor and its curves
    // refer to it.
    showPalette(1);
    app->takePalette(1); // and deleted
    // Capturing starts after the palette is gone, so the line found below comes from the calls
    // that follow.
    MessageCapture log;
    form->wtPlot1->repaint(); // draws no freed arrays
    EXPECT_EQ(form->currentPalette, nullptr);
    // The curve object remains but holds no points, so a repaint has nothing to read.
    EXPECT_EQ(form->redCurve->dataSize(), 0u);
    // Three actions that normally work on the current palette; with none they must return without
    // touching it.
    form->zoomIn();
    form->undo();
    form->savePalette();
    EXPECT_TRUE(log.contains("no longer in the palette list"));
    // The links note each file dialog asked for. An empty list shows that saving gave up before
    // asking for a name.
    EXPECT_TRUE(links->dialogs.isEmpty());
    form->hide();
}
