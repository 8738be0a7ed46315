#include "ui/palette/paletteform.h"

#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "ui/palette/floatspinbox.h"
#include "ui/palette/palettebarwidget.h"
#include "ui/palette/palettefilerules.h"
#include "ui/palette/paletteformlinks.h"
#include "ui/palette/palettenumbering.h"
#include "render/palette/palettefile.h"
#include "ui/palette/paletteplot.h"

#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QOpenGLContext>
#include <QDir>
#include <QDomElement>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <qwt_plot_curve.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

namespace {

// The hue strip beside the HSV plot: rows from the bottom up show the
// fully saturated colour of hue 0 to 255 on the palette's hue scale.
QPixmap hueStrip()
{
    QImage image(15, 256, QImage::Format_RGB32);
    for (int row = 0; row < 256; ++row) {
        const int h = 255 - row;
        const QColor c = QColor::fromHsvF(std::fmod(h / 255.0, 1.0), 1.0, 1.0);
        for (int x = 0; x < 15; ++x)
            image.setPixel(x, row, c.rgb());
    }
    return QPixmap::fromImage(image);
}

QCheckBox* editBox(QWidget* parent, const char* name, const QColor& colour)
{
    auto* box = new QCheckBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::Button, colour);
    box->setPalette(pal);
    return box;
}

QLabel* label(QWidget* parent, const char* name, Qt::Alignment align = Qt::AlignRight | Qt::AlignVCenter)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setAlignment(align);
    return l;
}

FloatSpinBox* floatBox(QWidget* parent, const char* name, double lo, double hi, double step, double value)
{
    auto* box = new FloatSpinBox(parent, name);
    box->setDoubleLineStep(step);
    box->setDoubleRange(lo, hi);
    box->setDoubleValue(value);
    return box;
}

QComboBox* combo(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(false);
    return box;
}

QToolButton* toolButton(QWidget* parent, const char* name)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Powers of the preset items "Cube Root" ... "Custom".
bool presetPower(int preset, double& power)
{
    static const double powers[] = {0.333333, 0.5, 1.0, 2.0, 3.0, 1.0};
    if (preset < 0 || preset > 5)
        return false;
    power = powers[preset];
    return true;
}

int clampBits(int bits)
{
    return std::clamp(bits, 1, 16);
}

const QColor plotBackground(160, 160, 160);

} // namespace

// ---------------------------------------------------------------- construction

// Holds the replots of the steps of one operation back to one at its end.
struct PaletteForm::ReplotHold
{
    explicit ReplotHold(PaletteForm* f) : form(f) { ++form->m_replotHold; }
    ~ReplotHold()
    {
        if (--form->m_replotHold == 0 && form->m_replotDue)
            form->replot();
    }
    PaletteForm* form;
};

PaletteForm::PaletteForm(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_links(new PaletteFormLinks)
{
    statusBar();
    setObjectName(QString::fromLatin1(name ? name : "PaletteForm"));
    setMinimumSize(467, 549);
    setAcceptDrops(true);
    buildWidgets();
    buildToolBar();
    languageChange();
    resize(QSize(471, 553).expandedTo(minimumSizeHint()));
    makeConnections();
    setTabOrder();
    init();
}

PaletteForm::~PaletteForm() = default;

void PaletteForm::setLinks(PaletteFormLinks* links)
{
    m_links.reset(links ? links : new PaletteFormLinks);
}

void PaletteForm::buildWidgets()
{
    centralWidgetPane = new QWidget(this);
    centralWidgetPane->setObjectName(QStringLiteral("centralWidget"));
    setCentralWidget(centralWidgetPane);
    auto* grid = new QGridLayout(centralWidgetPane);

    widgetStack1 = new QStackedWidget(centralWidgetPane);
    widgetStack1->setObjectName(QStringLiteral("widgetStack1"));
    widgetStack1->setMinimumHeight(310);
    grid->addWidget(widgetStack1, 0, 0, 1, 3);

    // Page RGBA: plot and bar on the left, "Edit" and "Color" on the right.
    RGBA = new QWidget(widgetStack1);
    RGBA->setObjectName(QStringLiteral("RGBA"));
    auto* rgbaGrid = new QGridLayout(RGBA);
    wtPlot1 = new PalettePlot(RGBA, "wtPlot1");
    wtPlot1->setMinimumSize(256, 256);
    m_rgbColumn = new QVBoxLayout;
    m_rgbColumn->setSpacing(0);
    m_rgbColumn->addWidget(wtPlot1);
    rgbaGrid->addLayout(m_rgbColumn, 0, 0, 2, 1);

    buttonGroup2 = new QGroupBox(RGBA);
    buttonGroup2->setObjectName(QStringLiteral("buttonGroup2"));
    auto* editGrid = new QVBoxLayout(buttonGroup2);
    rgbEditButtons = new QButtonGroup(buttonGroup2);
    rgbEditButtons->setExclusive(false);
    chkEditRed = editBox(buttonGroup2, "chkEditRed", QColor(255, 0, 0));
    chkEditGreen = editBox(buttonGroup2, "chkEditGreen", QColor(0, 255, 0));
    chkEditBlue = editBox(buttonGroup2, "chkEditBlue", QColor(0, 85, 255));
    chkEditAlpha = editBox(buttonGroup2, "chkEditAlpha", QColor(255, 255, 255));
    for (QCheckBox* b : {chkEditRed, chkEditGreen, chkEditBlue, chkEditAlpha}) {
        rgbEditButtons->addButton(b);
        editGrid->addWidget(b);
    }
    rgbaGrid->addWidget(buttonGroup2, 0, 1);

    buttonGroup7 = new QGroupBox(RGBA);
    buttonGroup7->setObjectName(QStringLiteral("buttonGroup7"));
    auto* colorGrid = new QGridLayout(buttonGroup7);
    lblIndex = label(buttonGroup7, "lblIndex");
    lblRed = label(buttonGroup7, "lblRed");
    lblGreen = label(buttonGroup7, "lblGreen");
    lblBlue = label(buttonGroup7, "lblBlue");
    lblAlpha = label(buttonGroup7, "lblAlpha");
    spnIndex = floatBox(buttonGroup7, "spnIndex", 0.0, 4096.0, 1.0, 0.0);
    spnRed = floatBox(buttonGroup7, "spnRed", 0.0, 4096.0, 1.0, 0.0);
    spnGreen = floatBox(buttonGroup7, "spnGreen", 0.0, 4096.0, 1.0, 0.0);
    spnBlue = floatBox(buttonGroup7, "spnBlue", 0.0, 4096.0, 1.0, 0.0);
    spnAlpha = floatBox(buttonGroup7, "spnAlpha", 0.0, 4096.0, 1.0, 0.0);
    {
        QLabel* labels[] = {lblIndex, lblRed, lblGreen, lblBlue, lblAlpha};
        FloatSpinBox* boxes[] = {spnIndex, spnRed, spnGreen, spnBlue, spnAlpha};
        for (int r = 0; r < 5; ++r) {
            colorGrid->addWidget(labels[r], r, 0);
            colorGrid->addWidget(boxes[r], r, 1);
        }
    }
    rgbaGrid->addWidget(buttonGroup7, 1, 1);
    widgetStack1->addWidget(RGBA);

    // Page HSV: hue strip left of the plot, bar under the plot.
    HSV = new QWidget(widgetStack1);
    HSV->setObjectName(QStringLiteral("HSV"));
    auto* hsvGrid = new QGridLayout(HSV);
    lblColor = new QLabel(HSV);
    lblColor->setObjectName(QStringLiteral("lblColor"));
    lblColor->setFixedWidth(15);
    lblColor->setMinimumHeight(256);
    lblColor->setScaledContents(true);
    lblColor->setPixmap(hueStrip());
    wtHSVPlot = new PalettePlot(HSV, "wtHSVPlot");
    wtHSVPlot->setMinimumSize(256, 256);
    wtHSVPlot->setMaximumSize(300, 300);
    wtHSVPlot->setFocusPolicy(Qt::NoFocus);
    auto* hsvRow = new QHBoxLayout;
    hsvRow->setSpacing(0);
    hsvRow->addWidget(lblColor);
    m_hsvColumn = new QVBoxLayout;
    m_hsvColumn->setSpacing(0);
    m_hsvColumn->addWidget(wtHSVPlot);
    hsvRow->addLayout(m_hsvColumn);
    hsvGrid->addLayout(hsvRow, 0, 0, 2, 1);

    grpAltEdit = new QGroupBox(HSV);
    grpAltEdit->setObjectName(QStringLiteral("grpAltEdit"));
    auto* altEditGrid = new QVBoxLayout(grpAltEdit);
    hsvEditButtons = new QButtonGroup(grpAltEdit);
    hsvEditButtons->setExclusive(false);
    chkHSVEditHue = editBox(grpAltEdit, "chkHSVEditHue", QColor(66, 161, 255));
    chkHSVEditSaturation = editBox(grpAltEdit, "chkHSVEditSaturation", QColor(85, 255, 127));
    chkHSVEditValue = editBox(grpAltEdit, "chkHSVEditValue", QColor(255, 0, 255));
    chkHSVEditAlpha = editBox(grpAltEdit, "chkHSVEditAlpha", QColor(255, 255, 255));
    for (QCheckBox* b : {chkHSVEditHue, chkHSVEditSaturation, chkHSVEditValue, chkHSVEditAlpha}) {
        hsvEditButtons->addButton(b);
        altEditGrid->addWidget(b);
    }
    hsvGrid->addWidget(grpAltEdit, 0, 1);

    grpAltColor = new QGroupBox(HSV);
    grpAltColor->setObjectName(QStringLiteral("grpAltColor"));
    auto* altColorGrid = new QGridLayout(grpAltColor);
    lblIndex_2 = label(grpAltColor, "lblIndex_2");
    lblHue = label(grpAltColor, "lblHue");
    lblSaturation = label(grpAltColor, "lblSaturation");
    lblValue = label(grpAltColor, "lblValue");
    lblAlpha_2 = label(grpAltColor, "lblAlpha_2");
    spnHSVIndex = floatBox(grpAltColor, "spnHSVIndex", 0.0, 4096.0, 1.0, 0.0);
    spnHSVHue = floatBox(grpAltColor, "spnHSVHue", 0.0, 4096.0, 1.0, 0.0);
    spnHSVSaturation = floatBox(grpAltColor, "spnHSVSaturation", 0.0, 4096.0, 1.0, 0.0);
    spnHSVValue = floatBox(grpAltColor, "spnHSVValue", 0.0, 4096.0, 1.0, 0.0);
    spnHSVAlpha = floatBox(grpAltColor, "spnHSVAlpha", 0.0, 4096.0, 1.0, 0.0);
    {
        QLabel* labels[] = {lblIndex_2, lblHue, lblSaturation, lblValue, lblAlpha_2};
        FloatSpinBox* boxes[] = {spnHSVIndex, spnHSVHue, spnHSVSaturation, spnHSVValue, spnHSVAlpha};
        for (int r = 0; r < 5; ++r) {
            altColorGrid->addWidget(labels[r], r, 0);
            altColorGrid->addWidget(boxes[r], r, 1);
            labels[r]->setBuddy(boxes[r]);
        }
    }
    hsvGrid->addWidget(grpAltColor, 1, 1);
    widgetStack1->addWidget(HSV);

    // The view range row.
    grpSize = new QGroupBox(centralWidgetPane);
    grpSize->setObjectName(QStringLiteral("grpSize"));
    grpSize->setFlat(true);
    auto* sizeRow = new QHBoxLayout(grpSize);
    lblMin = new QLabel(grpSize);
    lblMin->setObjectName(QStringLiteral("lblMin"));
    lblMin->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblMin->setFixedWidth(40);
    sldrPalette = new QSlider(Qt::Horizontal, grpSize);
    sldrPalette->setObjectName(QStringLiteral("sldrPalette"));
    sldrPalette->setTickPosition(QSlider::NoTicks);
    sldrPalette->setRange(0, 0);
    lblMax = new QLabel(grpSize);
    lblMax->setObjectName(QStringLiteral("lblMax"));
    lblMax->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblMax->setFixedWidth(40);
    btnZoomIn = toolButton(grpSize, "btnZoomIn");
    btnZoomOut = toolButton(grpSize, "btnZoomOut");
    btnZoomOut->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{lblMin, sldrPalette, lblMax, btnZoomIn, btnZoomOut})
        sizeRow->addWidget(w);
    grid->addWidget(grpSize, 1, 0, 1, 2);

    // Axes and Curves.
    buttonGroup4 = new QGroupBox(centralWidgetPane);
    buttonGroup4->setObjectName(QStringLiteral("buttonGroup4"));
    auto* axesGrid = new QGridLayout(buttonGroup4);
    textLabel7 = label(buttonGroup4, "textLabel7", Qt::AlignLeft | Qt::AlignVCenter);
    textLabel8 = label(buttonGroup4, "textLabel8", Qt::AlignLeft | Qt::AlignVCenter);
    textLabel9 = label(buttonGroup4, "textLabel9", Qt::AlignLeft | Qt::AlignVCenter);
    textLabel10 = label(buttonGroup4, "textLabel10", Qt::AlignLeft | Qt::AlignVCenter);
    textLabel11 = label(buttonGroup4, "textLabel11", Qt::AlignLeft | Qt::AlignVCenter);
    cboAxis = combo(buttonGroup4, "cboAxis");
    fspnAxesScale = floatBox(buttonGroup4, "fspnAxesScale", 0.1, 10.0, 0.01, 1.0);
    fspnAxesPower = floatBox(buttonGroup4, "fspnAxesPower", 0.1, 10.0, 0.01, 1.0);
    fspnAxesOffset = floatBox(buttonGroup4, "fspnAxesOffset", -255.0, 255.0, 1.0, 0.0);
    cboAxesPresets = combo(buttonGroup4, "cboAxesPresets");
    {
        QLabel* labels[] = {textLabel7, textLabel8, textLabel9, textLabel10, textLabel11};
        QWidget* controls[] = {cboAxis, fspnAxesScale, fspnAxesPower, fspnAxesOffset, cboAxesPresets};
        for (int r = 0; r < 5; ++r) {
            axesGrid->addWidget(labels[r], r, 0);
            axesGrid->addWidget(controls[r], r, 1);
        }
    }
    grid->addWidget(buttonGroup4, 2, 0, 3, 1);

    buttonGroup5 = new QGroupBox(centralWidgetPane);
    buttonGroup5->setObjectName(QStringLiteral("buttonGroup5"));
    auto* curvesGrid = new QGridLayout(buttonGroup5);
    textLabel12 = label(buttonGroup5, "textLabel12", Qt::AlignLeft | Qt::AlignVCenter);
    textLabel13 = label(buttonGroup5, "textLabel13", Qt::AlignLeft | Qt::AlignVCenter);
    textLabel14 = label(buttonGroup5, "textLabel14", Qt::AlignLeft | Qt::AlignVCenter);
    textLabel15 = label(buttonGroup5, "textLabel15", Qt::AlignLeft | Qt::AlignVCenter);
    textLabel16 = label(buttonGroup5, "textLabel16", Qt::AlignLeft | Qt::AlignVCenter);
    cboCurvesType = combo(buttonGroup5, "cboCurvesType");
    fspnCurvesScale = floatBox(buttonGroup5, "fspnCurvesScale", 0.1, 10.0, 0.01, 1.0);
    fspnCurvesPower = floatBox(buttonGroup5, "fspnCurvesPower", 0.1, 10.0, 0.01, 1.0);
    fspnCurvesOffset = floatBox(buttonGroup5, "fspnCurvesOffset", -255.0, 255.0, 1.0, 0.0);
    cboCurvesPresets = combo(buttonGroup5, "cboCurvesPresets");
    {
        QLabel* labels[] = {textLabel12, textLabel13, textLabel14, textLabel15, textLabel16};
        QWidget* controls[] = {cboCurvesType, fspnCurvesScale, fspnCurvesPower, fspnCurvesOffset, cboCurvesPresets};
        for (int r = 0; r < 5; ++r) {
            curvesGrid->addWidget(labels[r], r, 0);
            curvesGrid->addWidget(controls[r], r, 1);
        }
    }
    grid->addWidget(buttonGroup5, 2, 1, 3, 1);

    // Range.
    groupBox3 = new QGroupBox(centralWidgetPane);
    groupBox3->setObjectName(QStringLiteral("groupBox3"));
    auto* rangeGrid = new QGridLayout(groupBox3);
    textLabel2 = label(groupBox3, "textLabel2", Qt::AlignLeft | Qt::AlignVCenter);
    textLabel3 = label(groupBox3, "textLabel3", Qt::AlignLeft | Qt::AlignVCenter);
    spnMinRange = new QSpinBox(groupBox3);
    spnMinRange->setObjectName(QStringLiteral("spnMinRange"));
    spnMaxRange = new QSpinBox(groupBox3);
    spnMaxRange->setObjectName(QStringLiteral("spnMaxRange"));
    for (QSpinBox* b : {spnMinRange, spnMaxRange}) {
        b->setRange(1, 100);
        b->setValue(100);
    }
    btnZoomAuto = toolButton(groupBox3, "btnZoomAuto");
    rangeGrid->addWidget(textLabel2, 0, 0);
    rangeGrid->addWidget(spnMinRange, 0, 1);
    rangeGrid->addWidget(textLabel3, 1, 0);
    rangeGrid->addWidget(spnMaxRange, 1, 1);
    rangeGrid->addWidget(btnZoomAuto, 2, 0, 1, 2);
    grid->addWidget(groupBox3, 1, 2, 2, 1);

    chkDimwit = new QCheckBox(centralWidgetPane);
    chkDimwit->setObjectName(QStringLiteral("chkDimwit"));
    grid->addWidget(chkDimwit, 3, 2);
    chkLazy = new QCheckBox(centralWidgetPane);
    chkLazy->setObjectName(QStringLiteral("chkLazy"));
    grid->addWidget(chkLazy, 4, 2);
}

void PaletteForm::buildToolBar()
{
    QStyle* s = style();
    fileNewAction = new QAction(this);
    fileNewAction->setObjectName(QStringLiteral("fileNewAction"));
    fileOpenAction = new QAction(this);
    fileOpenAction->setObjectName(QStringLiteral("fileOpenAction"));
    fileOpenAction->setIcon(s->standardIcon(QStyle::SP_DialogOpenButton));
    fileSaveAction = new QAction(this);
    fileSaveAction->setObjectName(QStringLiteral("fileSaveAction"));
    fileSaveAction->setIcon(s->standardIcon(QStyle::SP_DialogSaveButton));
    fileSaveAsAction = new QAction(this);
    fileSaveAsAction->setObjectName(QStringLiteral("fileSaveAsAction"));
    // Open and Save carry only their accelerators.
    addAction(fileOpenAction);
    addAction(fileSaveAction);

    toolBar = new QToolBar(this);
    toolBar->setObjectName(QStringLiteral("toolBar"));
    toolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolBar);
    toolBar->addAction(fileNewAction);
    btnPalette = toolButton(toolBar, "btnPalette");
    btnPalette->setCheckable(true);
    btnPalette->setChecked(true);
    btnPalette->setAutoRaise(true);
    toolBar->addWidget(btnPalette);
    toolBar->addAction(fileSaveAsAction);
    cboPalettes = combo(toolBar, "cboPalettes");
    cboPalettes->setMinimumWidth(200);
    toolBar->addWidget(cboPalettes);
    toolBar->addSeparator();
    btnToggleColorSpace = toolButton(toolBar, "btnToggleColorSpace");
    btnToggleColorSpace->setCheckable(true);
    btnToggleColorSpace->setChecked(true);
    toolBar->addWidget(btnToggleColorSpace);
    btnUndo = toolButton(toolBar, "btnUndo");
    btnUndo->setIcon(s->standardIcon(QStyle::SP_ArrowBack));
    btnUndo->setEnabled(false);
    toolBar->addWidget(btnUndo);
    btnRedo = toolButton(toolBar, "btnRedo");
    btnRedo->setIcon(s->standardIcon(QStyle::SP_ArrowForward));
    btnRedo->setEnabled(false);
    toolBar->addWidget(btnRedo);
}

void PaletteForm::languageChange()
{
    setWindowTitle(tr("Palette Editor"));
    buttonGroup2->setTitle(tr("Edit"));
    grpAltEdit->setTitle(tr("Edit"));
    buttonGroup7->setTitle(tr("Color"));
    grpAltColor->setTitle(tr("Color"));
    buttonGroup4->setTitle(tr("Axes"));
    buttonGroup5->setTitle(tr("Curves"));
    groupBox3->setTitle(tr("Range"));
    grpSize->setTitle(QString());

    chkEditRed->setText(tr("Red"));
    chkEditGreen->setText(tr("Green"));
    chkEditBlue->setText(tr("Blue"));
    chkEditAlpha->setText(tr("Alpha"));
    chkHSVEditHue->setText(tr("Hue"));
    chkHSVEditSaturation->setText(tr("Saturation"));
    chkHSVEditValue->setText(tr("Brightness"));
    chkHSVEditAlpha->setText(tr("Alpha"));

    lblIndex->setText(tr("Index"));
    lblRed->setText(tr("Red"));
    lblGreen->setText(tr("Green"));
    lblBlue->setText(tr("Blue"));
    lblAlpha->setText(tr("Alpha"));
    lblIndex_2->setText(tr("Index"));
    lblHue->setText(tr("Hue"));
    lblSaturation->setText(tr("Saturation"));
    lblValue->setText(tr("Brightness"));
    lblAlpha_2->setText(tr("Alpha"));
    spnIndex->setToolTip(tr("Index into the color lookup table."));
    spnRed->setToolTip(tr("Red intesity for given index."));
    spnGreen->setToolTip(tr("Green intensity for given index."));
    spnBlue->setToolTip(tr("Blue intensity for given index."));
    spnAlpha->setToolTip(tr("Alpha value for given index."));
    spnHSVIndex->setToolTip(tr("Index into the color lookup table."));
    spnHSVAlpha->setToolTip(tr("Alpha value for given index."));
    for (FloatSpinBox* b : {spnIndex, spnRed, spnGreen, spnBlue, spnAlpha, spnHSVIndex, spnHSVHue,
                            spnHSVSaturation, spnHSVValue, spnHSVAlpha}) {
        b->setDoubleMinValue(0.0);
        b->setDoubleMaxValue(4096.0);
    }
    spnRed->setDoubleLineStep(1.0);
    spnHSVHue->setDoubleLineStep(1.0);

    lblMin->setText(QStringLiteral("000"));
    lblMax->setText(QStringLiteral("<p align=\"center\">0255</p>"));
    btnZoomIn->setText(tr("+"));
    btnZoomOut->setText(tr("-"));

    textLabel7->setText(tr("Axis"));
    textLabel8->setText(tr("Scale"));
    textLabel9->setText(tr("Power"));
    textLabel10->setText(tr("Offset"));
    textLabel11->setText(tr("Presets"));
    textLabel12->setText(tr("Type"));
    textLabel13->setText(tr("Scale"));
    textLabel14->setText(tr("Power"));
    textLabel15->setText(tr("Offset"));
    textLabel16->setText(tr("Presets"));
    const QStringList presets = {tr("Cube Root"), tr("Square Root"), tr("Linear"), tr("Square"),
                                 tr("Cube"), tr("Custom")};
    cboAxesPresets->clear();
    cboAxesPresets->addItems(presets);
    cboAxesPresets->setCurrentIndex(2);
    cboAxis->clear();
    cboAxis->addItems({tr("X"), tr("Y")});
    cboCurvesType->clear();
    cboCurvesType->addItem(tr("Power"));
    cboCurvesPresets->clear();
    cboCurvesPresets->addItems(presets);
    cboCurvesPresets->setCurrentIndex(2);

    textLabel2->setText(tr("From Min"));
    textLabel3->setText(tr("From Max"));
    spnMinRange->setSuffix(tr("%"));
    spnMaxRange->setSuffix(tr("%"));
    btnZoomAuto->setText(tr("Auto"));

    chkDimwit->setText(tr("Dim dataset"));
    chkDimwit->setToolTip(tr("Rescale the intesity range to the actual bitdepth of the dataset."));
    chkLazy->setText(tr("Lazy Redraw"));
    chkLazy->setToolTip(tr("Don't update the main window until the mouse is released."));

    toolBar->setWindowTitle(tr("Tools"));
    btnPalette->setText(tr("Palette"));
    btnToggleColorSpace->setText(tr("RGB"));

    fileNewAction->setText(tr("Palette"));
    fileNewAction->setIconText(tr("Palette"));
    fileNewAction->setShortcut(QKeySequence(tr("Ctrl+N")));
    fileOpenAction->setText(tr("&Open..."));
    fileOpenAction->setIconText(tr("Open"));
    fileOpenAction->setShortcut(QKeySequence(tr("Ctrl+O")));
    fileSaveAction->setText(tr("&Save"));
    fileSaveAction->setIconText(tr("Save"));
    fileSaveAction->setShortcut(QKeySequence(tr("Ctrl+S")));
    fileSaveAsAction->setText(tr("Save &As..."));
    fileSaveAsAction->setIconText(tr("Save As"));
}

void PaletteForm::makeConnections()
{
    const auto doubleChanged = qOverload<double>(&FloatSpinBox::valueChanged);
    const auto activated = qOverload<int>(&QComboBox::activated);
    connect(btnRedo, &QToolButton::clicked, this, [this] { redo(); });
    connect(btnToggleColorSpace, &QToolButton::toggled, this, [this](bool on) { toggleColorSpace(on); });
    connect(btnUndo, &QToolButton::clicked, this, [this] { undo(); });
    connect(cboAxesPresets, activated, this, [this](int i) { changeAxesPresets(i); });
    connect(cboCurvesPresets, activated, this, [this](int i) { changeCurvesPresets(i); });
    connect(cboPalettes, activated, this, [this](int i) { changeSelectedPalette(i); });
    connect(chkEditAlpha, &QCheckBox::clicked, this, [this] { chkEditAlphaClicked(); });
    connect(chkEditBlue, &QCheckBox::clicked, this, [this] { chkEditBlueClicked(); });
    connect(chkEditGreen, &QCheckBox::clicked, this, [this] { chkEditGreenClicked(); });
    connect(chkEditRed, &QCheckBox::clicked, this, [this] { chkEditRedClicked(); });
    connect(fspnAxesOffset, doubleChanged, this, [this] { recomputeAxes(); });
    connect(fspnAxesPower, doubleChanged, this, [this] { axesChanged(); });
    connect(fspnAxesScale, doubleChanged, this, [this] { axesChanged(); });
    connect(fspnCurvesOffset, doubleChanged, this, [this] { recomputeCurves(); });
    connect(fspnCurvesPower, doubleChanged, this, [this] { curvesChanged(); });
    connect(fspnCurvesScale, doubleChanged, this, [this] { curvesChanged(); });
    for (FloatSpinBox* b : {spnAlpha, spnBlue, spnGreen, spnRed})
        connect(b, doubleChanged, this, [this](double v) { colorChanged(v); });
    connect(spnIndex, doubleChanged, this, [this](double v) { indexChanged(v); });
    for (PalettePlot* plot : {wtPlot1, wtHSVPlot}) {
        connect(plot, &PalettePlot::plotMousePressed, this, [this](const QMouseEvent& e) { plotMousePressed(e); });
        connect(plot, &PalettePlot::plotMouseMoved, this, [this](const QMouseEvent& e) { plotMouseMoved(e); });
        connect(plot, &PalettePlot::plotMouseReleased, this, [this](const QMouseEvent& e) { plotMouseReleased(e); });
    }
    connect(spnHSVIndex, doubleChanged, this, [this](double v) { HSVindexChanged(v); });
    for (FloatSpinBox* b : {spnHSVHue, spnHSVSaturation, spnHSVValue, spnHSVAlpha})
        connect(b, doubleChanged, this, [this](double v) { HSVcolorChanged(v); });
    connect(chkHSVEditHue, &QCheckBox::clicked, this, [this] { chkHSVEditHueClicked(); });
    connect(chkHSVEditSaturation, &QCheckBox::clicked, this, [this] { chkHSVEditSaturationClicked(); });
    connect(chkHSVEditValue, &QCheckBox::clicked, this, [this] { chkHSVEditValueClicked(); });
    connect(chkHSVEditAlpha, &QCheckBox::clicked, this, [this] { chkHSVEditAlphaClicked(); });
    connect(cboAxis, activated, this, [this](int i) { cboAxisChanged(i); });
    connect(btnZoomIn, &QToolButton::clicked, this, [this] { zoomIn(); });
    connect(btnZoomOut, &QToolButton::clicked, this, [this] { zoomOut(); });
    connect(sldrPalette, &QSlider::valueChanged, this, [this](int v) { offsetPalette(v); });
    connect(btnZoomAuto, &QToolButton::clicked, this, [this] { zoomAuto(); });
    connect(chkDimwit, &QCheckBox::toggled, this, [this](bool on) { toggleSmartBitDepth(on); });
    connect(btnPalette, &QToolButton::clicked, this, [this] { popMenu(); });
}

void PaletteForm::setTabOrder()
{
    const QList<QWidget*> order = {cboAxis, fspnAxesScale, fspnAxesPower, fspnAxesOffset, cboAxesPresets,
                                   cboCurvesType, fspnCurvesScale, fspnCurvesPower, fspnCurvesOffset,
                                   cboCurvesPresets, cboPalettes, chkHSVEditHue, chkHSVEditSaturation,
                                   chkHSVEditValue, chkHSVEditAlpha, spnHSVIndex, spnHSVHue,
                                   spnHSVSaturation, spnHSVValue, spnHSVAlpha, chkEditRed, chkEditGreen,
                                   chkEditBlue, chkEditAlpha, spnIndex, spnRed, spnGreen, spnBlue,
                                   spnAlpha, chkLazy};
    for (int i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void PaletteForm::init()
{
    setFocusPolicy(Qt::StrongFocus);
    statusBar()->hide();
    viewWidth = 256;
    viewStart = 0;
    histogramX.resize(256);
    for (int i = 0; i < 256; ++i)
        histogramX[size_t(i)] = i;
    xPositions = histogramX;
    currentPalette = nullptr;
    app = application();
    btnRedo->setEnabled(false);
    btnUndo->setEnabled(false);
    wtPlot1->setCanvasBackground(plotBackground);
    wtHSVPlot->setCanvasBackground(plotBackground);

    paletteMenu = new QMenu(this);
    paletteMenu->setObjectName(QStringLiteral("paletteMenu"));
    paletteMenu->addAction(QStringLiteral("Manage Stacks"), this, [this] { m_links->showManagerForm(); });
    paletteMenu->addSeparator();
    paletteMenu->addAction(QStringLiteral("New 8bit Palette"), this, [this] { newPalette(); });
    paletteMenu->addAction(QStringLiteral("New Palette"), this, [this] { newPalette12bit(); });
    paletteMenu->addAction(QStringLiteral("Duplicate Palette"), this, [this] { dupePalette(); });
    paletteMenu->addAction(QStringLiteral("Load Palette..."), this, [this] { loadPalette(); });
    paletteMenu->addAction(QStringLiteral("Save Palette"), this, [this] { savePalette(); });
    paletteMenu->addAction(QStringLiteral("Save Palette As..."), this, [this] { savePaletteAs(); });
    paletteMenu->addAction(QStringLiteral("Close Palette"), this, [this] { closePalette(); });

    setEverythingEnabled(false);
    yAxisScale = xAxisScale = fspnAxesScale->doubleValue();
    yAxisPower = xAxisPower = fspnAxesPower->doubleValue();
    yAxisOffset = xAxisOffset = fspnAxesOffset->doubleValue();

    rgbBar = new PaletteBarWidget(RGBA, "Rgb bar");
    m_rgbColumn->addWidget(rgbBar);
    hsvBar = new PaletteBarWidget(HSV, "hsv bar");
    m_hsvColumn->addWidget(hsvBar);
    rgbBar->installEventFilter(this);
    hsvBar->installEventFilter(this);
    wtPlot1->beforeDrawing = [this] { hasPalette(); };
    wtHSVPlot->beforeDrawing = [this] { hasPalette(); };
    initPlot();
    adjustSize();
}

bool PaletteForm::eventFilter(QObject* watched, QEvent* event)
{
    // A bar that changed width shows the view again, column for column.
    if (event->type() == QEvent::Resize && (watched == rgbBar || watched == hsvBar) && hasPalette() && (watched == rgbBar || watched == hsvBar)) {
        static_cast<PaletteBarWidget*>(watched)->setPalette(currentPalette, int(viewStart),
                                                            int(viewStart + viewWidth - 1));
    }
    return QMainWindow::eventFilter(watched, event);
}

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

VoxelArray* PaletteForm::stack() const
{
    if (!app || app->currentIndex() < 0 || app->arrayCount() == 0)
        return nullptr;
    return app->currentArray();
}

bool PaletteForm::hasPalette()
{
    if (!currentPalette)
        return false;
    bool listed = false;
    if (app) {
        const std::vector<Palette*> list = app->paletteList();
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

void PaletteForm::unbindCurves()
{
    for (QwtPlotCurve* c : {redCurve, greenCurve, blueCurve, alphaCurve, hueCurve, saturationCurve, valueCurve,
                            hsvAlphaCurve})
        if (c)
            c->setRawSamples(nullptr, nullptr, 0);
}

bool PaletteForm::rgbMode() const
{
    return btnToggleColorSpace->isChecked();
}

unsigned PaletteForm::entries() const
{
    return currentPalette ? unsigned(currentPalette->size()) : 256u;
}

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

bool PaletteForm::editingSomething()
{
    if (rgbMode())
        return chkEditRed->isChecked() || chkEditGreen->isChecked() || chkEditBlue->isChecked()
               || chkEditAlpha->isChecked();
    return chkHSVEditHue->isChecked() || chkHSVEditSaturation->isChecked() || chkHSVEditValue->isChecked()
           || chkHSVEditAlpha->isChecked();
}

PaletteView PaletteForm::view() const
{
    PaletteView v;
    v.start = viewStart;
    v.width = viewWidth;
    return v;
}

void PaletteForm::setView(const PaletteView& v)
{
    viewStart = v.start;
    viewWidth = v.width;
}

void PaletteForm::refillBars()
{
    if (!hasPalette())
        return;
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

void PaletteForm::changeSelectedPalette(int index)
{
    const int n = paletteCount();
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

void PaletteForm::bindCurves()
{
    if (!hasPalette())
        return;
    Palette& p = *currentPalette;
    const int n = int(std::min(xPositions.size(), p.red.size()));
    const double* x = xPositions.data();
    const std::pair<QwtPlotCurve*, const std::vector<double>*> curves[] = {
        {redCurve, &p.red}, {greenCurve, &p.green}, {blueCurve, &p.blue}, {alphaCurve, &p.alpha},
        {hueCurve, &p.hue}, {saturationCurve, &p.saturation}, {valueCurve, &p.value},
        {hsvAlphaCurve, &p.alpha}};
    for (const auto& c : curves)
        if (c.first)
            c.first->setRawSamples(x, c.second->data(), n);
}

void PaletteForm::bindHistogram()
{
    const int n = int(std::min(histogramX.size(), histogramCounts.size()));
    for (QwtPlotCurve* c : {histogramCurve, hsvHistogramCurve})
        if (c)
            c->setRawSamples(histogramX.data(), histogramCounts.data(), n);
}

void PaletteForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_links->setEditorActionOn(true);
    if (paletteCount() > 0) {
        populatePaletteBox();
        VoxelArray* a = stack();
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

// ---------------------------------------------------------------- plots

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
        plot->detachItems(QwtPlotItem::Rtti_PlotCurve, true);
        plot->setAxisScale(QwtPlot::xBottom, viewStart, viewStart + viewWidth - 1);
        plot->setAxisScale(QwtPlot::yLeft, 0, 255);
        auto* h = new QwtPlotCurve(QStringLiteral("Histogram"));
        h->attach(plot);
        *histogram = h;
        for (const Made& m : curves) {
            auto* c = new QwtPlotCurve(QString::fromLatin1(m.title));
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

void PaletteForm::changeSelectedArray()
{
    VoxelArray* a = stack();
    if (!a) {
        delete histogramCurve;
        delete hsvHistogramCurve;
        histogramCurve = hsvHistogramCurve = nullptr;
        replot();
        return;
    }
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
            histogramMax = std::max(histogramMax, qint64(std::min<quint64>(h[i], quint64(INT64_MAX))));
        }
    }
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

void PaletteForm::replot()
{
    if (m_replotHold > 0) {
        m_replotDue = true;
        return;
    }
    m_replotDue = false;
    if (rgbMode())
        wtPlot1->replot();
    else
        wtHSVPlot->replot();
}

void PaletteForm::setAxisScale(int lo, int hi)
{
    VoxelArray* a = stack();
    const double first = toStackDepth(lo);
    const double last = toStackDepth(double(hi) + 1) - 1;
    if (a) {
        qDebug("stack %d pal %d", a->bitDepth(), currentPalette ? currentPalette->depth : 0);
        wtPlot1->setAxisScale(QwtPlot::xTop, first, last);
        wtHSVPlot->setAxisScale(QwtPlot::xTop, first, last);
    }
    lblMin->setText(QString::asprintf("%4d", int(first)));
    lblMax->setText(QString::asprintf("%4d", int(last)));
    {
        const QSignalBlocker block(sldrPalette);
        sldrPalette->setRange(0, int(entries()) - int(viewWidth));
    }
    wtPlot1->setAxisScale(QwtPlot::xBottom, lo, hi);
    wtHSVPlot->setAxisScale(QwtPlot::xBottom, lo, hi);
    replot();
}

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
        const QSignalBlocker block(cboAxesPresets);
        cboAxesPresets->setCurrentIndex(5);
    }
    recomputeAxes();
}

void PaletteForm::cboAxisChanged(int axis)
{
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
        PaletteView::axisPositions(xPositions, entries(), cboAxesPresets->currentIndex() == 2, xAxisScale,
                                   xAxisPower, xAxisOffset);
    } else {
        // The positions follow the palette's length even while Y is edited.
        if (xPositions.size() != entries())
            PaletteView::axisPositions(xPositions, entries(), false, xAxisScale, xAxisPower, xAxisOffset);
        for (PalettePlot* plot : {wtPlot1, wtHSVPlot}) {
            plot->setAxisScale(QwtPlot::yLeft, -yAxisOffset, 255.0 / yAxisScale - yAxisOffset);
            plot->setAxisScale(QwtPlot::yRight, 0, double(histogramMax) / yAxisScale);
        }
    }
    bindCurves();
    replot();
}

// ---------------------------------------------------------------- GL upload

void PaletteForm::makeShareContextCurrent()
{
    if (app && app->glInfoWidget)
        app->glInfoWidget->makeCurrent();
}

void PaletteForm::uploadOnly()
{
    if (!hasPalette())
        return;
    makeShareContextCurrent();
    currentPalette->uploadPalette();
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
    rawX = int(std::floor(plot->invTransform(QwtPlot::xBottom, e.pos().x()) + 0.5));
    index = PaletteView::entryAtPosition(rawX, entries(), xAxisScale, xAxisPower, xAxisOffset);
    const double y = std::floor(plot->invTransform(QwtPlot::yLeft, e.pos().y()) + 0.5);
    value = int(std::clamp(y, -1.0e6, 1.0e6));
}

void PaletteForm::plotMousePressed(const QMouseEvent& e)
{
    setFocus();
    if (e.button() == Qt::RightButton) {
        paletteMenu->exec(QCursor::pos());
        return;
    }
    if (hasPalette()) {
        int index = 0, value = 0, rawX = 0;
        plotPoint(rgbMode() ? wtPlot1 : wtHSVPlot, e, index, value, rawX);
        lastPoint = QPoint(index, value);
        if (editingSomething()) {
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
    const int m = int(entries()) - 1;
    int index = 0, value = 0, rawX = 0;
    plotPoint(plot, e, index, value, rawX);
    value = std::clamp(value, 0, 255);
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
    const auto set = [&](int i, double v) {
        if (i < 0 || i > m)
            return;
        if (rgb)
            p.setRgba(i, v, v, v, v);
        else
            p.setHsva(i, v, v, v, v);
    };
    const int first = int(viewStart), last = int(viewStart + viewWidth) - 1;
    if (index <= first)
        for (int i = 0; i < first; ++i)
            set(i, value);
    if (index >= last)
        for (int i = last; i <= m; ++i)
            set(i, value);

    if (e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)) {
        if (e.modifiers() & Qt::ShiftModifier) {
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
        plot->replot();
        bar->setPalette(currentPalette, first, last);
        lastPoint = QPoint(index, value);
        if (!chkLazy->isChecked())
            uploadAndRender();
        return;
    }

    int x0 = lastPoint.x(), y0 = lastPoint.y(), x1 = index, y1 = value;
    if (!(lastPoint.x() < index)) {
        std::swap(x0, x1);
        std::swap(y0, y1);
    }
    const double d = x1 == x0 ? 1.0 : double(x1 - x0);
    for (int k = 0; k <= x1 - x0; ++k) {
        double v = std::floor((y1 - y0) / d * k + y0);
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
    for (const auto& c : channels)
        if (std::get<0>(c)->doubleValue() == v && std::get<1>(c)->isChecked())
            (*std::get<2>(c))[size_t(i)] = w;
    p.syncHsvFromRgb(i);
    touch();
    uploadOnly();
    wtPlot1->replot();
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
    for (const auto& c : channels)
        if (std::get<0>(c)->doubleValue() == v && std::get<1>(c)->isChecked())
            (*std::get<2>(c))[size_t(i)] = w;
    p.syncRgbFromHsv(i);
    touch();
    uploadOnly();
    wtHSVPlot->replot();
    m_links->startRendering();
}

void PaletteForm::toggleColorSpace(bool on)
{
    btnToggleColorSpace->setText(on ? tr("RGB") : tr("HSB"));
    widgetStack1->setCurrentIndex(on ? 0 : 1);
    (on ? wtPlot1 : wtHSVPlot)->replot();
}

// ---------------------------------------------------------------- edit flags

void PaletteForm::editBoxClicked(QCheckBox* box, bool Palette::*flag, FloatSpinBox* spin)
{
    if (!hasPalette())
        return;
    currentPalette->*flag = box->isChecked();
    spin->setEnabled(box->isChecked());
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
    touch();
    replot();
    m_links->startRendering();
}

void PaletteForm::undo()
{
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
        p.pushUndo();
        btnUndo->setEnabled(true);
    }
    const double typed = fspnCurvesOffset->doubleValue();
    const double offset = fromStackDepth(typed);
    qDebug("regular %f converted %f", typed, offset);
    const bool linear = cboCurvesPresets->currentIndex() == 2;
    const double scale = fspnCurvesScale->doubleValue(), power = fspnCurvesPower->doubleValue();
    makeShareContextCurrent();
    if (rgbMode()) {
        linear ? p.rampRgba(offset) : p.applyPowerCurveRgb(scale, power, offset);
        wtPlot1->replot();
    } else {
        linear ? p.rampHsva(offset) : p.applyPowerCurveHsv(scale, power, offset);
        wtHSVPlot->replot();
    }
    if (editing)
        touch();
    refillBars();
    uploadAndRender();
}

void PaletteForm::offsetPalette(int v)
{
    if (!hasPalette())
        return;
    viewStart = unsigned(std::max(0, std::min(v, int(entries()) - int(viewWidth))));
    setAxisScale(int(viewStart), int(viewStart + viewWidth - 1));
    refillBars();
}

// ---------------------------------------------------------------- menu and keys

void PaletteForm::popMenu()
{
    btnPalette->setChecked(true);
    paletteMenu->exec(QCursor::pos());
}

void PaletteForm::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
        popMenu();
    else
        qDebug("Dialog mouse event");
}

void PaletteForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        m_links->showHelpPage(QCoreApplication::applicationDirPath() + QStringLiteral("/docs/")
                              + QStringLiteral("palette.html"));
        return;
    }
    qDebug("Key Press event received");
    const bool rgb = rgbMode();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    PalettePlot* plot = rgb ? wtPlot1 : wtHSVPlot;
    FloatSpinBox* indexBox = rgb ? spnIndex : spnHSVIndex;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (!hasPalette())
            return;
        const bool left = e->key() == Qt::Key_Left;
        if (shift) {
            Palette& p = *currentPalette;
            if (left)
                rgb ? p.shiftLeftRgb(1) : p.shiftLeftHsv(1);
            else
                rgb ? p.shiftRightRgb(1) : p.shiftRightHsv(1);
            touch();
            refillBars();
        }
        indexBox->setDoubleValue(indexBox->doubleValue() + (left ? -1 : 1));
        plot->replot();
        uploadAndRender();
        return;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!hasPalette())
            return;
        Palette& p = *currentPalette;
        const bool up = e->key() == Qt::Key_Up;
        const int i = int(indexBox->doubleValue());
        if (shift) {
            if (up)
                rgb ? p.shiftUpRgb(1) : p.shiftUpHsv(1);
            else
                rgb ? p.shiftDownRgb(1) : p.shiftDownHsv(1);
        } else if (up) {
            rgb ? p.incrementRgba(i) : p.incrementHsva(i);
        } else {
            rgb ? p.decrementRgba(i) : p.decrementHsva(i);
        }
        touch();
        uploadOnly();
        if (rgb)
            indexChanged(spnIndex->doubleValue());
        else
            HSVindexChanged(spnHSVIndex->doubleValue());
        plot->replot();
        refillBars();
        m_links->startRendering();
        return;
    }
    default:
        break;
    }

    const QString text = e->text();
    const QChar ch = text.isEmpty() ? QChar() : text.at(0);
    const struct
    {
        QChar upper;
        QCheckBox* box;
        void (PaletteForm::*clicked)();
    } letters[] = {{'R', chkEditRed, &PaletteForm::chkEditRedClicked},
                   {'G', chkEditGreen, &PaletteForm::chkEditGreenClicked},
                   {'B', chkEditBlue, &PaletteForm::chkEditBlueClicked},
                   {'A', chkEditAlpha, &PaletteForm::chkEditAlphaClicked}};
    for (const auto& l : letters) {
        if (ch == l.upper || ch == l.upper.toLower()) {
            l.box->setChecked(ch == l.upper);
            (this->*l.clicked)();
            return;
        }
    }
    if (ch == 'H' || ch == 'h') {
        equalizeCurrent();
        return;
    }

    QWidget* focus = QApplication::focusWidget();
    for (QWidget* w : std::initializer_list<QWidget*>{spnIndex, spnRed, spnGreen, spnBlue, spnAlpha, fspnAxesScale,
                                                      fspnAxesPower, fspnAxesOffset, fspnCurvesScale,
                                                      fspnCurvesPower, fspnCurvesOffset})
        if (focus && (focus == w || w->isAncestorOf(focus)) && !shift)
            return;
    if (ch.isDigit() && ch.unicode() < 128) {
        const int n = ch.digitValue();
        VoxelArray* a = stack();
        if (n < paletteCount() && a && !a->channels.empty()) {
            changeSelectedPalette(n);
            a->channels[0].palette = n;
            emit paletteAssigned();
            m_links->setRenderListDirty();
            m_links->startRendering();
            qDebug("switching to palette %s", qPrintable(QString(ch)));
        }
    }
    e->ignore();
}

void PaletteForm::equalizeCurrent()
{
    qDebug("Histrogram equilization!");
    const int c = channelForPalette(cboPalettes->currentIndex());
    VoxelArray* a = stack();
    if (c < 0 || !a || !hasPalette()) {
        m_links->information(this, tr("No can do"),
                             tr("Sorry, the palette must be assigned to a channel in\n ")
                                 + tr("in the current stack.  Otherwise, I don't know what to generate it off of."));
        return;
    }
    // The histogram and its mode brought from stack values to palette entries.
    const ChannelStatistics& source = a->channels[size_t(c)].statistics;
    ChannelStatistics scaled;
    const DepthScale scale = depthScale();
    scaled.histogram = ChannelStatistics::Histogram(currentPalette->size(), 0);
    for (int v = 0; v < source.histogram.size(); ++v) {
        const double entry = scale.fromStack(v);
        if (entry >= 0 && entry < scaled.histogram.size())
            scaled.histogram[int(entry)] += source.histogram[v];
        else if (entry >= scaled.histogram.size())
            scaled.histogram.last() += source.histogram[v];
    }
    scaled.mode = quint32(std::max(0.0, scale.fromStack(source.mode)));
    makeShareContextCurrent();
    currentPalette->equalize(2, scaled);
    touch();
    uploadOnly();
    replot();
    refillBars();
    m_links->startRendering();
}

// ---------------------------------------------------------------- palette lifecycle

void PaletteForm::appendPalette(Palette* p)
{
    app->appendPalette(std::unique_ptr<Palette>(p));
}

void PaletteForm::selectLastPalette()
{
    populatePaletteBox();
    const int last = cboPalettes->count() - 1;
    cboPalettes->setCurrentIndex(last);
    changeSelectedPalette(last);
}

void PaletteForm::addPalette(Palette* p)
{
    appendPalette(p);
    selectLastPalette();
    emit paletteListChanged();
}

// The shown palette gives way to the new last one on the first channel of
// the current stack that uses it.
bool PaletteForm::assignNewToShownChannel()
{
    const int shown = cboPalettes->currentIndex();
    qDebug("The current palette is %d", shown);
    const int c = channelForPalette(shown);
    if (c < 0)
        return false;
    stack()->channels[size_t(c)].palette = paletteCount() - 1;
    return true;
}

void PaletteForm::newPalette()
{
    if (!app)
        return;
    if (paletteCount() == 0)
        initPlot();
    makeShareContextCurrent();
    appendPalette(new Palette(QString(), 8));
    if (assignNewToShownChannel()) {
        m_links->setRenderListDirty();
        m_links->startRendering();
        emit paletteAssigned();
    }
    selectLastPalette();
    emit paletteListChanged();
}

void PaletteForm::newPalette12bit()
{
    if (!app)
        return;
    if (paletteCount() == 0)
        initPlot();
    // Palette files hold 256 or 4096 entries: stacks of up to 8 bits get an
    // 8-bit palette, deeper ones a 12-bit one.
    int d = 8;
    if (VoxelArray* a = stack())
        d = a->realBitDepth() > 8 ? 12 : 8;
    qDebug("Creating %dbit palette", d);
    makeShareContextCurrent();
    appendPalette(new Palette(QString::asprintf("%dbit", d), d));
    if (assignNewToShownChannel()) {
        m_links->rebuildRenderList(true);
        m_links->startRendering();
        emit paletteAssigned();
    }
    selectLastPalette();
    viewStart = 0;
    viewWidth = 1u << d;
    zoomOut();
    replot();
    emit paletteListChanged();
}

void PaletteForm::dupePalette()
{
    if (!hasPalette())
        return;
    makeShareContextCurrent();
    auto* copy = new Palette(*currentPalette);
    copy->modified = true; // not saved anywhere yet
    addPalette(copy);
}

void PaletteForm::closePalette()
{
    const int n = paletteCount();
    if (n == 0 || !app)
        return;
    if (app->arrayCount() > 0 && n == 1)
        return;
    int s = cboPalettes->currentIndex();
    if (s < 0 || s >= n)
        return;
    if (const int stackNumber = PaletteNumbering::firstStackUsing(app->arrays(), s)) {
        m_links->warning(this, tr("Palette in use"),
                         tr("The palette in use by array number ") + QString::number(stackNumber)
                             + tr(". It cannot be closed."));
        return;
    }
    // No pass may draw with the palette while it goes.
    m_links->stopRendering();
    currentPalette = nullptr;
    unbindCurves();
    PaletteNumbering::closeGap(app->arrays(), s);
    std::unique_ptr<Palette> gone = app->takePalette(s);
    makeShareContextCurrent();
    gone.reset();
    emit paletteListChanged();

    const int left = paletteCount();
    if (left == 0) {
        populatePaletteBox();
        changeSelectedPalette(-1);
        m_links->startRendering();
        return;
    }
    s = std::min(s, left - 1);
    currentPalette = paletteAt(s);
    populatePaletteBox();
    cboPalettes->setCurrentIndex(s);
    changeSelectedPalette(s);
    m_links->setRenderListDirty();
    m_links->startRendering();
}

void PaletteForm::toggleSmartBitDepth(bool on)
{
    VoxelArray* a = stack();
    if (!a)
        return;
    m_links->setSmartBitDepth(on);
    const int bits = clampBits(on ? a->realBitDepth() : a->bitDepth());
    const int top = (1 << bits) - 1;
    Palette* selected = paletteAt(cboPalettes->currentIndex());
    fspnCurvesOffset->setDoubleMaxValue(selected && selected->depth > 8 ? top : 255);
    wtPlot1->setAxisScale(QwtPlot::xTop, 0, top);
    wtHSVPlot->setAxisScale(QwtPlot::xTop, 0, top);
    if (chkDimwit->isEnabled())
        replot();
    m_links->setProgramDirty();
    m_links->startRendering();
}

// ---------------------------------------------------------------- palette files

void PaletteForm::loadPalette()
{
    if (!app)
        return;
    if (app->palettePath.isEmpty())
        app->palettePath = !app->stackPath.isEmpty() ? app->stackPath : QDir::currentPath();
    const QStringList files = m_links->openFileNames(this, QStringLiteral("Load Palette"),
                                                     tr("Choose your palette"), app->palettePath,
                                                     PaletteFileRules::LoadFilter);
    if (files.isEmpty())
        return;
    loadPalette(files);
}

bool PaletteForm::loadOnePaletteFile(const QString& name)
{
    const QFileInfo info(name);
    if (paletteCount() == 0)
        initPlot();
    PaletteFile file(name);
    if (!file.load()) {
        m_links->warning(this, tr("File load error"),
                         tr("The file ") + info.fileName() + tr(" does not use a known palett file format."));
        return false;
    }
    makeShareContextCurrent();
    Palette* p = file.makePalette();
    if (!p)
        return false;
    p->setDirectory(info.absolutePath());
    appendPalette(p);
    qDebug("read palette");
    qDebug("loaded: %s", qPrintable(name));
    emit paletteLoaded(name);
    return true;
}

void PaletteForm::loadPalette(QStringList files)
{
    if (files.isEmpty() || !app)
        return;
    // The remembered folder is kept absolute, so later dialogs start there
    // whatever the current directory has become.
    app->palettePath = QFileInfo(files.first()).absolutePath();
    QCoreApplication::processEvents();
    for (int i = files.size() - 1; i >= 0; --i) {
        files[i] = QDir::toNativeSeparators(QFileInfo(files[i]).absoluteFilePath());
        if (!QFileInfo(files[i]).isFile()) {
            m_links->warning(this, tr("File load error"),
                             tr("The file ") + files[i] + tr(" does not exist."));
            continue;
        }
        loadOnePaletteFile(files[i]);
    }
    selectLastPalette();
    emit paletteListChanged();
}

void PaletteForm::savePalette()
{
    savePalette(hasPalette() ? currentPalette : nullptr);
}

void PaletteForm::savePalette(Palette* p)
{
    if (!p || paletteCount() == 0)
        return;
    if (p->directory.isEmpty()) {
        // No file of its own yet: never a namesake in the current directory.
        savePaletteAs(p);
        return;
    }
    QString path = p->absFilePath();
    if (!path.endsWith(QLatin1String(".map")) && !path.endsWith(QLatin1String(".col")))
        path += QStringLiteral(".map");
    if (!QFileInfo::exists(path)) {
        savePaletteAs(p);
        return;
    }
    PaletteFileRules rules;
    if (!rules.saveReplacing(*p, path)) {
        m_links->warning(this, tr("Save error"), tr("Could not save ") + path + QStringLiteral("\n")
                                                     + rules.errorString());
        return;
    }
    p->modified = false;
}

void PaletteForm::savePaletteAs()
{
    savePaletteAs(hasPalette() ? currentPalette : nullptr);
}

void PaletteForm::savePaletteAs(Palette* p)
{
    if (!p || paletteCount() == 0 || !app)
        return;
    QString filter;
    QString name = m_links->saveFileName(this, QStringLiteral("Save Palette"),
                                         app->palettePath + QStringLiteral("/") + p->name(),
                                         PaletteFileRules::SaveFilter, &filter);
    if (name.isEmpty())
        return;
    name = PaletteFileRules::withFilterEnding(name, filter);
    if (QFileInfo::exists(name)) {
        if (m_links->askYesNo(this, tr("Overwrite file"), tr("Overwrite ") + name) != PaletteFormLinks::Yes)
            return;
    }
    PaletteFileRules rules;
    if (!rules.saveReplacing(*p, name)) {
        m_links->information(this, tr("Overwrite file error"), tr("Could not overwrite\n") + name);
        return;
    }
    p->modified = false;
    qDebug("saving palette%s", qPrintable(name));
    const QFileInfo saved(name);
    p->setName(saved.fileName());
    p->setDirectory(saved.absolutePath());
    const int shown = cboPalettes->currentIndex();
    populatePaletteBox();
    cboPalettes->setCurrentIndex(shown);
    app->palettePath = saved.absolutePath();
    emit paletteListChanged();
}

void PaletteForm::dragEnterEvent(QDragEnterEvent* e)
{
    if (e->mimeData()->hasText() || e->mimeData()->hasUrls())
        e->acceptProposedAction();
    else
        e->ignore();
}

void PaletteForm::dropEvent(QDropEvent* e)
{
    QStringList paths;
    if (e->mimeData()->hasUrls()) {
        for (const QUrl& url : e->mimeData()->urls())
            if (url.isLocalFile())
                paths << QDir::toNativeSeparators(url.toLocalFile());
    } else {
        paths = PaletteFileRules::droppedPaths(e->mimeData()->text());
    }
    e->acceptProposedAction();
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            qWarning("%s is a folder, not a palette file", qPrintable(path));
            continue;
        }
        loadPalette(QStringList{path});
    }
}

void PaletteForm::loadPalette(QDomElement& e)
{
    int depth = 8;
    const QString depthText = e.attribute(QStringLiteral("depth"), QStringLiteral("8"));
    if (!PaletteFileRules::sessionDepth(depthText, depth)) {
        qWarning("Session palette skipped: depth \"%s\" is not 8 to 16", qPrintable(depthText));
        return;
    }
    const QDomNode child = e.firstChild();
    if (child.isNull() || !child.isText())
        return;
    const QString text = child.toText().data();
    if (e.attribute(QStringLiteral("saved")) == QLatin1String("1")) {
        if (text.trimmed().isEmpty())
            return;
        if (!QFileInfo(QFileInfo(text.trimmed()).absoluteFilePath()).isFile()) {
            qWarning("Session palette file %s is missing", qPrintable(text.trimmed()));
            return;
        }
        loadPalette(QStringList{text.trimmed()});
        return;
    }
    const std::vector<PaletteEntry> entries = PaletteFileRules::sessionEntries(text);
    const size_t expected = size_t(1) << depth;
    if (entries.size() != expected) {
        qWarning("Error: matched %d instead of %d palette entries", int(entries.size()), int(expected));
        return;
    }
    if (paletteCount() == 0)
        initPlot();
    makeShareContextCurrent();
    addPalette(new Palette(entries, 4, QString()));
}
