// Building the palette editor window: widgets, tool bar, texts, connections and start-up state.
#include "ui/palette/paletteform.h"

#include "app/floatspinbox.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "ui/main/embeddedimages.h"
#include "ui/palette/palettebarwidget.h"
#include "ui/palette/paletteformlinks.h"
#include "ui/palette/paletteplot.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Makes a check box with its channel's colour as background. Both palette roles get the colour,
// and the automatic fill is switched on because a check box does not otherwise paint its own
// background.
QCheckBox* editBox(QWidget* parent, const char* name, const QColor& colour)
{
    auto* box = named(new QCheckBox(parent), name);
    box->setAutoFillBackground(true);
    QPalette pal = box->palette();
    pal.setColor(QPalette::Window, colour);
    pal.setColor(QPalette::Button, colour);
    box->setPalette(pal);
    return box;
}

// The value is set last, when step and range are already in place, because a spin box holds a
// value to the range in force at that moment.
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
    auto* box = named(new QComboBox(parent), name);
    box->setEditable(false);
    return box;
}

// The box field is a reference to one of the form's pointer members: addEditRows creates the check
// box and stores it there. A row is meant to live only for the call that receives it.
struct EditRow {
    QCheckBox*& box;
    const char* name;
    QColor colour;
};

// An "Edit" group: a column of check boxes in the colours of the channels
// they let the mouse edit, any number of them on at once.
QButtonGroup* addEditRows(QGroupBox* group, std::initializer_list<EditRow> rows)
{
    auto* column = new QVBoxLayout(group);
    auto* buttons = new QButtonGroup(group);
    // Button groups are exclusive by default, which would let only one channel be edited at a
    // time.
    buttons->setExclusive(false);
    for (const EditRow& row : rows) {
        row.box = editBox(group, row.name, row.colour);
        buttons->addButton(row.box);
        column->addWidget(row.box);
    }
    return buttons;
}

// Works like EditRow, but returns two widgets through references, the label and the value box, so
// that one table can fill ten members of the form without repeated code.
struct ValueRow {
    QLabel*& label;
    const char* labelName;
    FloatSpinBox*& box;
    const char* boxName;
};

// A "Color" group: a right-aligned label beside each value box (0 to 4096
// in whole steps), one row each.
void addValueRows(QGroupBox* group, std::initializer_list<ValueRow> rows)
{
    auto* grid = new QGridLayout(group);
    int r = 0;
    for (const ValueRow& row : rows) {
        // The box is created before the label because addLabelled takes it as an argument.
        row.box = floatBox(group, row.boxName, 0.0, 4096.0, 1.0, 0.0);
        row.label = addLabelled(grid, r++, 0, row.labelName, row.box);
        row.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

// The plots' canvas colour.
const QColor plotBackground(160, 160, 160);

} // namespace

// The order of the steps matters. Both build functions must finish before languageChange, which
// writes to their widgets unchecked. The connections come after it, so filling the combo boxes and
// setting ranges there cannot run slots on a form that is only half set up. init comes last
// because it needs the widgets, the layouts and the default values of the boxes.
PaletteForm::PaletteForm(QWidget* parent, const char* name, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_links(new PaletteFormLinks)
{
    // The first call creates the status bar; init hides it again.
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

// Hands the given object over to m_links, which replaces the one held before. Null installs a
// default object instead, so the menu command that goes through m_links needs no null check.
void PaletteForm::setLinks(PaletteFormLinks* links)
{
    m_links.reset(links ? links : new PaletteFormLinks);
}

// Creates the central area on a grid of three columns. The page stack takes row 0 across all of
// them and the view range row takes columns 0 and 1 of row 1. Axes and Curves stand side by side
// below it over rows 2 to 4. Column 2 holds Range in rows 1 and 2, then one check box each in rows
// 3 and 4. Moving one group means checking the spans of its neighbours.
void PaletteForm::buildWidgets()
{
    centralWidgetPane = named(new QWidget(this), "centralWidget");
    setCentralWidget(centralWidgetPane);
    auto* grid = new QGridLayout(centralWidgetPane);

    widgetStack1 = named(new QStackedWidget(centralWidgetPane), "widgetStack1");
    widgetStack1->setMinimumHeight(310);
    grid->addWidget(widgetStack1, 0, 0, 1, 3);

    // Page RGBA: plot and bar on the left, "Edit" and "Color" on the right.
    RGBA = named(new QWidget(widgetStack1), "RGBA");
    auto* rgbaGrid = new QGridLayout(RGBA);
    wtPlot1 = new PalettePlot(RGBA, "wtPlot1");
    wtPlot1->setMinimumSize(256, 256);
    // Kept as a member because init later adds the colour bar to this column; the zero spacing
    // lets the bar sit directly under the plot.
    m_rgbColumn = new QVBoxLayout;
    m_rgbColumn->setSpacing(0);
    m_rgbColumn->addWidget(wtPlot1);
    // Spans two rows so that the Edit and Color groups can stack beside the plot.
    rgbaGrid->addLayout(m_rgbColumn, 0, 0, 2, 1);

    buttonGroup2 = named(new QGroupBox(RGBA), "buttonGroup2");
    rgbEditButtons = addEditRows(buttonGroup2, {{chkEditRed, "chkEditRed", QColor(255, 0, 0)},
                                                {chkEditGreen, "chkEditGreen", QColor(0, 255, 0)},
                                                {chkEditBlue, "chkEditBlue", QColor(0, 85, 255)},
                                                {chkEditAlpha, "chkEditAlpha", QColor(255, 255, 255)}});
    rgbaGrid->addWidget(buttonGroup2, 0, 1);

    buttonGroup7 = named(new QGroupBox(RGBA), "buttonGroup7");
    addValueRows(buttonGroup7, {{lblIndex, "lblIndex", spnIndex, "spnIndex"},
                                {lblRed, "lblRed", spnRed, "spnRed"},
                                {lblGreen, "lblGreen", spnGreen, "spnGreen"},
                                {lblBlue, "lblBlue", spnBlue, "spnBlue"},
                                {lblAlpha, "lblAlpha", spnAlpha, "spnAlpha"}});
    rgbaGrid->addWidget(buttonGroup7, 1, 1);
    // A stacked widget shows the first page added to it, so RGBA is the page seen at start-up, in
    // step with the color space button, which starts checked and labelled RGB.
    widgetStack1->addWidget(RGBA);

    // Page HSV: hue strip left of the plot, bar under the plot.
    HSV = named(new QWidget(widgetStack1), "HSV");
    auto* hsvGrid = new QGridLayout(HSV);
    lblColor = named(new QLabel(HSV), "lblColor");
    lblColor->setFixedWidth(15);
    lblColor->setMinimumHeight(256);
    // The picture is stretched to the label, so the strip follows the row's height while its width
    // stays at 15.
    lblColor->setScaledContents(true);
    lblColor->setPixmap(embeddedPixmap(QStringLiteral("color.png")));
    wtHSVPlot = new PalettePlot(HSV, "wtHSVPlot");
    wtHSVPlot->setMinimumSize(256, 256);
    wtHSVPlot->setMaximumSize(300, 300);
    // A click on this plot leaves the keyboard focus where it was, for instance in a value box.
    wtHSVPlot->setFocusPolicy(Qt::NoFocus);
    auto* hsvRow = new QHBoxLayout;
    hsvRow->setSpacing(0);
    hsvRow->addWidget(lblColor);
    // Kept for init in the same way as the column of the RGBA page. The hue strip stays outside
    // it, so the bar lines up with the plot and not with the strip.
    m_hsvColumn = new QVBoxLayout;
    m_hsvColumn->setSpacing(0);
    m_hsvColumn->addWidget(wtHSVPlot);
    hsvRow->addLayout(m_hsvColumn);
    hsvGrid->addLayout(hsvRow, 0, 0, 2, 1);

    grpAltEdit = named(new QGroupBox(HSV), "grpAltEdit");
    hsvEditButtons = addEditRows(grpAltEdit, {{chkHSVEditHue, "chkHSVEditHue", QColor(66, 161, 255)},
                                              {chkHSVEditSaturation, "chkHSVEditSaturation", QColor(85, 255, 127)},
                                              {chkHSVEditValue, "chkHSVEditValue", QColor(255, 0, 255)},
                                              {chkHSVEditAlpha, "chkHSVEditAlpha", QColor(255, 255, 255)}});
    hsvGrid->addWidget(grpAltEdit, 0, 1);

    grpAltColor = named(new QGroupBox(HSV), "grpAltColor");
    addValueRows(grpAltColor, {{lblIndex_2, "lblIndex_2", spnHSVIndex, "spnHSVIndex"},
                               {lblHue, "lblHue", spnHSVHue, "spnHSVHue"},
                               {lblSaturation, "lblSaturation", spnHSVSaturation, "spnHSVSaturation"},
                               {lblValue, "lblValue", spnHSVValue, "spnHSVValue"},
                               {lblAlpha_2, "lblAlpha_2", spnHSVAlpha, "spnHSVAlpha"}});
    hsvGrid->addWidget(grpAltColor, 1, 1);
    widgetStack1->addWidget(HSV);

    // The view range row.
    grpSize = named(new QGroupBox(centralWidgetPane), "grpSize");
    grpSize->setFlat(true);
    auto* sizeRow = new QHBoxLayout(grpSize);
    lblMin = named(new QLabel(grpSize), "lblMin");
    lblMin->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblMin->setFixedWidth(40);
    sldrPalette = named(new QSlider(Qt::Horizontal, grpSize), "sldrPalette");
    sldrPalette->setTickPosition(QSlider::NoTicks);
    // A slider from 0 to 0 cannot move: the view starts at entry 0 and there is nothing yet to
    // scroll through.
    sldrPalette->setRange(0, 0);
    lblMax = named(new QLabel(grpSize), "lblMax");
    lblMax->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    lblMax->setFixedWidth(40);
    btnZoomIn = named(new QToolButton(grpSize), "btnZoomIn");
    btnZoomOut = named(new QToolButton(grpSize), "btnZoomOut");
    // Matches the start-up view set in init; zooming in is left enabled here.
    btnZoomOut->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{lblMin, sldrPalette, lblMax, btnZoomIn, btnZoomOut})
        sizeRow->addWidget(w);
    grid->addWidget(grpSize, 1, 0, 1, 2);

    // Axes and Curves.
    buttonGroup4 = named(new QGroupBox(centralWidgetPane), "buttonGroup4");
    auto* axesGrid = new QGridLayout(buttonGroup4);
    cboAxis = combo(buttonGroup4, "cboAxis");
    // Scale and power cannot go below 0.1, so neither can be zero or negative. They start at 1 and
    // the offset at 0, and init copies these values for both axes.
    fspnAxesScale = floatBox(buttonGroup4, "fspnAxesScale", 0.1, 10.0, 0.01, 1.0);
    fspnAxesPower = floatBox(buttonGroup4, "fspnAxesPower", 0.1, 10.0, 0.01, 1.0);
    fspnAxesOffset = floatBox(buttonGroup4, "fspnAxesOffset", -255.0, 255.0, 1.0, 0.0);
    cboAxesPresets = combo(buttonGroup4, "cboAxesPresets");
    textLabel7 = addLabelled(axesGrid, 0, 0, "textLabel7", cboAxis);
    textLabel8 = addLabelled(axesGrid, 1, 0, "textLabel8", fspnAxesScale);
    textLabel9 = addLabelled(axesGrid, 2, 0, "textLabel9", fspnAxesPower);
    textLabel10 = addLabelled(axesGrid, 3, 0, "textLabel10", fspnAxesOffset);
    textLabel11 = addLabelled(axesGrid, 4, 0, "textLabel11", cboAxesPresets);
    grid->addWidget(buttonGroup4, 2, 0, 3, 1);

    buttonGroup5 = named(new QGroupBox(centralWidgetPane), "buttonGroup5");
    auto* curvesGrid = new QGridLayout(buttonGroup5);
    cboCurvesType = combo(buttonGroup5, "cboCurvesType");
    // The same limits and starting values as the Axes boxes; the two groups differ only in the
    // widgets and slots behind them.
    fspnCurvesScale = floatBox(buttonGroup5, "fspnCurvesScale", 0.1, 10.0, 0.01, 1.0);
    fspnCurvesPower = floatBox(buttonGroup5, "fspnCurvesPower", 0.1, 10.0, 0.01, 1.0);
    fspnCurvesOffset = floatBox(buttonGroup5, "fspnCurvesOffset", -255.0, 255.0, 1.0, 0.0);
    cboCurvesPresets = combo(buttonGroup5, "cboCurvesPresets");
    textLabel12 = addLabelled(curvesGrid, 0, 0, "textLabel12", cboCurvesType);
    textLabel13 = addLabelled(curvesGrid, 1, 0, "textLabel13", fspnCurvesScale);
    textLabel14 = addLabelled(curvesGrid, 2, 0, "textLabel14", fspnCurvesPower);
    textLabel15 = addLabelled(curvesGrid, 3, 0, "textLabel15", fspnCurvesOffset);
    textLabel16 = addLabelled(curvesGrid, 4, 0, "textLabel16", cboCurvesPresets);
    grid->addWidget(buttonGroup5, 2, 1, 3, 1);

    // Range.
    groupBox3 = named(new QGroupBox(centralWidgetPane), "groupBox3");
    auto* rangeGrid = new QGridLayout(groupBox3);
    spnMinRange = spinBox(groupBox3, "spnMinRange", 1, 100, 100);
    spnMaxRange = spinBox(groupBox3, "spnMaxRange", 1, 100, 100);
    btnZoomAuto = named(new QToolButton(groupBox3), "btnZoomAuto");
    textLabel2 = addLabelled(rangeGrid, 0, 0, "textLabel2", spnMinRange);
    textLabel3 = addLabelled(rangeGrid, 1, 0, "textLabel3", spnMaxRange);
    rangeGrid->addWidget(btnZoomAuto, 2, 0, 1, 2);
    grid->addWidget(groupBox3, 1, 2, 2, 1);

    chkDimwit = named(new QCheckBox(centralWidgetPane), "chkDimwit");
    grid->addWidget(chkDimwit, 3, 2);
    chkLazy = named(new QCheckBox(centralWidgetPane), "chkLazy");
    grid->addWidget(chkLazy, 4, 2);
}

// Creates the actions and the tool bar. The form owns the actions, but an action's shortcut works
// only once the action has been added to a widget: New and Save As get there through the tool bar,
// Open and Save through the window itself. The buttons are plain tool buttons, so makeConnections
// has to connect each of them separately.
void PaletteForm::buildToolBar()
{
    fileNewAction = named(new QAction(this), "fileNewAction");
    fileOpenAction = named(new QAction(this), "fileOpenAction");
    fileOpenAction->setIcon(QIcon(embeddedPixmap(QStringLiteral("fileopen"))));
    fileSaveAction = named(new QAction(this), "fileSaveAction");
    fileSaveAction->setIcon(QIcon(embeddedPixmap(QStringLiteral("filesave"))));
    fileSaveAsAction = named(new QAction(this), "fileSaveAsAction");
    // Open and Save carry only their accelerators.
    addAction(fileOpenAction);
    addAction(fileSaveAction);

    toolBar = named(new QToolBar(this), "toolBar");
    toolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, toolBar);
    toolBar->addAction(fileNewAction);
    btnPalette = named(new QToolButton(toolBar), "btnPalette");
    btnPalette->setCheckable(true);
    btnPalette->setChecked(true);
    btnPalette->setAutoRaise(true);
    toolBar->addWidget(btnPalette);
    toolBar->addAction(fileSaveAsAction);
    cboPalettes = combo(toolBar, "cboPalettes");
    cboPalettes->setMinimumWidth(200);
    toolBar->addWidget(cboPalettes);
    toolBar->addSeparator();
    btnToggleColorSpace = named(new QToolButton(toolBar), "btnToggleColorSpace");
    btnToggleColorSpace->setCheckable(true);
    // Checked before makeConnections runs, so this does not call toggleColorSpace.
    btnToggleColorSpace->setChecked(true);
    toolBar->addWidget(btnToggleColorSpace);
    btnUndo = named(new QToolButton(toolBar), "btnUndo");
    btnUndo->setIcon(QIcon(embeddedPixmap(QStringLiteral("designer_undo.png"))));
    // There is no edit to take back yet; the redo button starts the same way.
    btnUndo->setEnabled(false);
    toolBar->addWidget(btnUndo);
    btnRedo = named(new QToolButton(toolBar), "btnRedo");
    btnRedo->setIcon(QIcon(embeddedPixmap(QStringLiteral("designer_redo.png"))));
    btnRedo->setEnabled(false);
    toolBar->addWidget(btnRedo);
}

// Sets more than texts. It also sets the limits of the value boxes again, returns lblMin and
// lblMax to the start-up view, and refills the axis, type and preset combo boxes, which puts their
// selection back to the first item or to Linear. Running it again on a form in use therefore loses
// those choices. No combo slot runs meanwhile, because activated is sent only for a choice made by
// the user.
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
    // All ten boxes get the range that addValueRows already gave them, 0 to 4096, whichever page
    // they stand on.
    for (FloatSpinBox* b : {spnIndex, spnRed, spnGreen, spnBlue, spnAlpha, spnHSVIndex, spnHSVHue,
                            spnHSVSaturation, spnHSVValue, spnHSVAlpha}) {
        b->setDoubleMinValue(0.0);
        b->setDoubleMaxValue(4096.0);
    }
    spnRed->setDoubleLineStep(1.0);
    spnHSVHue->setDoubleLineStep(1.0);

    lblMin->setText(QStringLiteral("000"));
    // The start-up view is 256 entries from 0, so its last entry is 255. The markup centres the
    // number in the label.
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
    // Both preset combo boxes share this list. Their slots receive only the item's index, so a
    // change of order here has to be matched in changeAxesPresets and changeCurvesPresets.
    const QStringList presets = {tr("Cube Root"), tr("Square Root"), tr("Linear"), tr("Square"),
                                 tr("Cube"), tr("Custom")};
    cboAxesPresets->clear();
    cboAxesPresets->addItems(presets);
    // Item 2 is Linear, in line with the starting power of 1.
    cboAxesPresets->setCurrentIndex(2);
    cboAxis->clear();
    // cboAxisChanged is given the index, so X is 0 and Y is 1.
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

// Connects the widgets to the form's handlers through lambdas, which drop signal arguments that a
// handler does not take. The choice of signal matters: clicked and activated come only from the
// user, while valueChanged and toggled are also sent when code changes the widget. A handler that
// writes to a spin box, the slider or chkDimwit can therefore trigger further handlers unless the
// signals are blocked.
void PaletteForm::makeConnections()
{
    // qOverload names the argument type, so the right signal is picked where a name has several
    // signatures.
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
    // The offset goes directly to recomputeAxes, whereas power and scale go through axesChanged.
    // The Curves boxes below are split in the same way.
    connect(fspnAxesOffset, doubleChanged, this, [this] { recomputeAxes(); });
    connect(fspnAxesPower, doubleChanged, this, [this] { axesChanged(); });
    connect(fspnAxesScale, doubleChanged, this, [this] { axesChanged(); });
    connect(fspnCurvesOffset, doubleChanged, this, [this] { recomputeCurves(); });
    connect(fspnCurvesPower, doubleChanged, this, [this] { curvesChanged(); });
    connect(fspnCurvesScale, doubleChanged, this, [this] { curvesChanged(); });
    // The four channel boxes share one handler, which is told the new value but not which box it
    // came from. The index box has a handler of its own because it selects an entry instead of
    // changing one.
    for (FloatSpinBox* b : {spnAlpha, spnBlue, spnGreen, spnRed})
        connect(b, doubleChanged, this, [this](double v) { colorChanged(v); });
    connect(spnIndex, doubleChanged, this, [this](double v) { indexChanged(v); });
    // Both plots feed the same three mouse handlers, and the arguments do not say which plot the
    // event belongs to.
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
    // Also sent when code moves the slider, or when a new range forces its value to change, so
    // offsetPalette can run without a drag.
    connect(sldrPalette, &QSlider::valueChanged, this, [this](int v) { offsetPalette(v); });
    connect(btnZoomAuto, &QToolButton::clicked, this, [this] { zoomAuto(); });
    connect(chkDimwit, &QCheckBox::toggled, this, [this](bool on) { toggleSmartBitDepth(on); });
    connect(btnPalette, &QToolButton::clicked, this, [this] { popMenu(); });
    // The tool bar's "Palette" and "Save As" and the accelerators of Open and
    // Save run the palette menu's commands of the same names.
    connect(fileNewAction, &QAction::triggered, this, [this] { newPalette(); });
    connect(fileOpenAction, &QAction::triggered, this, [this] { loadPalette(); });
    connect(fileSaveAction, &QAction::triggered, this, [this] { savePalette(); });
    connect(fileSaveAsAction, &QAction::triggered, this, [this] { savePaletteAs(); });
}

// Links the widgets in pairs, each following the one before it in the list: Axes, Curves, the
// palette list, the HSV page, the RGBA page and finally chkLazy. Widgets on the hidden page stay
// in the chain, but Qt passes over them when Tab is pressed. A new control has to be inserted here
// to get a sensible place.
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

// Puts the form into its state without a palette and adds the parts that buildWidgets left out:
// the palette menu, the two colour bars and the plots' drawing hooks. It runs once, at the end of
// the constructor, and would create a second menu and second bars if it were called again.
void PaletteForm::init()
{
    setFocusPolicy(Qt::StrongFocus);
    statusBar()->hide();
    // The view is held as a start and a count, so its last entry is viewStart + viewWidth - 1,
    // here 255.
    viewWidth = 256;
    viewStart = 0;
    // One x position for each entry of the view, 0 to 255. xPositions starts as a copy, so the two
    // can differ later without affecting each other.
    histogramX.resize(256);
    for (int i = 0; i < 256; ++i)
        histogramX[size_t(i)] = i;
    xPositions = histogramX;
    // No palette is chosen at start-up; eventFilter asks hasPalette before it uses this pointer.
    currentPalette = nullptr;
    app = application();
    btnRedo->setEnabled(false);
    btnUndo->setEnabled(false);
    wtPlot1->setCanvasBackground(plotBackground);
    wtHSVPlot->setCanvasBackground(plotBackground);

    // The entries call the same methods as the tool bar and the shortcuts, so a command behaves
    // alike from either place.
    paletteMenu = named(new QMenu(this), "paletteMenu");
    // m_links is looked up when the entry is chosen, not when the menu is built, so an object
    // given to setLinks later is the one used.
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
    // Both axes start from what the boxes show, so the stored values and the display agree. There
    // is one set of boxes but two sets of values, one for X and one for Y.
    yAxisScale = xAxisScale = fspnAxesScale->doubleValue();
    yAxisPower = xAxisPower = fspnAxesPower->doubleValue();
    yAxisOffset = xAxisOffset = fspnAxesOffset->doubleValue();

    // Added to the column after the plot, which places the bar beneath it. The bar on the HSV page
    // is added in the same way.
    rgbBar = new PaletteBarWidget(RGBA, "Rgb bar");
    m_rgbColumn->addWidget(rgbBar);
    hsvBar = new PaletteBarWidget(HSV, "hsv bar");
    m_hsvColumn->addWidget(hsvBar);
    // The form watches both bars so that it can refill them from the palette after a resize; a bar
    // keeps no palette and could only stretch its old columns.
    rgbBar->installEventFilter(this);
    hsvBar->installEventFilter(this);
    // Whatever draws a plot (a replot, an expose) draws the palette's
    // present values, or no curve once the palette has left the list.
    wtPlot1->beforeDrawing = [this] { bindCurves(); };
    // The HSV plot needs its own hook, since each plot calls only the one set on itself.
    wtHSVPlot->beforeDrawing = [this] { bindCurves(); };
    // Comes after the bars and hooks are in place, so that drawing started from here finds them
    // ready.
    initPlot();
    // The constructor's resize was done before the bars existed, so the window is fitted to its
    // contents once more.
    adjustSize();
}

// Sees a bar's resize event before the bar does, when the bar already has its new width.
// setPalette therefore fills exactly as many columns as are needed, and the bar's own resizeEvent
// then finds the count correct and leaves them alone. Without a palette nothing is done here, and
// the bar keeps its single colour or stretches what it has.
bool PaletteForm::eventFilter(QObject* watched, QEvent* event)
{
    // A bar that changed width shows the view again, column for column.
    if (event->type() == QEvent::Resize && (watched == rgbBar || watched == hsvBar) && hasPalette() && (watched == rgbBar || watched == hsvBar)) {
        // The last entry is inclusive, hence the - 1: a view of 256 entries from 0 asks for
        // 0..255. A view reaching past the end of the palette is cut to its last entry by the bar.
        static_cast<PaletteBarWidget*>(watched)->setPalette(currentPalette, int(viewStart),
                                                            int(viewStart + viewWidth - 1));
    }
    // The event is passed on and not swallowed, so the bar still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}
