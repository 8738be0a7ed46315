// Editing the palette's curves: mouse drawing, spin boxes, edit flags, undo and curve presets.
#include "ui/palette/paletteform.h"

#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "ui/palette/palettebarwidget.h"
#include "ui/palette/paletteformlinks.h"
#include "ui/palette/paletteplot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QMenu>
#include <QOpenGLContext>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolButton>

#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <tuple>

// Turns mouse strokes, spin box entries, curve parameters and undo steps into changes of
// currentPalette, then brings plots, colour bars, texture and view up to date. A stroke starts in
// plotMousePressed, which takes the undo snapshot and sets lastPoint; plotMouseMoved draws from
// lastPoint to the pointer and advances it; plotMouseReleased uploads if the lazy box held that
// back. Spin box edits write one entry and sync the other colour model, while curve parameters go
// through recomputeCurves. Uploads need the shared context current and come before startRendering,
// so the new frame sees the new texels.
void PaletteForm::makeShareContextCurrent()
{
    if (app && app->glInfoWidget)
        app->glInfoWidget->makeCurrent();
}

void PaletteForm::uploadOnly()
{
    // hasPalette also lets go of a palette that has left the application's list, so it must run
    // before currentPalette is dereferenced.
    if (!hasPalette())
        return;
    makeShareContextCurrent();
    currentPalette->uploadPalette();
    // makeShareContextCurrent does nothing without an application or its GL widget, so there may
    // be no context here to flush.
    if (QOpenGLContext::currentContext())
        glFlush(); // the render thread binds the new texels at its next frame
}

void PaletteForm::uploadAndRender()
{
    uploadOnly();
    m_links->startRendering();
}

void PaletteForm::touch()
{
    if (hasPalette())
        currentPalette->modified = true;
}

// ---------------------------------------------------------------- mouse editing

void PaletteForm::plotPoint(PalettePlot* plot, const QMouseEvent& e, int& index, int& value, int& rawX)
{
    // Adding 0.5 before floor rounds to the nearest position, for negative ones too: -0.3 gives 0,
    // -0.7 gives -1.
    rawX = int(std::floor(plot->invTransform(QwtPlot::xBottom, e.pos().x()) + 0.5));
    index = PaletteView::entryAtPosition(rawX, entries(), xAxisScale, xAxisPower, xAxisOffset);
    const double y = std::floor(plot->invTransform(QwtPlot::yLeft, e.pos().y()) + 0.5);
    // Limited before the cast because converting a double outside int's range is undefined. The
    // bound is far wider than 0..255, so callers still have to clamp the value themselves.
    value = int(std::clamp(y, -1.0e6, 1.0e6));
}

void PaletteForm::plotMousePressed(const QMouseEvent& e)
{
    setFocus();
    if (e.button() == Qt::RightButton) {
        // The menu returns before the undo push, so a right click adds no history step.
        paletteMenu->exec(QCursor::pos());
        return;
    }
    if (hasPalette()) {
        int index = 0, value = 0, rawX = 0;
        plotPoint(rgbMode() ? wtPlot1 : wtHSVPlot, e, index, value, rawX);
        lastPoint = QPoint(index, value);
        if (editingSomething()) {
            // One snapshot per press: the moves that follow push none, so a single undo takes back
            // the whole stroke.
            currentPalette->pushUndo();
            btnUndo->setEnabled(true);
            btnRedo->setEnabled(false);
        }
    }
    const double x = std::floor(wtPlot1->invTransform(QwtPlot::xBottom, e.pos().x()) + 0.5);
    spnIndex->setDoubleValue(x);
    spnHSVIndex->setDoubleValue(x);
}

void PaletteForm::plotMouseMoved(const QMouseEvent& e)
{
    if (!(e.buttons() & Qt::LeftButton) || !hasPalette() || !editingSomething())
        return;
    const bool rgb = rgbMode();
    PalettePlot* plot = rgb ? wtPlot1 : wtHSVPlot;
    PaletteBarWidget* bar = rgb ? rgbBar : hsvBar;
    Palette& p = *currentPalette;
    // Cast to int before subtracting, so that the comparisons with a negative index below are
    // signed.
    const int m = int(entries()) - 1;
    int index = 0, value = 0, rawX = 0;
    plotPoint(plot, e, index, value, rawX);
    value = std::clamp(value, 0, 255);
    // A pointer past the last entry finishes the line flat at the previous height, once. With 256
    // entries, lastPoint (250, 100) and index 260, the target becomes (255, 100); the next move
    // out there finds lastPoint.x() at 255 and returns. The block below does the same at entry 0.
    if (index > m) {
        if (lastPoint.x() >= m)
            return;
        index = m;
        value = lastPoint.y();
    }
    if (index < 0) {
        if (lastPoint.x() <= 0)
            return;
        index = 0;
        value = lastPoint.y();
    }
    // The same value is passed for all four channels; the edit boxes are not looked at here. The
    // range check matters because lastPoint, stored unclamped by plotMousePressed, may lie off
    // either end of the palette.
    const auto set = [&](int i, double v) {
        if (i < 0 || i > m)
            return;
        if (rgb)
            p.setRgba(i, v, v, v, v);
        else
            p.setHsva(i, v, v, v, v);
    };
    // Entries hidden by the zoom follow the edge of the view. With viewStart 64 and viewWidth 128
    // the visible entries are 64..191: reaching 191 or beyond gives 191 up to the last entry the
    // pointer's value, reaching 64 or below does so for 0..63.
    const int first = int(viewStart), last = int(viewStart + viewWidth) - 1;
    if (index <= first)
        for (int i = 0; i < first; ++i)
            set(i, value);
    if (index >= last)
        for (int i = last; i <= m; ++i)
            set(i, value);

    // With a modifier the curve is moved instead of drawn: Shift sideways, Control up or down,
    // both together if both are held.
    if (e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        if (e.modifiers() & Qt::ShiftModifier) {
            // The difference is previous minus present, so positive means left, or down for dy.
            // From x 100 to 97, dx is 3 and the curve shifts left by 3.
            const int dx = lastPoint.x() - index;
            if (dx > 0)
                rgb ? p.shiftLeftRgb(dx) : p.shiftLeftHsv(dx);
            else if (dx < 0)
                rgb ? p.shiftRightRgb(-dx) : p.shiftRightHsv(-dx);
        }
        if (e.modifiers() & Qt::ControlModifier) {
            const int dy = lastPoint.y() - value;
            if (dy > 0)
                rgb ? p.shiftDownRgb(unsigned(dy)) : p.shiftDownHsv(unsigned(dy));
            else if (dy < 0)
                rgb ? p.shiftUpRgb(unsigned(-dy)) : p.shiftUpHsv(unsigned(-dy));
        }
        touch();
        redraw(plot);
        bar->setPalette(currentPalette, first, last);
        // Advancing lastPoint makes the next event shift only by its own distance rather than by
        // the total since the press.
        lastPoint = QPoint(index, value);
        if (!chkLazy->isChecked())
            uploadAndRender();
        return;
    }

    int x0 = lastPoint.x(), y0 = lastPoint.y(), x1 = index, y1 = value;
    // Orders the ends so that the loop runs upwards. Equal x must swap too: for a vertical drag
    // the loop runs only for k = 0 and writes y0, which after the swap is the new value and not
    // the old one.
    if (!(lastPoint.x() < index)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    // The 1.0 avoids dividing by zero when both ends share an entry.
    const double d = x1 == x0 ? 1.0 : double(x1 - x0);
    for (int k = 0; k <= x1 - x0; ++k) {
        // Linear interpolation rounded down. From (10, 100) to (14, 110) the entries 10..14 get
        // 100, 102, 105, 107 and 110.
        double v = std::floor((y1 - y0) / d * k + y0);
        // The new value is already within 0..255, but lastPoint.y() from the press may not be, so
        // a stroke begun above or below that range relies on this clamp.
        if (v < 0) {
            v = 0;
            qWarning("Palette value was less than 0.  This shouldn't happen");
        } else if (v > 255) {
            v = 255;
            qWarning("Palette value was greater than 255.  This shouldn't happen");
        }
        set(x0 + k, v);
    }
    lastPoint = QPoint(index, value);
    replot();
    hsvBar->setPalette(currentPalette, x0, x1, first, last);
    rgbBar->setPalette(currentPalette, x0, x1, first, last);
    if (!chkLazy->isChecked())
        uploadAndRender();
}

void PaletteForm::plotMouseReleased(const QMouseEvent& e)
{
    const double x = std::floor(wtPlot1->invTransform(QwtPlot::xBottom, e.pos().x()) + 0.5);
    spnIndex->setDoubleValue(x);
    spnHSVIndex->setDoubleValue(x);
    // In lazy mode the moves changed only the palette and the plots; the texture catches up here.
    if (chkLazy->isChecked() && hasPalette())
        uploadAndRender();
}

// ---------------------------------------------------------------- spin boxes

void PaletteForm::indexChanged(double v)
{
    if (!hasPalette() || v < 0 || v >= entries())
        return;
    const size_t i = size_t(v);
    const Palette& p = *currentPalette;
    const std::pair<FloatSpinBox*, double> shown[] = {
        {spnRed, p.red[i]}, {spnGreen, p.green[i]}, {spnBlue, p.blue[i]}, {spnAlpha, p.alpha[i]}};
    for (const auto& s : shown) {
        // Blocked because these values are only being shown; otherwise filling the boxes would
        // signal a colour edit for each one.
        const QSignalBlocker block(s.first);
        s.first->setDoubleValue(s.second);
    }
}

void PaletteForm::HSVindexChanged(double v)
{
    if (!hasPalette() || v < 0 || v >= entries())
        return;
    const size_t i = size_t(v);
    const Palette& p = *currentPalette;
    const std::pair<FloatSpinBox*, double> shown[] = {{spnHSVHue, p.hue[i]},
                                                      {spnHSVSaturation, p.saturation[i]},
                                                      {spnHSVValue, p.value[i]},
                                                      {spnHSVAlpha, p.alpha[i]}};
    for (const auto& s : shown) {
        const QSignalBlocker block(s.first);
        s.first->setDoubleValue(s.second);
    }
}

void PaletteForm::colorChanged(double v)
{
    if (!hasPalette() || v < 0 || v >= entries())
        return;
    Palette& p = *currentPalette;
    const int i = int(std::floor(spnIndex->doubleValue() + 0.5));
    if (i < 0 || i >= p.size())
        return;
    const double w = std::floor(v + 0.5);
    const std::tuple<FloatSpinBox*, QCheckBox*, std::vector<double>*> channels[] = {
        {spnRed, chkEditRed, &p.red}, {spnGreen, chkEditGreen, &p.green},
        {spnBlue, chkEditBlue, &p.blue}, {spnAlpha, chkEditAlpha, &p.alpha}};
    // The slot gets only the number, not its sender, so the changed box is found by comparing
    // values. Another ticked box showing the same number is written as well, and unticked channels
    // stay as they are.
    for (const auto& c : channels)
        if (std::get<0>(c)->doubleValue() == v && std::get<1>(c)->isChecked())
            (*std::get<2>(c))[size_t(i)] = w;
    // Only entry i was written, so only its HSV values are derived again.
    p.syncHsvFromRgb(i);
    touch();
    uploadOnly();
    redraw(wtPlot1);
    m_links->startRendering();
}

void PaletteForm::HSVcolorChanged(double v)
{
    if (!hasPalette() || v < 0 || v >= entries())
        return;
    Palette& p = *currentPalette;
    const int i = int(std::floor(spnHSVIndex->doubleValue() + 0.5));
    if (i < 0 || i >= p.size())
        return;
    const double w = std::floor(v + 0.5);
    const std::tuple<FloatSpinBox*, QCheckBox*, std::vector<double>*> channels[] = {
        {spnHSVHue, chkHSVEditHue, &p.hue}, {spnHSVSaturation, chkHSVEditSaturation, &p.saturation},
        {spnHSVValue, chkHSVEditValue, &p.value}, {spnHSVAlpha, chkHSVEditAlpha, &p.alpha}};
    // Matches boxes by value as colorChanged does. Alpha is the same array on both pages, so an
    // edit here also changes the RGB page's alpha.
    for (const auto& c : channels)
        if (std::get<0>(c)->doubleValue() == v && std::get<1>(c)->isChecked())
            (*std::get<2>(c))[size_t(i)] = w;
    p.syncRgbFromHsv(i);
    touch();
    uploadOnly();
    redraw(wtHSVPlot);
    m_links->startRendering();
}

void PaletteForm::toggleColorSpace(bool on)
{
    btnToggleColorSpace->setText(on ? tr("RGB") : tr("HSB"));
    widgetStack1->setCurrentIndex(on ? 0 : 1);
    // Spin box and curve edits redraw only the plot of their own page, so the page being shown may
    // be out of date until this redraw.
    redraw(on ? wtPlot1 : wtHSVPlot);
}

// ---------------------------------------------------------------- edit flags

void PaletteForm::editBoxClicked(QCheckBox* box, bool Palette::*flag, FloatSpinBox* spin)
{
    if (!hasPalette())
        return;
    currentPalette->*flag = box->isChecked();
    spin->setEnabled(box->isChecked());
    // Ticking a box can change which parameter set curveCase selects, so the curve boxes are
    // reloaded. Unticking leaves them as they stand.
    if (box->isChecked())
        restoreSpinners();
}

void PaletteForm::chkEditRedClicked() { editBoxClicked(chkEditRed, &Palette::editRed, spnRed); }
void PaletteForm::chkEditGreenClicked() { editBoxClicked(chkEditGreen, &Palette::editGreen, spnGreen); }
void PaletteForm::chkEditBlueClicked() { editBoxClicked(chkEditBlue, &Palette::editBlue, spnBlue); }
void PaletteForm::chkEditAlphaClicked() { editBoxClicked(chkEditAlpha, &Palette::editAlpha, spnAlpha); }
void PaletteForm::chkHSVEditHueClicked() { editBoxClicked(chkHSVEditHue, &Palette::editHue, spnHSVHue); }
void PaletteForm::chkHSVEditSaturationClicked()
{
    editBoxClicked(chkHSVEditSaturation, &Palette::editSaturation, spnHSVSaturation);
}
void PaletteForm::chkHSVEditValueClicked() { editBoxClicked(chkHSVEditValue, &Palette::editValue, spnHSVValue); }
void PaletteForm::chkHSVEditAlphaClicked()
{
    editBoxClicked(chkHSVEditAlpha, &Palette::editHsvAlpha, spnHSVAlpha);
}

// ---------------------------------------------------------------- undo

void PaletteForm::afterHistoryStep()
{
    refillBars();
    bindCurves(); // the palette's arrays were replaced
    // A step back counts as a change too, so the palette is marked modified even if undo returns
    // it to its saved state.
    touch();
    replot();
    m_links->startRendering();
}

void PaletteForm::undo()
{
    // The first stack stands for the whole history, both here and for the button states.
    if (!hasPalette() || currentPalette->undoStack[0].empty())
        return;
    makeShareContextCurrent();
    currentPalette->undo();
    btnRedo->setEnabled(true);
    btnUndo->setEnabled(!currentPalette->undoStack[0].empty());
    afterHistoryStep();
}

void PaletteForm::redo()
{
    if (!hasPalette() || currentPalette->redoStack[0].empty())
        return;
    makeShareContextCurrent();
    currentPalette->redo();
    btnRedo->setEnabled(!currentPalette->redoStack[0].empty());
    btnUndo->setEnabled(true);
    afterHistoryStep();
}

// ---------------------------------------------------------------- curve parameters

PaletteForm::CurveCase PaletteForm::curveCase() const
{
    const bool rgb = rgbMode();
    const bool colour = rgb ? chkEditRed->isChecked() || chkEditGreen->isChecked() || chkEditBlue->isChecked()
                            : chkHSVEditHue->isChecked() || chkHSVEditSaturation->isChecked()
                                  || chkHSVEditValue->isChecked();
    const bool alpha = rgb ? chkEditAlpha->isChecked() : chkHSVEditAlpha->isChecked();
    if (colour && alpha)
        return ColourAndAlpha;
    if (colour)
        return ColourOnly;
    return alpha ? AlphaOnly : NoCurve;
}

void PaletteForm::preserveSpinners()
{
    if (!hasPalette())
        return;
    Palette& p = *currentPalette;
    const double offset = fspnCurvesOffset->doubleValue(), power = fspnCurvesPower->doubleValue(),
                 scale = fspnCurvesScale->doubleValue();
    const CurveCase c = curveCase();
    // Two parameter sets are kept: the rgb fields serve the colour channels on either page, and
    // the hsv fields serve alpha, whatever their names suggest. With both kinds ticked, both sets
    // receive the same numbers.
    if (c == ColourAndAlpha || c == ColourOnly) {
        p.rgbOffset = offset;
        p.rgbPower = power;
        p.rgbScale = scale;
    }
    if (c == ColourAndAlpha || c == AlphaOnly) {
        p.hsvOffset = offset;
        p.hsvPower = power;
        p.hsvScale = scale;
    }
}

void PaletteForm::restoreSpinners()
{
    if (!hasPalette())
        return;
    const Palette& p = *currentPalette;
    const CurveCase c = curveCase();
    if (c == NoCurve)
        return;
    // Colour wins when both kinds are ticked. With rgbPower 3 and hsvPower 2, ticking alpha beside
    // red shows 3, and the next preserveSpinners stores 3 for alpha as well.
    const bool colour = c != AlphaOnly;
    const QSignalBlocker b1(fspnCurvesOffset), b2(fspnCurvesPower), b3(fspnCurvesScale);
    fspnCurvesOffset->setDoubleValue(colour ? p.rgbOffset : p.hsvOffset);
    fspnCurvesPower->setDoubleValue(colour ? p.rgbPower : p.hsvPower);
    fspnCurvesScale->setDoubleValue(colour ? p.rgbScale : p.hsvScale);
}

// ---------------------------------------------------------------- curve presets

void PaletteForm::changeCurvesPresets(int preset)
{
    {
        // Blocked so that setting the power does not signal a manual edit; the single recompute
        // follows below. An unknown preset keeps the present power and still recomputes.
        const QSignalBlocker b1(fspnCurvesOffset), b2(fspnCurvesPower), b3(fspnCurvesScale);
        double power = 1.0;
        if (presetPower(preset, power))
            fspnCurvesPower->setDoubleValue(power);
        else
            qDebug("unknown axes preset\n");
    }
    recomputeCurves();
}

void PaletteForm::curvesChanged()
{
    {
        const QSignalBlocker block(cboCurvesPresets);
        // A hand-edited parameter moves the preset box off index 2, so recomputeCurves takes the
        // power curve and not the linear ramp.
        cboCurvesPresets->setCurrentIndex(5);
    }
    recomputeCurves();
}

void PaletteForm::recomputeCurves()
{
    if (!hasPalette())
        return;
    Palette& p = *currentPalette;
    preserveSpinners();
    const bool editing = editingSomething();
    if (editing) {
        // Pushed before the curve is applied, so that undo returns to the values from before it.
        p.pushUndo();
        btnUndo->setEnabled(true);
    }
    const double typed = fspnCurvesOffset->doubleValue();
    // preserveSpinners has kept the offset as typed; only the curve itself gets the converted one,
    // so restoreSpinners shows the user's own number again.
    const double offset = fromStackDepth(typed);
    qDebug("regular %f converted %f", typed, offset);
    // Preset 2 is a ramp that takes only the offset; scale and power are ignored for it.
    const bool linear = cboCurvesPresets->currentIndex() == 2;
    const double scale = fspnCurvesScale->doubleValue(), power = fspnCurvesPower->doubleValue();
    makeShareContextCurrent();
    if (rgbMode()) {
        linear ? p.rampRgba(offset) : p.applyPowerCurveRgb(scale, power, offset);
        redraw(wtPlot1);
    } else {
        linear ? p.rampHsva(offset) : p.applyPowerCurveHsv(scale, power, offset);
        redraw(wtHSVPlot);
    }
    if (editing)
        touch();
    refillBars();
    uploadAndRender();
}
