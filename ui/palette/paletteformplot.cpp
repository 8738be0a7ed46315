// The palette editor's plots: curves, histogram, axes, zoom and the view slider.
#include "ui/palette/paletteform.h"

#include "app/floatspinbox.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "ui/palette/paletteplot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>

#include <qwt_plot_curve.h>

#include <algorithm>
#include <cstdio>

// Powers of the preset items "Cube Root" ... "Custom".
bool PaletteForm::presetPower(int preset, double& power)
{
    static const double powers[] = {0.333333, 0.5, 1.0, 2.0, 3.0, 1.0};
    if (preset < 0 || preset > 5)
        return false;
    // An unknown preset returns before this line, so the caller's value stays as it was.
    power = powers[preset];
    return true;
}

// Keeps a bit depth usable as a shift count: with results from 1 to 16, (1 << bits) - 1 runs from
// 1 to 65535, which also bounds the arrays sized from it. A depth of 12 gives 4095.
int PaletteForm::clampBits(int bits)
{
    return std::clamp(bits, 1, 16);
}

// Rebuilds the curves of both plots and stores them in the form's members. Colour curves use the
// bottom and left axes (palette entry against 0..255), histograms the top and right ones (stack
// value against count), so either pair can be rescaled without moving the other.
void PaletteForm::initPlot()
{
    VoxelArray* a = stack();
    const int top = a ? (1 << clampBits(a->bitDepth())) - 1 : 255;
    struct Made
    {
        QwtPlotCurve** key;
        const char* title;
        QColor pen;
    };
    const auto make = [&](PalettePlot* plot, QwtPlotCurve** histogram, std::initializer_list<Made> curves) {
        // The true flag deletes the old curves, so the members naming them dangle until the lines
        // below assign the new ones.
        plot->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
        plot->setAxisScale(QwtPlot::xBottom, viewStart, viewStart + viewWidth - 1);
        plot->setAxisScale(QwtPlot::yLeft, 0, 255);
        auto* h = new QwtPlotCurve(QStringLiteral("Histogram"));
        // Attached before the colour curves, which share its z order, so the histogram is painted
        // beneath them.
        h->attach(plot);
        *histogram = h;
        for (const Made& m : curves) {
            auto* c = new QwtPlotCurve(QString::fromLatin1(m.title));
            // Width 0 makes a cosmetic pen, one pixel wide whatever the scale.
            c->setPen(QPen(m.pen, 0));
            c->attach(plot);
            *m.key = c;
        }
        plot->setAxisScale(QwtPlot::xTop, 0, top);
        plot->setAxisAutoScale(QwtPlot::yRight);
        h->setAxes(QwtPlot::xTop, QwtPlot::yRight);
    };
    make(wtPlot1, &histogramCurve,
         {{&redCurve, "Red", Qt::red}, {&greenCurve, "Green", Qt::green}, {&blueCurve, "Blue", Qt::blue},
          {&alphaCurve, "Alpha", Qt::white}});
    make(wtHSVPlot, &hsvHistogramCurve,
         {{&hueCurve, "Hue", QColor(66, 161, 255)}, {&saturationCurve, "Saturation", QColor(85, 255, 127)},
          {&valueCurve, "Value", QColor(255, 0, 255)}, {&hsvAlphaCurve, "Alpha", Qt::white}});
}

// Loads the histogram of the current stack and fits the top and right axes to it. The channel is
// the first one on the palette selected in the box, or channel 0 when none is.
void PaletteForm::changeSelectedArray()
{
    VoxelArray* a = stack();
    if (!a) {
        // A plot item detaches itself in its destructor, so the plots keep no pointer to the
        // deleted curves.
        delete histogramCurve;
        delete hsvHistogramCurve;
        histogramCurve = hsvHistogramCurve = nullptr;
        replot();
        return;
    }
    // The two histogram curves come and go as a pair, so testing one is enough. They are missing
    // after a spell without a stack or without palettes.
    if (!histogramCurve) {
        histogramCurve = new QwtPlotCurve(QStringLiteral("Histogram"));
        histogramCurve->attach(wtPlot1);
        histogramCurve->setAxes(QwtPlot::xTop, QwtPlot::yRight);
        hsvHistogramCurve = new QwtPlotCurve(QStringLiteral("Histogram"));
        hsvHistogramCurve->attach(wtHSVPlot);
        hsvHistogramCurve->setAxes(QwtPlot::xTop, QwtPlot::yRight);
    }
    const int bits = clampBits(a->bitDepth());
    const int realBits = clampBits(a->realBitDepth());
    if (bits <= 8) {
        chkDimwit->setChecked(false);
        chkDimwit->setEnabled(false);
    } else {
        chkDimwit->setEnabled(true);
        // A depth of 16 with a real depth of 12 ticks the box; 16 with 15 leaves it as it was.
        if (bits - realBits > 1)
            chkDimwit->setChecked(true);
    }

    int channel = channelForPalette(cboPalettes->currentIndex());
    if (channel < 0)
        channel = 0;
    histogramCounts.clear();
    histogramMax = 0;
    if (channel < a->numberOfChannels()) {
        const ChannelStatistics::Histogram& h = a->channels[size_t(channel)].statistics.histogram;
        histogramCounts.resize(size_t(h.size()));
        for (int i = 0; i < h.size(); ++i) {
            histogramCounts[size_t(i)] = double(h[i]);
            // Capped before the conversion to qint64, where a larger count would turn negative and
            // lose the comparison.
            histogramMax = std::max(histogramMax, qint64(std::min<quint64>(h[i], quint64(INT64_MAX))));
        }
    }
    // With depth 16 and real depth 12 the axis ends at 4095 when the box is ticked and at 65535
    // when it is not.
    const int top = (1 << (chkDimwit->isChecked() ? realBits : bits)) - 1;
    fspnCurvesOffset->setDoubleMaxValue(top);
    histogramX.resize(size_t(top) + 1);
    for (int i = 0; i <= top; ++i)
        histogramX[size_t(i)] = i;
    for (PalettePlot* plot : {wtPlot1, wtHSVPlot}) {
        plot->setAxisScale(QwtPlot::xTop, 0, top);
        plot->setAxisScale(QwtPlot::yRight, 0, double(histogramMax));
    }
    bindHistogram();
    replot();
}

// While a ReplotHold lives, a call is only noted and the last hold to end carries it out.
// Otherwise the plot of the current colour mode is drawn and the other one is left as it is.
void PaletteForm::replot()
{
    if (m_replotHold > 0) {
        m_replotDue = true;
        return;
    }
    m_replotDue = false;
    redraw(rgbMode() ? wtPlot1 : wtHSVPlot);
}

// Binding first runs the check in hasPalette, so a palette that has left the list has its curves
// emptied before the plot draws them.
void PaletteForm::redraw(PalettePlot* plot)
{
    bindCurves();
    plot->replot();
}

// Shows palette entries lo to hi, both included, on the bottom axis and the matching stack values
// on the top axis and in the labels.
void PaletteForm::setAxisScale(int lo, int hi)
{
    VoxelArray* a = stack();
    const double first = toStackDepth(lo);
    // Converting the start of the next entry and stepping back one gives the last stack value that
    // entry hi covers. If an entry spans 16 values, hi = 255 gives 256 * 16 - 1 = 4095, where
    // converting 255 itself would give 4080.
    const double last = toStackDepth(double(hi) + 1) - 1;
    if (a) {
        qDebug("stack %d pal %d", a->bitDepth(), currentPalette ? currentPalette->depth : 0);
        wtPlot1->setAxisScale(QwtPlot::xTop, first, last);
        wtHSVPlot->setAxisScale(QwtPlot::xTop, first, last);
    }
    lblMin->setText(QString::asprintf("%4d", int(first)));
    lblMax->setText(QString::asprintf("%4d", int(last)));
    {
        // A new range can move the slider's value; the blocker keeps that from being signalled as
        // a scroll.
        const QSignalBlocker block(sldrPalette);
        sldrPalette->setRange(0, int(entries()) - int(viewWidth));
    }
    wtPlot1->setAxisScale(QwtPlot::xBottom, lo, hi);
    wtHSVPlot->setAxisScale(QwtPlot::xBottom, lo, hi);
    replot();
}

// Shared end of the zoom methods. The new view must already be stored by setView, since the
// buttons, axes and bars are derived from viewStart and viewWidth.
void PaletteForm::finishZoom()
{
    btnZoomIn->setEnabled(viewWidth > PaletteView::MinWidth);
    btnZoomOut->setEnabled(viewWidth < entries());
    setAxisScale(int(viewStart), int(viewStart + viewWidth - 1));
    refillBars();
}

void PaletteForm::zoomIn()
{
    if (!hasPalette())
        return;
    PaletteView v = view();
    v.zoomIn();
    setView(v);
    finishZoom();
}

void PaletteForm::zoomOut()
{
    if (!hasPalette())
        return;
    PaletteView v = view();
    v.zoomOut(entries());
    setView(v);
    finishZoom();
}

// Zooms to the occupied part of the histogram. Unlike changeSelectedArray it does not fall back to
// channel 0: without a channel on this palette the view stays.
void PaletteForm::zoomAuto()
{
    VoxelArray* a = stack();
    if (!hasPalette() || !a)
        return;
    const int channel = channelForPalette(cboPalettes->currentIndex());
    if (channel < 0 || channel >= a->numberOfChannels())
        return;
    const ChannelStatistics& st = a->channels[size_t(channel)].statistics;
    PaletteView v = view();
    if (!v.fitToHistogram(st.histogram, st.min, st.max, spnMinRange->value(), spnMaxRange->value(),
                          depthScale(), entries()))
        return;
    setView(v);
    qDebug("max %d min %d", int(st.max), int(st.min));
    finishZoom();
}

void PaletteForm::changeAxesPresets(int preset)
{
    {
        // Blocked so that three writes lead to the single recomputeAxes call below.
        const QSignalBlocker b1(fspnAxesScale), b2(fspnAxesOffset), b3(fspnAxesPower);
        fspnAxesScale->setDoubleValue(1.0);
        fspnAxesOffset->setDoubleValue(0.0);
        double power = 1.0;
        if (presetPower(preset, power)) {
            fspnAxesPower->setDoubleValue(power);
        } else {
            std::fputs("unknown axes preset\n", stderr);
            std::fflush(stderr);
        }
    }
    recomputeAxes();
}

void PaletteForm::axesChanged()
{
    {
        // Index 5 is the custom entry. Blocking the box keeps this switch from being handled as a
        // preset choice, which would overwrite the values just typed.
        const QSignalBlocker block(cboAxesPresets);
        cboAxesPresets->setCurrentIndex(5);
    }
    recomputeAxes();
}

void PaletteForm::cboAxisChanged(int axis)
{
    // Loading the stored values of the other axis must not pass for an edit of them.
    const QSignalBlocker b1(fspnAxesScale), b2(fspnAxesOffset), b3(fspnAxesPower);
    const bool x = axis == 0;
    fspnAxesScale->setDoubleValue(x ? xAxisScale : yAxisScale);
    fspnAxesPower->setDoubleValue(x ? xAxisPower : yAxisPower);
    fspnAxesOffset->setDoubleValue(x ? xAxisOffset : yAxisOffset);
    fspnAxesPower->setEnabled(x);
}

void PaletteForm::recomputeAxes()
{
    const bool x = cboAxis->currentIndex() != 1;
    (x ? xAxisScale : yAxisScale) = fspnAxesScale->doubleValue();
    (x ? xAxisPower : yAxisPower) = fspnAxesPower->doubleValue();
    (x ? xAxisOffset : yAxisOffset) = fspnAxesOffset->doubleValue();
    if (!hasPalette())
        return;
    if (x) {
        // Preset 2 has power 1 and selects the linear form, which adds the offset without scaling
        // or rounding.
        PaletteView::axisPositions(xPositions, entries(), cboAxesPresets->currentIndex() == 2, xAxisScale,
                                   xAxisPower, xAxisOffset);
    } else {
        // The positions follow the palette's length even while Y is edited.
        if (xPositions.size() != entries())
            PaletteView::axisPositions(xPositions, entries(), false, xAxisScale, xAxisPower, xAxisOffset);
        for (PalettePlot* plot : {wtPlot1, wtHSVPlot}) {
            // A scale of 2 with an offset of 10 shows -10 to 117.5, so the curves look twice as
            // tall. The histogram's axis is divided by the same scale to grow along with them.
            plot->setAxisScale(QwtPlot::yLeft, -yAxisOffset, 255.0 / yAxisScale - yAxisOffset);
            plot->setAxisScale(QwtPlot::yRight, 0, double(histogramMax) / yAxisScale);
        }
    }
    bindCurves();
    replot();
}

void PaletteForm::offsetPalette(int v)
{
    if (!hasPalette())
        return;
    // The largest start keeps the window inside the palette: 256 entries with a width of 64 allow
    // 0 to 192. The signed arithmetic lets a negative v end at 0.
    viewStart = unsigned(std::max(0, std::min(v, int(entries()) - int(viewWidth))));
    setAxisScale(int(viewStart), int(viewStart + viewWidth - 1));
    refillBars();
}
