// The palette editor's state: which palette is edited, the view, enabling, showing and hiding.
#include "ui/palette/paletteform.h"

#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "ui/palette/palettebarwidget.h"
#include "ui/palette/paletteformlinks.h"
#include "ui/palette/paletteplot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGroupBox>
#include <QToolButton>

#include <qwt_plot_curve.h>

#include <algorithm>

// Holds the replots of the steps of one operation back to one at its end.
struct PaletteForm::ReplotHold
{
    // A counter rather than a flag, so holds can nest and an inner one ending does not release the
    // outer.
    explicit ReplotHold(PaletteForm* f) : form(f) { ++form->m_replotHold; }
    ~ReplotHold()
    {
        // The count drops before the call, as replot would otherwise see the hold and postpone
        // itself again.
        if (--form->m_replotHold == 0 && form->m_replotDue)
            form->replot();
    }
    PaletteForm* form;
};

// ---------------------------------------------------------------- small services

int PaletteForm::paletteCount() const
{
    if (!app)
        return 0;
    return app->paletteCount();
}

Palette* PaletteForm::paletteAt(int i) const
{
    if (!app)
        return nullptr;
    return app->palette(i);
}

// Null when there is no application, no current index or no array, so callers test the result
// before using it.
VoxelArray* PaletteForm::stack() const
{
    if (!app || app->currentIndex() < 0 || app->arrayCount() == 0)
        return nullptr;
    return app->currentArray();
}

// Tells whether the edited palette still exists, and forgets it if not. Methods call this before
// they read the palette.
bool PaletteForm::hasPalette()
{
    if (!currentPalette)
        return false;
    bool listed = false;
    if (app) {
        const std::vector<Palette*> list = app->paletteList();
        // The pointer is only compared, not followed, because the palette behind it may already be
        // deleted.
        listed = std::find(list.begin(), list.end(), currentPalette) != list.end();
    }
    if (!listed) {
        // Closed behind the editor's back: no curve may draw its arrays.
        qWarning("The palette shown in the editor is no longer in the palette list");
        currentPalette = nullptr;
        unbindCurves();
    }
    return currentPalette != nullptr;
}

// Empties the colour curves but keeps them attached, so a later bindCurves can fill them again.
// The histogram curves stay as they are, since their samples come from the form's own vectors and
// not from the palette.
void PaletteForm::unbindCurves()
{
    for (QwtPlotCurve* c : {redCurve, greenCurve, blueCurve, alphaCurve, hueCurve, saturationCurve, valueCurve,
                            hsvAlphaCurve})
        if (c)
            c->setSamples(QVector<QPointF>());
}

bool PaletteForm::rgbMode() const
{
    return btnToggleColorSpace->isChecked();
}

// Falls back to 256 without a palette, so ranges and widths can still be computed. It reads the
// pointer without checking the list; hasPalette has to come first where the palette may have been
// closed.
unsigned PaletteForm::entries() const
{
    return currentPalette ? unsigned(currentPalette->size()) : 256u;
}

// Without both a stack and a palette there are no two depths to relate, and a default-built scale
// is returned. The stack side uses the real bit depth.
DepthScale PaletteForm::depthScale() const
{
    VoxelArray* a = stack();
    if (!a || !currentPalette)
        return DepthScale();
    return DepthScale(currentPalette->depth, a->realBitDepth());
}

double PaletteForm::toStackDepth(double v)
{
    return depthScale().toStack(v);
}

double PaletteForm::fromStackDepth(double v)
{
    return depthScale().fromStack(v);
}

// Returns the first match when several channels share palette p, and -1 when there is no stack or
// no match.
int PaletteForm::channelForPalette(int p)
{
    VoxelArray* a = stack();
    if (!a)
        return -1;
    for (int c = 0; c < a->numberOfChannels(); ++c) {
        qDebug("%d is the palette for channel %d %d", p, c, a->channels[size_t(c)].palette);
        if (a->channels[size_t(c)].palette == p)
            return c;
    }
    return -1;
}

// Looks at the boxes of the current colour mode only; ticks in the other mode do not count.
bool PaletteForm::editingSomething()
{
    if (rgbMode())
        return chkEditRed->isChecked() || chkEditGreen->isChecked() || chkEditBlue->isChecked()
               || chkEditAlpha->isChecked();
    return chkHSVEditHue->isChecked() || chkHSVEditSaturation->isChecked() || chkHSVEditValue->isChecked()
           || chkHSVEditAlpha->isChecked();
}

// Hands out a copy, so zoom steps work on the copy and take effect only when setView stores it.
PaletteView PaletteForm::view() const
{
    PaletteView v;
    v.start = viewStart;
    v.width = viewWidth;
    return v;
}

// Stores the window without redrawing. Callers follow up with setAxisScale and refillBars, or axes
// and bars would still show the old entries.
void PaletteForm::setView(const PaletteView& v)
{
    viewStart = v.start;
    viewWidth = v.width;
}

void PaletteForm::refillBars()
{
    if (!hasPalette())
        return;
    // The last entry is included: start 64 with width 128 gives 64 to 191.
    rgbBar->setPalette(currentPalette, int(viewStart), int(viewStart + viewWidth - 1));
    hsvBar->setPalette(currentPalette, int(viewStart), int(viewStart + viewWidth - 1));
}

void PaletteForm::disableUndoRedo()
{
    btnUndo->setEnabled(false);
    btnRedo->setEnabled(false);
}

// ---------------------------------------------------------------- selection

void PaletteForm::populatePaletteBox()
{
    cboPalettes->clear();
    if (app)
        cboPalettes->addItems(app->paletteNames());
}

void PaletteForm::setEverythingEnabled(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{
             chkEditRed, chkEditGreen, chkEditBlue, chkEditAlpha, chkHSVEditHue, chkHSVEditSaturation,
             chkHSVEditValue, chkHSVEditAlpha, spnIndex, spnRed, spnGreen, spnBlue, spnAlpha, spnHSVIndex,
             spnHSVHue, spnHSVSaturation, spnHSVValue, spnHSVAlpha, cboCurvesType, fspnCurvesScale,
             fspnCurvesPower, fspnCurvesOffset, cboCurvesPresets, grpSize})
        w->setEnabled(on);
}

// Makes the palette at index the edited one and brings curves, boxes, histogram and view in line
// with it. The order matters: the palette is set first because entries() and the later steps read
// it, and the axis positions are computed before the curves are bound.
void PaletteForm::changeSelectedPalette(int index)
{
    const int n = paletteCount();
    // A negative index is accepted only while the list is empty, where it means that nothing is
    // selected.
    if (index >= n || (index < 0 && n > 0)) {
        qWarning("changing to a non-existant palette");
        return;
    }
    if (n == 0) {
        currentPalette = nullptr;
        setEverythingEnabled(false);
        for (PalettePlot* plot : {wtPlot1, wtHSVPlot}) {
            plot->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
            plot->replot();
        }
        // detachItems has just deleted these curves. Null members make bindCurves and
        // bindHistogram skip them, and let changeSelectedArray create new histogram curves.
        redCurve = greenCurve = blueCurve = alphaCurve = nullptr;
        hueCurve = saturationCurve = valueCurve = hsvAlphaCurve = nullptr;
        histogramCurve = hsvHistogramCurve = nullptr;
        btnRedo->setEnabled(false);
        btnUndo->setEnabled(false);
        const QColor background = palette().color(QPalette::Window);
        rgbBar->fill(background);
        hsvBar->fill(background);
        return;
    }
    // Several steps below ask for a replot; the hold turns them into one when the method returns,
    // after palette, axes and samples agree.
    const ReplotHold hold(this);
    currentPalette = paletteAt(index);
    cboPalettes->setCurrentIndex(index);
    restoreSpinners();
    setEverythingEnabled(true);
    btnRedo->setEnabled(!currentPalette->redoStack[0].empty());
    btnUndo->setEnabled(!currentPalette->undoStack[0].empty());
    recomputeAxes();

    // Index boxes over the entries; colour boxes over the values 0..255.
    const double top = double(entries() - 1);
    for (FloatSpinBox* b : {spnIndex, spnHSVIndex}) {
        // Blocked so that a range change does not reach the handlers as an edit of the palette.
        const QSignalBlocker block(b);
        b->setDoubleRange(0.0, top);
    }
    for (FloatSpinBox* b : {spnRed, spnGreen, spnBlue, spnAlpha, spnHSVHue, spnHSVSaturation, spnHSVValue,
                            spnHSVAlpha}) {
        const QSignalBlocker block(b);
        b->setDoubleRange(0.0, 255.0);
    }

    const Palette& p = *currentPalette;
    const std::pair<QCheckBox*, bool> flags[] = {
        {chkEditRed, p.editRed}, {chkEditGreen, p.editGreen}, {chkEditBlue, p.editBlue},
        {chkEditAlpha, p.editAlpha}, {chkHSVEditHue, p.editHue}, {chkHSVEditSaturation, p.editSaturation},
        {chkHSVEditValue, p.editValue}, {chkHSVEditAlpha, p.editHsvAlpha}};
    for (const auto& f : flags)
        f.first->setChecked(f.second);
    // Has to follow setEverythingEnabled, which switched these boxes on regardless of the
    // palette's flags.
    spnRed->setEnabled(p.editRed);
    spnGreen->setEnabled(p.editGreen);
    spnBlue->setEnabled(p.editBlue);
    spnAlpha->setEnabled(p.editAlpha);
    spnHSVHue->setEnabled(p.editHue);
    spnHSVSaturation->setEnabled(p.editSaturation);
    spnHSVValue->setEnabled(p.editValue);
    spnHSVAlpha->setEnabled(p.editHsvAlpha);

    bindCurves();
    changeSelectedArray();

    PaletteView v = view();
    // The old window may not fit the new palette: start 300 with width 512 becomes start 0 with
    // width 256 when there are 256 entries.
    v.fit(entries());
    setView(v);
    refillBars();
    setAxisScale(int(viewStart), int(viewStart + viewWidth - 1));
    wtPlot1->setAxisScale(QwtPlot::yLeft, 0, 255);
    wtHSVPlot->setAxisScale(QwtPlot::yLeft, 0, 255);
    btnZoomIn->setEnabled(viewWidth > 128);
    btnZoomOut->setEnabled(viewWidth < entries());
    replot();
}

// Gives the colour curves their samples from the edited palette. The checks on each curve matter
// because the members are null once the last palette has gone.
void PaletteForm::bindCurves()
{
    if (!hasPalette())
        return;
    Palette& p = *currentPalette;
    // The shorter length wins, so positions computed for another palette length are not read past
    // their end. The length of red stands for the other columns, which must be at least as long.
    const int n = int(std::min(xPositions.size(), p.red.size()));
    const double* x = xPositions.data();
    const std::pair<QwtPlotCurve*, const std::vector<double>*> curves[] = {
        {redCurve, &p.red}, {greenCurve, &p.green}, {blueCurve, &p.blue}, {alphaCurve, &p.alpha},
        {hueCurve, &p.hue}, {saturationCurve, &p.saturation}, {valueCurve, &p.value},
        {hsvAlphaCurve, &p.alpha}};
    for (const auto& c : curves)
        if (c.first)
            c.first->setSamples(x, c.second->data(), n); // a copy the curve owns
}

// The two vectors can differ in length: with 65536 counts and an axis cut to 4096 values, the
// first 4096 are drawn.
void PaletteForm::bindHistogram()
{
    const int n = int(std::min(histogramX.size(), histogramCounts.size()));
    for (QwtPlotCurve* c : {histogramCurve, hsvHistogramCurve})
        if (c)
            c->setSamples(histogramX.data(), histogramCounts.data(), n);
}

// Refills the palette box on showing, as the list may have changed while the editor was hidden,
// then selects a palette.
void PaletteForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_links->setEditorActionOn(true);
    if (paletteCount() > 0) {
        populatePaletteBox();
        VoxelArray* a = stack();
        // Starts with the palette of the current stack's first channel, or palette 0 when there is
        // no stack or it has no channels.
        changeSelectedPalette(a && !a->channels.empty() ? a->channels[0].palette : 0);
    } else {
        const QColor background = palette().color(QPalette::Window);
        rgbBar->fill(background);
        hsvBar->fill(background);
    }
}

void PaletteForm::hideEvent(QHideEvent* event)
{
    QMainWindow::hideEvent(event);
    m_links->setEditorActionOn(false);
}
