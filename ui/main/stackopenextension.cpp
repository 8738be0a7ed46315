/*
 * A panel of load options: slice range and steps, subsampling, texture encoding and voxel size.
 * The constructor builds and labels the widgets and ends in init, which takes away 3-D choices the
 * graphics card cannot serve and connects the controls to calculateMemory. Once a stack's counts
 * are known, setRanges fits the boxes to them; clearDim and setDim do the same for the voxel
 * sizes. There is no state beside the widgets, so the getters return whatever the controls hold at
 * that moment.
 */
#include "ui/main/stackopenextension.h"

#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "imagefile/stackattributes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Hands back the pointer with its own type, so that a widget or layout can be made, named and
// stored in one expression.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

FloatSpinBox* voxelBox(QWidget* parent, const char* name)
{
    auto* box = new FloatSpinBox(parent, name);
    box->setDoubleMaxValue(1000);
    // The minimum has to stay 0, because Qt shows the special text below only while the value is
    // at the minimum.
    box->setDoubleMinValue(0);
    box->setDoubleLineStep(0.0001);
    box->setDoubleValue(1);
    // 0 is a size nobody gave: no voxel size is imposed then.
    box->setSpecialValueText(QObject::tr("unknown"));
    return box;
}

} // namespace

StackOpenExtension::StackOpenExtension(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : QWidget(parent, fl)
{
    setObjectName(QLatin1String(name ? name : "StackOpenExtension"));
    setMinimumSize(100, 100);
    auto* layout = named(new QHBoxLayout(this), "StackOpenExtensionLayout");
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Left box: range, steps, subsampling and encoding.
    buttonGroup1 = named(new QGroupBox(this), "buttonGroup1");
    buttonGroup1->setFlat(true);
    auto* left = new QVBoxLayout(buttonGroup1);
    left->setSpacing(6);
    left->setContentsMargins(11, 11, 11, 11);
    left->setAlignment(Qt::AlignTop);
    auto* grid = new QGridLayout();
    grid->setSpacing(6);
    left->addLayout(grid);
    left->addStretch();
    encodingButtons = new QButtonGroup(this);

    textLabel1 = named(new QLabel(buttonGroup1), "textLabel1");
    spnFirst = named(new QSpinBox(buttonGroup1), "spnFirst");
    // This range and the one of spnLast are only a start; setRanges replaces them with the stack's
    // own.
    spnFirst->setRange(0, 99);
    textLabel2 = named(new QLabel(buttonGroup1), "textLabel2");
    spnLast = named(new QSpinBox(buttonGroup1), "spnLast");
    spnLast->setRange(0, 99);
    textLabel3 = named(new QLabel(buttonGroup1), "textLabel3");
    spnStep = named(new QSpinBox(buttonGroup1), "spnStep");
    spnStep->setRange(1, 9999);
    lblTimeStep = named(new QLabel(buttonGroup1), "lblTimeStep");
    spnTimeStep = named(new QSpinBox(buttonGroup1), "spnTimeStep");
    spnTimeStep->setRange(1, 100);
    textLabel1_2 = named(new QLabel(buttonGroup1), "textLabel1_2");
    spnSubsample = named(new QSpinBox(buttonGroup1), "spnSubsample");
    // The lowest value, 1, means no subsampling and is shown as "Off" (languageChange).
    spnSubsample->setRange(1, 5);
    const std::pair<QLabel*, QSpinBox*> rows[] = {{textLabel1, spnFirst}, {textLabel2, spnLast}, {textLabel3, spnStep},
                                                  {lblTimeStep, spnTimeStep}, {textLabel1_2, spnSubsample}};
    // The pairs take grid rows 0 to 4, and the items below are placed in rows 5 to 8 by number, so
    // one more pair here means moving those too.
    for (int r = 0; r < 5; ++r) {
        grid->addWidget(rows[r].first, r, 0);
        grid->addWidget(rows[r].second, r, 1);
    }
    for (QLabel* l : {textLabel1, textLabel2, textLabel3})
        l->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    auto* layout4 = named(new QVBoxLayout(), "layout4");
    layout4->setSpacing(6);
    btn2D = named(new QRadioButton(buttonGroup1), "btn2D");
    btn3D = named(new QRadioButton(buttonGroup1), "btn3D");
    btn3DParallel = named(new QRadioButton(buttonGroup1), "btn3DParallel");
    for (QRadioButton* b : {btn2D, btn3D, btn3DParallel}) {
        layout4->addWidget(b);
        encodingButtons->addButton(b);
    }
    // Nothing is connected yet, so this first choice sends no calculateMemory.
    btn2D->setChecked(true);
    grid->addLayout(layout4, 5, 0, 1, 2);
    chkResliceZ = named(new QCheckBox(buttonGroup1), "chkResliceZ");
    // The reslice controls start disabled to agree with the 2-D choice; toggleMaps enables them
    // for btn3D.
    chkResliceZ->setEnabled(false);
    grid->addWidget(chkResliceZ, 6, 0, 1, 2);
    auto* layout6 = named(new QHBoxLayout(), "layout6");
    layout6->setSpacing(6);
    txtReslice = named(new QLabel(buttonGroup1), "txtReslice");
    txtReslice->setEnabled(false);
    txtReslice->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    spnZSlices = named(new QSpinBox(buttonGroup1), "spnZSlices");
    spnZSlices->setRange(0, 9999);
    spnZSlices->setEnabled(false);
    layout6->addWidget(txtReslice);
    layout6->addWidget(spnZSlices);
    grid->addLayout(layout6, 7, 0, 1, 2);
    chkConserveMem = named(new QCheckBox(buttonGroup1), "chkConserveMem");
    grid->addWidget(chkConserveMem, 8, 0, 1, 2);
    layout->addWidget(buttonGroup1);

    // Right box: voxel size.
    groupBox3 = named(new QGroupBox(this), "groupBox3");
    groupBox3->setFlat(true);
    auto* right = new QVBoxLayout(groupBox3);
    right->setSpacing(6);
    right->setContentsMargins(11, 11, 11, 11);
    right->setAlignment(Qt::AlignTop);
    textLabel1_6 = named(new QLabel(groupBox3), "textLabel1_6");
    right->addWidget(textLabel1_6);
    auto* layout12 = named(new QGridLayout(), "layout12");
    layout12->setContentsMargins(0, 0, 0, 0);
    layout12->setSpacing(6);
    textLabel1_3 = named(new QLabel(groupBox3), "textLabel1_3");
    spnXDim = voxelBox(groupBox3, "spnXDim");
    textLabel1_4 = named(new QLabel(groupBox3), "textLabel1_4");
    spnYDim = voxelBox(groupBox3, "spnYDim");
    textLabel1_5 = named(new QLabel(groupBox3), "textLabel1_5");
    spnZDim = voxelBox(groupBox3, "spnZDim");
    const std::pair<QLabel*, FloatSpinBox*> dims[] = {{textLabel1_3, spnXDim}, {textLabel1_4, spnYDim}, {textLabel1_5, spnZDim}};
    for (int r = 0; r < 3; ++r) {
        dims[r].first->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        layout12->addWidget(dims[r].first, r, 0);
        layout12->addWidget(dims[r].second, r, 1);
    }
    right->addLayout(layout12);
    right->addStretch();
    layout->addWidget(groupBox3);

    // Runs before init, while btn3D is still enabled, so the button first gets the tip on
    // encoding; init then overwrites it if there is no 3-D support.
    languageChange();
    resize(minimumSizeHint().expandedTo(QSize(270, 286)));
    // Each call puts its second widget straight after its first, so the calls have to follow the
    // chain from start to end.
    QWidget::setTabOrder(spnFirst, spnLast);
    QWidget::setTabOrder(spnLast, spnStep);
    QWidget::setTabOrder(spnStep, spnTimeStep);
    QWidget::setTabOrder(spnTimeStep, spnSubsample);
    QWidget::setTabOrder(spnSubsample, btn2D);
    QWidget::setTabOrder(btn2D, btn3D);
    QWidget::setTabOrder(btn3D, chkResliceZ);
    QWidget::setTabOrder(chkResliceZ, spnZSlices);
    QWidget::setTabOrder(spnZSlices, chkConserveMem);
    QWidget::setTabOrder(chkConserveMem, spnXDim);
    QWidget::setTabOrder(spnXDim, spnYDim);
    QWidget::setTabOrder(spnYDim, spnZDim);
    init();
}

void StackOpenExtension::init()
{
    GelkApplication* app = application();
    // No application object counts as no 3-D support. With btn2D and btn3D both disabled neither
    // can be clicked, so toggleMaps is not called from them and the reslice controls stay disabled
    // as built.
    if (app == nullptr || !app->hasTexture3D()) {
        btn2D->setChecked(true);
        btn2D->setEnabled(false);
        btn3D->setEnabled(false);
        const QString tip = tr("Sorry your video card does not support 3D texture maps.");
        for (QWidget* w : std::initializer_list<QWidget*>{btn2D, btn3D, chkResliceZ, spnZSlices, txtReslice})
            w->setToolTip(tip);
    }
    showTimeStep(false);
    // Connected after the starting values are in, so building the panel sends nothing. Later
    // changes made by code, as in setRanges, send calculateMemory just as the user's do.
    for (QSpinBox* box : {spnFirst, spnLast, spnStep, spnTimeStep, spnSubsample})
        connect(box, qOverload<int>(&QSpinBox::valueChanged), this, &StackOpenExtension::calculateMemory);
    // toggled fires when the button is checked and when it is cleared, so this one connection
    // covers switching to 2-D and away from it.
    connect(btn2D, &QRadioButton::toggled, this, &StackOpenExtension::calculateMemory);
    connect(chkConserveMem, &QCheckBox::toggled, this, &StackOpenExtension::calculateMemory);
    // clicked does not fire on setChecked, so code that changes the encoding that way has to call
    // toggleMaps itself.
    connect(btn2D, &QRadioButton::clicked, this, &StackOpenExtension::toggleMaps);
    connect(btn3D, &QRadioButton::clicked, this, &StackOpenExtension::toggleMaps);
}

void StackOpenExtension::languageChange()
{
    setWindowTitle(tr("Details"));
    textLabel1->setText(tr("First Slice"));
    textLabel2->setText(tr("Last Slice"));
    textLabel3->setText(tr("Step"));
    lblTimeStep->setText(tr("Time Step"));
    textLabel1_2->setText(tr("Sub sample"));
    // The special text replaces number and suffix together: 1 shows as "Off", 2 as "2x".
    spnSubsample->setSuffix(tr("x"));
    spnSubsample->setSpecialValueText(tr("Off"));
    btn2D->setText(tr("2D Texture Maps"));
    btn3D->setText(tr("3D Texture Maps"));
    // A disabled btn3D keeps the tip init gave it, so that a change of language does not cover the
    // reason it is disabled.
    btn3D->setToolTip(btn3D->isEnabled() ? tr("Encode the data using 3D texture maps.  \nUsing 1/3 the memory, but renders \nslower in most cases.")
                                         : btn3D->toolTip());
    btn3DParallel->setText(tr("3D Screen Parallel"));
    chkResliceZ->setText(tr("Reslice Z"));
    txtReslice->setText(tr("Z Slices"));
    chkConserveMem->setText(tr("Conserve Memory"));
    textLabel1_6->setText(tr("Voxel Dimensions"));
    textLabel1_3->setText(tr("X"));
    textLabel1_4->setText(tr("Y"));
    textLabel1_5->setText(tr("Z"));
    const QString micrometres = QString(QChar(0x00B5)) + QLatin1String("m");
    for (FloatSpinBox* box : {spnXDim, spnYDim, spnZDim})
        box->setSuffix(micrometres);
}

QSize StackOpenExtension::groupSizeHint()
{
    return buttonGroup1->sizeHint();
}

// Only enables or disables: the tick and the slice count stay, so resliceZ() and zSlices() still
// return them under 2-D and mean something only together with use3Dtex().
void StackOpenExtension::toggleMaps()
{
    const bool threeD = btn3D->isChecked();
    chkResliceZ->setEnabled(threeD);
    txtReslice->setEnabled(threeD);
    spnZSlices->setEnabled(threeD);
}

int StackOpenExtension::first() { return spnFirst->value(); }
int StackOpenExtension::last() { return spnLast->value(); }
int StackOpenExtension::step() { return spnStep->value(); }
int StackOpenExtension::timeStep() { return spnTimeStep->value(); }
// True for btn3D alone; with btn3DParallel checked it is false, as with btn2D.
bool StackOpenExtension::use3Dtex() { return btn3D->isChecked(); }
bool StackOpenExtension::resliceZ() { return chkResliceZ->isChecked(); }
int StackOpenExtension::zSlices() { return spnZSlices->value(); }
bool StackOpenExtension::conserve() { return chkConserveMem->isChecked(); }
double StackOpenExtension::xDim() { return spnXDim->doubleValue(); }
double StackOpenExtension::yDim() { return spnYDim->doubleValue(); }
double StackOpenExtension::zDim() { return spnZDim->doubleValue(); }

// Hiding does not reset the box, and timeStep() goes on returning its value.
void StackOpenExtension::showTimeStep(bool show)
{
    lblTimeStep->setVisible(show);
    spnTimeStep->setVisible(show);
}

// For 40 slices, first and last run from 0 to 39 and start at the two ends, the step runs from 1
// to 40, and the resliced count starts at 40. Choices made for an earlier stack are overwritten,
// except the time step.
void StackOpenExtension::setRanges(const int slices, const int timePoints)
{
    spnFirst->setRange(0, slices - 1);
    spnLast->setRange(0, slices - 1);
    spnStep->setRange(0, slices);
    // The values follow their ranges because setValue clamps: 39 put into a box still limited to
    // 19 would become 19.
    spnFirst->setValue(0);
    spnLast->setValue(slices - 1);
    spnStep->setRange(1, slices);
    spnStep->setValue(1);
    // The stack's own count is the lower limit, so reslicing cannot go below it. Above 4096 slices
    // the limits cross, and Qt then leaves the slice count as the only value.
    spnZSlices->setRange(slices, 4096);
    spnZSlices->setValue(slices);
    showTimeStep(timePoints > 1);
    // The old time step stays if it still fits: 5 remains 5 for 10 time points but becomes 3 for
    // 3. With a single time point it is forced to 1, so the hidden box has no effect.
    spnTimeStep->setRange(1, timePoints);
}

// Puts all three boxes at their minimum, where they read "unknown".
void StackOpenExtension::clearDim()
{
    for (FloatSpinBox* box : {spnXDim, spnYDim, spnZDim})
        box->setDoubleValue(0);
}

// Each axis is decided by itself, so x and y can be set while z keeps what an earlier stack or the
// user left there. Call clearDim first when old sizes must not carry over.
void StackOpenExtension::setDim(const double x, const double y, const double z)
{
    // A size that is no measurement leaves its box.
    if (isKnownVoxelSize(x))
        spnXDim->setDoubleValue(x);
    if (isKnownVoxelSize(y))
        spnYDim->setDoubleValue(y);
    if (isKnownVoxelSize(z))
        spnZDim->setDoubleValue(z);
}
