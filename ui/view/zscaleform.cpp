/*
 * Lets the user shape a curve of intensity factors per channel, one factor for each plane of the
 * current stack, and plots it against per-slice statistics. Mouse strokes, presets and number
 * boxes write straight into the stack's zCurve; redraw then shows the curve, and renderIfOn
 * rebuilds its texture and renders if the correction is on. changeArray has to run when the
 * current stack changes, because the plane positions, the channel list and the plot items are
 * built for one stack. In the channel box entry 0 stands for all channels and entry n for channel
 * n - 1.
 */
#include "ui/view/zscaleform.h"
#include "app/floatspinbox.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"
#include "ui/main/mainform.h"
#include "ui/palette/paletteplot.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolBox>
#include <QVBoxLayout>
#include <GL/gl.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_scale_map.h>
#include <algorithm>
#include <cmath>

// One value shared by all instances of the dialog: the channel whose curve was last shown. It can
// outlive the stack it was set for, so changeChannel checks its range before using it.
int ZScaleForm::previousChannel = 0;

namespace {

// The order is the contract with statisticValues: the position in this list is the case number
// there.
const char* const statisticNames[] = {"Mean", "Std Dev", "Skew", "Kurtosis", "Std Dev/Mean", "Kurtosis/Skew^2"};
const char* const presetNames[] = {"Cube Root", "Square Root", "Linear", "Square", "Cube", "Custom"};
// Runs parallel to presetNames, so both arrays and the enum below must change together. The last
// entry is the power that Custom starts from.
const double presetPowers[] = {0.333333, 0.5, 1.0, 2.0, 3.0, 1.0};
enum { PresetLinear = 2, PresetCustom = 5 };

// The control in column 1 of the row, its label right-aligned in column 0.
void addRow(QGridLayout* grid, int row, const char* labelName, QWidget* control)
{
    addLabelled(grid, row, 0, labelName, control)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// The value goes in last, after the step and the range it has to fit.
FloatSpinBox* floatBox(QWidget* parent, const char* name, double min, double max, double step, double value)
{
    auto* box = new FloatSpinBox(parent, name);
    box->setDoubleLineStep(step);
    box->setDoubleRange(min, max);
    box->setDoubleValue(value);
    return box;
}

} // namespace

ZScaleForm::ZScaleForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ZScaleForm"));
    setModal(modal);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(11, 11, 11, 11);
    row->setSpacing(6);
    zScale = new PalettePlot(this, "zScale");
    zScale->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    zScale->setMinimumWidth(256);
    zScale->enableAxis(QwtPlot::yLeft, true);
    zScale->enableAxis(QwtPlot::yRight, true);
    zScale->enableAxis(QwtPlot::xBottom, true);
    row->addWidget(zScale);
    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    row->addLayout(column);

    buttonGroup5 = named(new QGroupBox(this), "buttonGroup5");
    auto* curves = new QGridLayout(buttonGroup5);
    spnMax = spinBox(buttonGroup5, "spnMax", 1, 10, 4);
    cboOrientation = named(new QComboBox(buttonGroup5), "cboOrientation");
    cboStatistic = named(new QComboBox(buttonGroup5), "cboStatistic");
    cboChannel = named(new QComboBox(buttonGroup5), "cboChannel");
    chkLazy = named(new QCheckBox(buttonGroup5), "chkLazy");
    lblWarning = named(new QLabel(buttonGroup5), "lblWarning");
    lblWarning->setTextFormat(Qt::RichText);
    btnCorrect = named(new QPushButton(buttonGroup5), "btnCorrect");
    addRow(curves, 0, "lblScale", spnMax);
    addRow(curves, 1, "lblOrientation", cboOrientation);
    addRow(curves, 2, "lblStatistic", cboStatistic);
    addRow(curves, 3, "lblChannel", cboChannel);
    curves->addWidget(chkLazy, 4, 0, 1, 2);
    curves->addWidget(lblWarning, 5, 0, 1, 2);
    curves->addWidget(btnCorrect, 6, 0, 1, 2);
    column->addWidget(buttonGroup5);

    boxGenerate = named(new QToolBox(this), "boxGenerate");
    boxGenerate->setMinimumWidth(200);
    boxGenerate->setFrameShape(QFrame::NoFrame);
    Auto = named(new QWidget(boxGenerate), "Auto");
    auto* autoGrid = new QGridLayout(Auto);
    cboAlgorithm = named(new QComboBox(Auto), "cboAlgorithm");
    fspnMin = floatBox(Auto, "fspnMin", 0, 4, 0.1, 0);
    fspnMax = floatBox(Auto, "fspnMax", 0, 4, 0.1, 4);
    fspnStep = floatBox(Auto, "fspnStep", 0, 10, 0.01, 0.01);
    btnDefault = named(new QPushButton(Auto), "btnDefault");
    autoGrid->addWidget(cboAlgorithm, 0, 0, 1, 2);
    addRow(autoGrid, 1, "lblMin", fspnMin);
    addRow(autoGrid, 2, "lblMax", fspnMax);
    addRow(autoGrid, 3, "lblStep", fspnStep);
    autoGrid->addWidget(btnDefault, 4, 0, 1, 2);
    Manual = named(new QWidget(boxGenerate), "Manual");
    auto* manualGrid = new QGridLayout(Manual);
    cboCurvesPresets = named(new QComboBox(Manual), "cboCurvesPresets");
    fspnCurvesScale = floatBox(Manual, "fspnCurvesScale", 0.1, 10, 0.01, 1);
    fspnCurvesPower = floatBox(Manual, "fspnCurvesPower", 0.1, 10, 0.01, 1);
    fspnCurvesOffset = floatBox(Manual, "fspnCurvesOffset", 0, 100, 0.01, 0);
    fspnCurvesMulOffset = floatBox(Manual, "fspnCurvesMulOffset", 0, 4, 0.01, 1);
    addRow(manualGrid, 0, "lblPresets", cboCurvesPresets);
    addRow(manualGrid, 1, "lblCurvesScale", fspnCurvesScale);
    addRow(manualGrid, 2, "lblCurvesPower", fspnCurvesPower);
    addRow(manualGrid, 3, "lblCurvesOffset", fspnCurvesOffset);
    addRow(manualGrid, 4, "lblCurvesMulOffset", fspnCurvesMulOffset);
    boxGenerate->addItem(Auto, QString());
    boxGenerate->addItem(Manual, QString());
    boxGenerate->setCurrentIndex(0);
    column->addWidget(boxGenerate);

    // The texts go in before the pages are measured below, because the labels and buttons
    // determine the size hints.
    languageChange();
    // The tool box shows its pages in scroll areas that may shrink below
    // the page, which hid "Default" until the dialog was enlarged: each
    // area keeps the height of the taller page.
    int pageHeight = 0;
    for (QWidget* page : {Auto, Manual})
        pageHeight = std::max(pageHeight, page->minimumSizeHint().height());
    // Climbs from each page to the nearest scroll area around it and stops there. A page height of
    // 180 with a frame of 1 gives a minimum of 182, as the frame takes room at the top and at the
    // bottom.
    for (QWidget* page : {Auto, Manual})
        for (QWidget* w = page->parentWidget(); w != nullptr && w != boxGenerate; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->setMinimumHeight(pageHeight + 2 * area->frameWidth());
                break;
            }
    // 501 by 432 is only the starting size; longer translated texts can push it up to the layout's
    // minimum.
    resize(QSize(501, 432).expandedTo(minimumSizeHint()));

    connect(zScale, &PalettePlot::plotMouseMoved, this, &ZScaleForm::plotMouseMoved);
    connect(zScale, &PalettePlot::plotMouseReleased, this, &ZScaleForm::plotMouseReleased);
    connect(zScale, &PalettePlot::plotMousePressed, this, &ZScaleForm::plotMousePressed);
    // The combo boxes are connected through activated, which Qt sends only for a choice by the
    // user. So languageChange and recomputeCurves can set an index in code without starting
    // another recomputation.
    connect(cboStatistic, QOverload<int>::of(&QComboBox::activated), this, &ZScaleForm::changeStatistic);
    connect(cboChannel, QOverload<int>::of(&QComboBox::activated), this, &ZScaleForm::changeChannel);
    connect(btnDefault, &QPushButton::clicked, this, &ZScaleForm::duhfault);
    connect(btnCorrect, &QPushButton::clicked, this, &ZScaleForm::toggle);
    connect(cboOrientation, QOverload<int>::of(&QComboBox::activated), this, &ZScaleForm::initPlot);
    connect(spnMax, QOverload<int>::of(&QSpinBox::valueChanged), this, &ZScaleForm::changeMaxScale);
    connect(cboCurvesPresets, QOverload<int>::of(&QComboBox::activated), this, &ZScaleForm::changeCurvesPresets);
    // valueChanged is not limited to input by the user, so code that sets these boxes without
    // wanting a recomputation has to block their signals, as changeCurvesPresets and changeArray
    // do.
    for (FloatSpinBox* box : {fspnCurvesScale, fspnCurvesPower, fspnCurvesOffset, fspnCurvesMulOffset})
        connect(box, QOverload<double>::of(&FloatSpinBox::valueChanged), this, &ZScaleForm::recomputeCurves);
    init();
}

void ZScaleForm::init()
{
    app = application();
    lastPlane = 0;
    lastFactor = 1.0;
    lblWarning->hide();
    btnCorrect->hide();
    // Provisional positions, plane i at slice i, until initPlot replaces them with those of a real
    // stack.
    planePositions.resize(256);
    for (int i = 0; i < 256; ++i)
        planePositions[i] = i;
    zScale->setCanvasBackground(QColor(192, 192, 192));
    // Factors changed outside the dialog show at the next drawing too.
    zScale->beforeDrawing = [this] { bindMultiplier(); };
    curveMenu = named(new QMenu(this), "curveMenu");
    curveMenu->addAction(tr("Load Curve..."), this, &ZScaleForm::load);
    curveMenu->addAction(tr("Save Curve..."), this, &ZScaleForm::save);
}

// Also the first filling of the boxes, called from the constructor. The labels are found by object
// name, so a name here must match the one given to addRow.
void ZScaleForm::languageChange()
{
    setWindowTitle(tr("Depth Based Intensity Correction"));
    buttonGroup5->setTitle(tr("Curves"));
    findChild<QLabel*>(QStringLiteral("lblScale"))->setText(tr("Scale"));
    findChild<QLabel*>(QStringLiteral("lblOrientation"))->setText(tr("Orientation"));
    findChild<QLabel*>(QStringLiteral("lblStatistic"))->setText(tr("Statistic"));
    findChild<QLabel*>(QStringLiteral("lblChannel"))->setText(tr("Channel"));
    findChild<QLabel*>(QStringLiteral("lblMin"))->setText(tr("Min:"));
    findChild<QLabel*>(QStringLiteral("lblMax"))->setText(tr("Max:"));
    findChild<QLabel*>(QStringLiteral("lblStep"))->setText(tr("Step:"));
    findChild<QLabel*>(QStringLiteral("lblPresets"))->setText(tr("Presets"));
    findChild<QLabel*>(QStringLiteral("lblCurvesScale"))->setText(tr("Scale"));
    findChild<QLabel*>(QStringLiteral("lblCurvesPower"))->setText(tr("Power"));
    findChild<QLabel*>(QStringLiteral("lblCurvesOffset"))->setText(tr("Offset"));
    findChild<QLabel*>(QStringLiteral("lblCurvesMulOffset"))->setText(tr("Mul Offset"));
    // Clearing a combo box loses its selection, so the index is kept and put back. An empty box
    // reports -1, which becomes 0 on the first call.
    const int orientation = std::max(cboOrientation->currentIndex(), 0);
    cboOrientation->clear();
    cboOrientation->addItems({tr("Horizontal"), tr("Vertical")});
    cboOrientation->setCurrentIndex(orientation);
    const int statistic = std::max(cboStatistic->currentIndex(), 0);
    cboStatistic->clear();
    for (const char* name : statisticNames)
        cboStatistic->addItem(tr(name));
    cboStatistic->setCurrentIndex(statistic);
    chkLazy->setText(tr("Lazy Redraw"));
    lblWarning->setText(tr("<font size=\"+1\">Depth based correction <br>requires 3D texmap.  <br>Reload stack.</font>"));
    setCorrectionText(correctionOn());
    boxGenerate->setItemText(0, tr("Auto"));
    boxGenerate->setItemText(1, tr("Manual"));
    const int algorithm = std::max(cboAlgorithm->currentIndex(), 0);
    cboAlgorithm->clear();
    cboAlgorithm->addItems({tr("Normalize Mean"), tr("Max Entropy Brent"), tr("Max Entropy Linear")});
    cboAlgorithm->setCurrentIndex(algorithm);
    btnDefault->setText(tr("Default"));
    // Unlike the other boxes this one does not start at entry 0: when still empty it selects
    // Linear.
    const int preset = cboCurvesPresets->count() ? cboCurvesPresets->currentIndex() : int(PresetLinear);
    cboCurvesPresets->clear();
    for (const char* name : presetNames)
        cboCurvesPresets->addItem(tr(name));
    cboCurvesPresets->setCurrentIndex(preset);
}

// ------------------------------------------------------------------ helpers

VoxelArray* ZScaleForm::stack() const
{
    // Callers take null to mean that there is nothing to edit, so the index and the count are both
    // checked before the application is asked for the array.
    if (app == nullptr || app->currentIndex() < 0 || app->arrayCount() < 1)
        return nullptr;
    return app->currentArray();
}

GelkWidget* ZScaleForm::view() const
{
    return app ? app->currentView : nullptr;
}

bool ZScaleForm::horizontal() const
{
    // Tested against 1 rather than 0, so an empty box with index -1 counts as horizontal.
    return cboOrientation->currentIndex() != 1;
}

bool ZScaleForm::correctionOn() const
{
    return app && app->fragmentProgram && app->fragmentProgram->zCorrection();
}

int ZScaleForm::currentChannelIndex()
{
    // Entry 0 (All) and an empty box both give channel 0, entry 1 gives 0 and entry 2 gives 1.
    // Callers that must tell All from the first channel look at the box's index themselves.
    return std::max(cboChannel->currentIndex() - 1, 0);
}

// Each output pointer may be null. The outputs are filled before the stack is checked, so they are
// valid even when null is returned. The result points into the stack's own channel and must not be
// kept beyond it; with All selected it is channel 0.
ZCurve* ZScaleForm::manualParameters(int* channel, double* scale, double* offset, int* max)
{
    const int c = currentChannelIndex();
    if (channel)
        *channel = c;
    if (scale)
        *scale = fspnCurvesScale->doubleValue();
    if (offset)
        *offset = fspnCurvesOffset->doubleValue();
    if (max)
        *max = spnMax->value();
    VoxelArray* s = stack();
    if (s == nullptr || c >= s->numberOfChannels())
        return nullptr;
    return &s->channels[size_t(c)].zCurve;
}

void ZScaleForm::bindMultiplier()
{
    // The plot calls this before drawing, also while initPlot has left no curve because there is
    // no stack.
    if (multiplierCurve == nullptr)
        return;
    VoxelArray* s = stack();
    const int c = currentChannelIndex();
    // Empty samples rather than an early return, so the previous curve does not stay on the plot.
    if (s == nullptr || c >= s->numberOfChannels()) {
        multiplierCurve->setSamples(QVector<QPointF>());
        return;
    }
    // A copy: fits, presets and curve files replace the channel's factor
    // array, which would leave a curve pointing into it reading freed memory.
    const QVector<double>& factors = s->channels[size_t(c)].zCurve.curve;
    // The factors and the positions can differ in length, for instance when a new curve was put
    // in; only planes that have both are plotted.
    const int n = std::min(int(factors.size()), int(planePositions.size()));
    const QVector<double> f = factors.mid(0, n);
    const QVector<double> p = planePositions.mid(0, n);
    if (horizontal())
        multiplierCurve->setSamples(p, f);
    else
        multiplierCurve->setSamples(f, p);
}

void ZScaleForm::redraw()
{
    bindMultiplier();
    zScale->replot();
}

// A negative channel means all of them. Calls without a stack do nothing.
void ZScaleForm::makeTextures(int channel)
{
    VoxelArray* s = stack();
    if (s == nullptr)
        return;
    // Textures are made in whatever context is current on this thread, so the info widget's
    // context is selected first.
    if (app->glInfoWidget)
        app->glInfoWidget->makeCurrent();
    // Without a context no GL call may be made. The factors themselves are untouched, so a later
    // call can still build the texture.
    if (QOpenGLContext::currentContext() == nullptr)
        return;
    for (int c = 0; c < s->numberOfChannels(); ++c)
        if (channel < 0 || c == channel)
            s->channels[size_t(c)].zCurve.makeTexture();
    glFlush(); // the render thread binds the new texels at its next frame
}

void ZScaleForm::setCorrectionText(bool on)
{
    btnCorrect->setText(on ? tr("Z correction ON") : tr("Z correction OFF"));
}

void ZScaleForm::setSaveCorrectedEnabled(bool on)
{
    if (app && app->mainForm && app->mainForm->fileSaveZAction)
        app->mainForm->fileSaveZAction->setEnabled(on);
}

void ZScaleForm::markViewDirty()
{
    GelkWidget* v = view();
    if (v == nullptr)
        return;
    // Both flags are set before startRendering, so that the frame it starts already finds them.
    if (v->renderThread) {
        v->renderThread->programDirty = true;
        v->renderThread->renderListDirty = true;
    }
    v->startRendering();
}

// -------------------------------------------------------------- plot set-up

void ZScaleForm::initPlot()
{
    // Rtti_PlotItem matches every item, and true deletes them: the curves and the grid alike. The
    // pointers must therefore be dropped at once, or redraw would use, and changeStatistic would
    // delete, freed curves.
    zScale->detachItems(QwtPlotItem::Rtti_PlotItem, true);
    multiplierCurve = nullptr;
    statisticCurves.clear();
    cboChannel->clear();
    VoxelArray* s = stack();
    if (s == nullptr) {
        redraw();
        return;
    }
    // Refilling the emptied box selects All again, so switching the orientation also resets the
    // channel. A stack with one channel gets no separate entry for it.
    cboChannel->addItem(tr("All"));
    if (s->numberOfChannels() > 1)
        for (int c = 0; c < s->numberOfChannels(); ++c)
            cboChannel->addItem(tr("Channel ") + QString::number(c));
    // With 2D textures the correction is not available: the warning takes the place of the on/off
    // button and the generators are disabled.
    const bool flat = s->textureTarget() == GL_TEXTURE_2D;
    lblWarning->setVisible(flat);
    btnCorrect->setVisible(!flat);
    boxGenerate->setEnabled(!flat);

    // Positions are in slices of the file, not in planes of the stack: with a step of 2, planes 0,
    // 1 and 2 sit at 0, 2 and 4. planeAndFactor divides by the same step to get back.
    const int z = std::max(s->z(), 0);
    const int step = std::max(s->step(), 1);
    planePositions.resize(z);
    for (int i = 0; i < z; ++i)
        planePositions[i] = double(step) * i;
    const double lastSlice = std::max(s->fileZ() - 1, 0);
    // The plane axis is the bottom one when horizontal and the left one when vertical. Factors
    // take the other of these two, and the statistic gets the right or the top axis, since its
    // values have a scale of their own.
    if (horizontal()) {
        zScale->enableAxis(QwtPlot::yRight, true);
        zScale->enableAxis(QwtPlot::xTop, false);
        zScale->setAxisScale(QwtPlot::xBottom, 0, lastSlice);
        zScale->setAxisScale(QwtPlot::yLeft, 0, spnMax->value());
    } else {
        zScale->enableAxis(QwtPlot::yRight, false);
        zScale->enableAxis(QwtPlot::xTop, true);
        zScale->setAxisScale(QwtPlot::xBottom, 0, spnMax->value());
        zScale->setAxisScale(QwtPlot::yLeft, 0, lastSlice);
        zScale->setAxisAutoScale(QwtPlot::yLeft, true);
    }
    // Attached to the bottom and left axes in both orientations; bindMultiplier swaps the two
    // coordinates instead.
    multiplierCurve = new QwtPlotCurve(tr("Multiplier"));
    multiplierCurve->setAxes(QwtPlot::xBottom, QwtPlot::yLeft);
    multiplierCurve->setPen(QPen(Qt::white, 0, Qt::SolidLine));
    multiplierCurve->attach(zScale);
    bindMultiplier();
    auto* grid = new QwtPlotGrid();
    // Grid lines mark slices only, so they are vertical in the horizontal layout and horizontal in
    // the other.
    grid->enableX(horizontal());
    grid->enableY(!horizontal());
    grid->attach(zScale);
    zScale->plotLayout()->setCanvasMargin(0);
    // Comes after the positions and the channel box are filled, because the statistic curves are
    // cut to the former and chosen by the latter.
    changeStatistic(cboStatistic->currentIndex());
    redraw();
}

// ------------------------------------------------------------- statistics

QVector<double> ZScaleForm::statisticValues(int statistic, int channel) const
{
    VoxelArray* s = stack();
    // An unusable channel gives an empty list, as an unknown statistic does below, so callers need
    // no check of their own.
    if (s == nullptr || channel < 0 || channel >= s->numberOfChannels())
        return {};
    const ChannelStatistics& st = s->channels[size_t(channel)].statistics;
    switch (statistic) {
    case 0: return st.sliceMean;
    case 1: return st.sliceSdev;
    case 2: return st.sliceSkew;
    case 3: return st.sliceKurtosis;
    case 4: {
        QVector<double> v(std::min(st.sliceSdev.size(), st.sliceMean.size()));
        // A mean of 0 is replaced by 1 to avoid the division by zero, so that slice shows its
        // plain deviation: 3 with mean 0 gives 3, 3 with mean 12 gives 0.25.
        for (int i = 0; i < v.size(); ++i)
            v[i] = st.sliceSdev[i] / (st.sliceMean[i] == 0.0 ? 1.0 : st.sliceMean[i]);
        return v;
    }
    case 5: {
        QVector<double> v(std::min(st.sliceKurtosis.size(), st.sliceSkew.size()));
        for (int i = 0; i < v.size(); ++i) {
            // Same guard for symmetric slices: kurtosis 6 with skew 2 gives 6 / 4 = 1.5, with skew
            // 0 it stays 6.
            const double skew2 = st.sliceSkew[i] * st.sliceSkew[i];
            v[i] = st.sliceKurtosis[i] / (skew2 == 0.0 ? 1.0 : skew2);
        }
        return v;
    }
    default: return {};
    }
}

void ZScaleForm::changeStatistic(int statistic)
{
    VoxelArray* s = stack();
    if (s == nullptr)
        return;
    // These curves are owned here between calls. They are deleted and the list emptied before new
    // ones are attached, otherwise the old statistic would stay on the plot.
    for (QwtPlotCurve* curve : statisticCurves) {
        curve->detach();
        delete curve;
    }
    statisticCurves.clear();
    // All draws one curve per channel, a single choice just one. The first entry and an empty box
    // are treated alike.
    if (cboChannel->currentIndex() <= 0) {
        for (int c = 0; c < s->numberOfChannels(); ++c)
            addStatCurve(statisticValues(statistic, c), c);
    } else {
        const int c = currentChannelIndex();
        addStatCurve(statisticValues(statistic, c), c);
    }
    changeStatisticRange(statistic);
    redraw();
}

void ZScaleForm::addStatCurve(QVector<double> values, int channel)
{
    const QString label = cboStatistic->currentIndex() >= 0 ? cboStatistic->currentText() : QString();
    auto* curve = new QwtPlotCurve(label + QStringLiteral(" channel ") + QString::number(channel));
    curve->setPen(QPen(Qt::black, 0, Qt::SolidLine));
    // Cut to the shorter of the two lists: 60 values for 50 planes plot the first 50.
    const int n = std::min(int(values.size()), int(planePositions.size()));
    const QVector<double> positions = planePositions.mid(0, n);
    values.resize(n);
    if (horizontal()) {
        curve->setAxes(QwtPlot::xBottom, QwtPlot::yRight);
        curve->setSamples(positions, values);
    } else {
        curve->setAxes(QwtPlot::xTop, QwtPlot::yLeft);
        curve->setSamples(values, positions);
    }
    curve->attach(zScale);
    statisticCurves.push_back(curve);
}

// Takes in all channels even when one is shown, so the axis stays put while the user switches
// between channels and their curves can be compared.
void ZScaleForm::changeStatisticRange(int statistic)
{
    VoxelArray* s = stack();
    if (s == nullptr)
        return;
    double low = 0.0, high = 0.0;
    bool any = false;
    for (int c = 0; c < s->numberOfChannels(); ++c)
        for (double v : statisticValues(statistic, c)) {
            // A single NaN or infinity would spoil the limits. The first finite value sets both of
            // them, so 12, NaN and 40 give 12 to 40 and 0 is not forced in; without any finite
            // value the range is 0 to 0.
            if (!std::isfinite(v))
                continue;
            low = any ? std::min(low, v) : v;
            high = any ? std::max(high, v) : v;
            any = true;
        }
    zScale->setAxisScale(horizontal() ? QwtPlot::yRight : QwtPlot::xTop, low, high);
}

// --------------------------------------------------------------- channels

void ZScaleForm::changeChannel(int index)
{
    VoxelArray* s = stack();
    // With one channel there is nothing to switch to or copy.
    if (s == nullptr || s->numberOfChannels() == 1)
        return;
    const int count = s->numberOfChannels();
    if (previousChannel < 0 || previousChannel >= count)
        previousChannel = 0;
    // Choosing All spreads the curve shown last to every other channel and so overwrites their own
    // curves. Going from channel 2 to All gives channels 0 and 1 the curve of channel 2. From then
    // on a stroke or preset applies to all of them.
    if (cboChannel->currentIndex() == 0) {
        const ZCurve& shown = s->channels[size_t(previousChannel)].zCurve;
        if (app->glInfoWidget)
            app->glInfoWidget->makeCurrent();
        for (int c = 0; c < count; ++c)
            if (c != previousChannel)
                s->channels[size_t(c)].zCurve = shown;
    }
    showChannel(index);
    renderIfOn();
}

void ZScaleForm::showChannel(int index)
{
    VoxelArray* s = stack();
    if (s == nullptr)
        return;
    // Turns the box's entry into a channel: entries 0 and 1 both give 0, entry 3 gives 2. The
    // inner max keeps the upper limit from falling below the lower one, which std::clamp does not
    // allow, when there are no channels.
    const int channel = std::clamp(index < 1 ? index : index - 1, 0, std::max(s->numberOfChannels() - 1, 0));
    changeStatistic(cboStatistic->currentIndex());
    qDebug("channel %d stat %d", channel, cboStatistic->currentIndex());
    if (channel < s->numberOfChannels())
        qDebug("size %d", s->channels[size_t(channel)].zCurve.planes());
    redraw();
    // Set last: changeChannel needs the old value to know which curve to spread, and calls this
    // method only after copying.
    previousChannel = channel;
}

void ZScaleForm::rebuildTable(int channel)
{
    VoxelArray* s = stack();
    // A negative channel is refused here because makeTextures would take it as all channels.
    if (s == nullptr || channel < 0 || channel >= s->numberOfChannels())
        return;
    makeTextures(channel);
}

// ----------------------------------------------------------- mouse drawing

bool ZScaleForm::planeAndFactor(const QMouseEvent& e, int& plane, double& factor) const
{
    VoxelArray* s = stack();
    if (s == nullptr)
        return false;
    const int step = std::max(s->step(), 1);
    // Both coordinates are converted first and then assigned by orientation: the plane runs along
    // the bottom axis when horizontal and along the left one when vertical.
    const double x = zScale->canvasMap(QwtPlot::xBottom).invTransform(e.pos().x());
    const double y = zScale->canvasMap(QwtPlot::yLeft).invTransform(e.pos().y());
    const double along = horizontal() ? x : y;
    factor = horizontal() ? y : x;
    // Rounds to the nearest slice, then truncates to the plane it belongs to: 9.6 with a step of 4
    // becomes slice 10, then 10 / 4 = 2.5, so plane 2. The result may lie outside the stack; the
    // callers limit it.
    const double slice = std::floor(along + 0.5);
    // Far outside the plot: any plane beyond the ends does.
    const double clamped = std::clamp(slice, -1e9, 1e9);
    plane = int(std::trunc(clamped / step));
    return std::isfinite(factor);
}

void ZScaleForm::plotMousePressed(const QMouseEvent& e)
{
    // The right button opens the curve menu and leaves the anchor of the last stroke alone.
    if (e.button() == Qt::RightButton) {
        curveMenu->popup(zScale->canvas()->mapToGlobal(e.pos()));
        return;
    }
    // A press only sets the anchor; the factors change with the first move, so a plain click
    // alters nothing.
    VoxelArray* s = stack();
    int plane = 0;
    double factor = 1.0;
    if (s == nullptr || !planeAndFactor(e, plane, factor))
        return;
    // The anchor stays on the stack's planes and factors, so a drag that
    // starts outside cannot write past the curve or below 0.
    lastPlane = std::clamp(plane, 0, std::max(s->z() - 1, 0));
    lastFactor = std::clamp(factor, 0.0, double(spnMax->value()));
}

void ZScaleForm::plotMouseMoved(const QMouseEvent& e)
{
    VoxelArray* s = stack();
    int plane = 0;
    double factor = 1.0;
    if (s == nullptr || !planeAndFactor(e, plane, factor))
        return;
    const int z = s->z();
    // Beyond the last plane the stroke is carried to the end at its last height: with 50 planes,
    // an anchor at plane 45 and 1.5 and the cursor at plane 60, planes 45 to 49 get 1.5. An anchor
    // that is itself past the end, as with an empty stack, draws nothing.
    if (plane > z - 1) {
        if (lastPlane > z - 1)
            return;
        plane = z - 1;
        factor = lastFactor;
    }
    if (plane < 0) {
        if (lastPlane < 0)
            return;
        plane = 0;
        factor = lastFactor;
    }
    const double max = spnMax->value();
    factor = std::max(std::min(factor, max), 0.0);
    // Draws from the anchor to the cursor, because quick movements skip planes between two events.
    // The anchor moves on only afterwards.
    drawSegment(plane, factor);
    lastPlane = plane;
    lastFactor = factor;
    redraw();
    if (!chkLazy->isChecked())
        renderIfOn();
}

void ZScaleForm::drawSegment(int plane, double factor)
{
    VoxelArray* s = stack();
    if (s == nullptr)
        return;
    int p0 = lastPlane, p1 = plane;
    double f0 = std::clamp(lastFactor, 0.0, double(spnMax->value())), f1 = factor;
    // Puts the lower plane first for the loop. Equal planes are swapped too, so that f0 is the new
    // factor: the loop then runs once with k = 0 and would otherwise write the old one.
    if (p1 <= p0) {
        std::swap(p0, p1);
        std::swap(f0, f1);
    }
    // At least 1, since a move within one plane would divide by zero.
    const int d = p1 == p0 ? 1 : p1 - p0;
    const double max = spnMax->value();
    const bool all = cboChannel->currentIndex() <= 0;
    const int chosen = currentChannelIndex();
    for (int c = 0; c < s->numberOfChannels(); ++c) {
        if (!all && c != chosen)
            continue;
        QVector<double>& factors = s->channels[size_t(c)].zCurve.curve;
        for (int k = 0; k <= p1 - p0; ++k) {
            const int p = p0 + k;
            // The curve can be shorter than the stack has planes, so each index is checked against
            // it.
            if (p < 0 || p >= factors.size())
                continue;
            // Straight line between both ends: from 1.0 at plane 10 to 2.0 at plane 14, plane 11
            // gets 1.25 and plane 12 gets 1.5.
            const double f = f0 + (f1 - f0) * k / d;
            factors[p] = std::clamp(f, 0.0, max);
        }
    }
}

void ZScaleForm::plotMouseReleased(const QMouseEvent&)
{
    // With lazy redraw the textures are rebuilt once at the end of the stroke instead of at every
    // move.
    if (chkLazy->isChecked())
        renderIfOn();
}

// ---------------------------------------------------------- manual curves

double ZScaleForm::presetPower(int preset) const
{
    if (preset < 0 || preset > PresetCustom) {
        qDebug("unknown axes preset\n");
        // An index outside the table, such as -1, falls back to the power in the box, so it does
        // not count as a change by the user.
        return fspnCurvesPower->doubleValue();
    }
    return presetPowers[preset];
}

void ZScaleForm::changeCurvesPresets(int preset)
{
    {
        // Blocked until all three boxes are set: a recomputation in between would compare the new
        // preset with the old power and switch the box to Custom.
        const QSignalBlocker a(fspnCurvesOffset), b(fspnCurvesPower), c(fspnCurvesScale);
        fspnCurvesScale->setDoubleValue(1.0);
        fspnCurvesOffset->setDoubleValue(0.0);
        if (preset >= 0 && preset <= PresetCustom)
            fspnCurvesPower->setDoubleValue(presetPowers[preset]);
        else
            qDebug("unknown axes preset\n");
    }
    recomputeCurves();
}

void ZScaleForm::recomputeCurves()
{
    const int preset = cboCurvesPresets->currentIndex();
    const double power = presetPower(preset);
    const double scale = fspnCurvesScale->doubleValue();
    // Compared at the box's step on purpose: Cube Root's 0.333333 is held as 0.33, still Cube Root.
    const double step = fspnCurvesPower->doubleLineStep();
    int steps = 0;
    double held = power;
    if (FloatSpinBox::stepsFor(power, step, steps))
        held = std::clamp(steps * step, fspnCurvesPower->doubleMinValue(), fspnCurvesPower->doubleMaxValue());
    // A preset holds only with scale 1 and its own power; the offset may vary freely. Under
    // Square, changing the power from 2 to 2.5 selects Custom.
    if (scale != 1.0 || fspnCurvesPower->doubleValue() != held)
        cboCurvesPresets->setCurrentIndex(PresetCustom);
    VoxelArray* s = stack();
    if (s != nullptr) {
        const bool all = cboChannel->currentIndex() <= 0;
        const int chosen = currentChannelIndex();
        const int max = spnMax->value();
        // Read again after the possible switch to Custom, so Linear with a scale of 1.5 is
        // computed as a power curve, because makeLinear is given no scale.
        const bool linear = cboCurvesPresets->currentIndex() == PresetLinear;
        for (int c = 0; c < s->numberOfChannels(); ++c) {
            if (!all && c != chosen)
                continue;
            ZCurve& curve = s->channels[size_t(c)].zCurve;
            if (linear)
                curve.makeLinear(fspnCurvesOffset->doubleValue(), max);
            else
                curve.makePower(scale, fspnCurvesPower->doubleValue(), fspnCurvesOffset->doubleValue(), max);
        }
    }
    redraw();
    renderIfOn();
}

// The generator's limits follow the plot's scale, so its Min and Max boxes cannot be set above the
// highest factor that can be drawn.
void ZScaleForm::applyMaxScale(int max)
{
    zScale->setAxisScale(horizontal() ? QwtPlot::yLeft : QwtPlot::xBottom, 0, max);
    fspnMin->setDoubleMaxValue(max);
    fspnMax->setDoubleMaxValue(max);
}

void ZScaleForm::changeMaxScale(int max)
{
    applyMaxScale(max);
    if (VoxelArray* s = stack())
        for (Channel& channel : s->channels) {
            QVector<double>& factors = channel.zCurve.curve;
            const int n = std::min(int(factors.size()), s->z());
            // Lowering the scale cuts the factors of all channels, whichever is selected: going
            // from 4 to 2 turns 3.1 into 2. Raising it again does not bring the old values back.
            for (int i = 0; i < n; ++i)
                factors[i] = std::min(factors[i], double(max));
        }
    redraw();
}

// ------------------------------------------------------------- correction

void ZScaleForm::toggle()
{
    // The state is read from the fragment program and not from the button, so it stays right when
    // the correction was switched elsewhere.
    const bool on = !correctionOn();
    if (app && app->fragmentProgram)
        app->fragmentProgram->setZCorrection(on);
    setSaveCorrectedEnabled(on);
    setCorrectionText(on);
    // Edits made while the correction was off did not reach the textures, so all channels are
    // rebuilt before the view draws with them.
    if (on && stack() != nullptr)
        makeTextures(-1);
    markViewDirty();
    emit updateZCorrectionStatus();
}

// Sets a given state rather than flipping it, and unlike toggle does not emit
// updateZCorrectionStatus.
void ZScaleForm::changeZCorrection(bool on)
{
    if (app && app->fragmentProgram)
        app->fragmentProgram->setZCorrection(on);
    if (stack() == nullptr)
        return;
    setCorrectionText(on);
    if (on) {
        makeTextures(-1);
        setSaveCorrectedEnabled(true);
    }
    markViewDirty();
}

void ZScaleForm::renderIfOn()
{
    // While the correction is off an edit stays in the factors alone; switching it on builds the
    // textures from them.
    if (stack() == nullptr || !correctionOn())
        return;
    // Rebuilds just the channels an edit can have touched. The program stays the same, so a new
    // frame is enough and markViewDirty is not needed.
    makeTextures(cboChannel->currentIndex() <= 0 ? -1 : currentChannelIndex());
    if (GelkWidget* v = view())
        v->startRendering();
}

void ZScaleForm::changeArray()
{
    // Goes first, because it replaces the plot items, positions and channel entries that belonged
    // to the previous stack.
    initPlot();
    // The channel last shown belonged to the previous stack.
    previousChannel = 0;
    VoxelArray* s = stack();
    const bool on = correctionOn();
    setCorrectionText(on);
    if (on) {
        if (s != nullptr)
            makeTextures(-1);
        setSaveCorrectedEnabled(true);
    }
    if (s != nullptr && s->z() > 0) {
        // The new range may force the box to another value; unblocked, that would recompute the
        // curves and overwrite those that came with the stack. With 50 planes the offset runs from
        // -49 to 49.
        const QSignalBlocker block(fspnCurvesOffset);
        fspnCurvesOffset->setDoubleRange(1 - s->z(), s->z() - 1);
    }
}

// ------------------------------------------------------- showing, hiding

void ZScaleForm::showEvent(QShowEvent* e)
{
    // Tied to the events rather than to the menu command, so the action also follows when the
    // dialog is closed from its own window frame.
    MainForm::checkWindowAction("windowZScaleAction", true);
    QDialog::showEvent(e);
}

void ZScaleForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowZScaleAction", false);
    QDialog::hideEvent(e);
}
