/*
 * Edits the corner, colour and length of the scale bar, converting the length between the view's
 * units and micrometres of the current stack. showEvent fills the controls from the current view,
 * and the caller reads the choice back through location, getColor and getSize. ScaleBarUnits holds
 * both conversions, so the length shown and the length returned follow the same rule. When the
 * stack's voxel width is unknown, the size box is disabled and getSize gives a fixed length.
 */
#include "ui/view/scalebarform.h"
#include "app/floatspinbox.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/gelkwidget.h"
#include "render/volume/voxelarray.h"
#include "ui/view/viewform.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

// At least one voxel is assumed, so that viewUnits does not divide by a padded size of zero.
ScaleBarUnits::ScaleBarUnits(int paddedVoxels, double dimX_, double scaleX_)
    : padded(double(std::max(paddedVoxels, 1))), dimX(dimX_), scaleX(scaleX_)
{
}

// With 512 padded voxels of 0.2 micrometres and scale 1, a length of 0.5 gives 512 × 0.25 × 0.2 =
// 25.6 micrometres. There is no test for a zero scale here, so callers ask known() first.
double ScaleBarUnits::micrometres(double viewUnits) const
{
    return padded * (viewUnits / 2.0) * dimX / scaleX;
}

// The inverse of micrometres: in the same example 2 × 25.6 × 1 ÷ (512 × 0.2) = 0.5. The fallback
// 0.3 equals the lower end of the range that showEvent allows, and also covers a zero display
// scale.
double ScaleBarUnits::viewUnits(double micrometres) const
{
    if (!known())
        return 0.3;
    return 2.0 * micrometres * scaleX / (padded * dimX);
}

ScaleBarForm::ScaleBarForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ScaleBarForm"));
    setModal(modal);
    init();
    languageChange();
}

void ScaleBarForm::init()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);
    buttonGroup8 = named(new QGroupBox(this), "buttonGroup8");
    buttonGroup8->setFlat(true);
    auto* corners = new QGridLayout(buttonGroup8);
    corners->setContentsMargins(11, 11, 11, 11);
    corners->setSpacing(6);
    corners->setAlignment(Qt::AlignTop);
    // The shared parent makes the four buttons exclusive, so checking one clears the others.
    auto radio = [&](const char* name, int row, int column) {
        auto* b = named(new QRadioButton(buttonGroup8), name);
        corners->addWidget(b, row, column);
        return b;
    };
    rdUL = radio("rdUL", 0, 0);
    rdUR = radio("rdUR", 0, 1);
    rdLL = radio("rdLL", 1, 0);
    rdLR = radio("rdLR", 1, 1);
    rdLL->setChecked(true);
    spnSize = new FloatSpinBox(this, "spnSize");
    spnSize->setDoubleLineStep(0.1);
    btnScaleColor = named(new QToolButton(this), "btnScaleColor");
    btnScaleColor->setMinimumSize(54, 20);
    btnScaleColor->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Fixed);
    btnOk = named(new QPushButton(this), "btnOk");
    btnCancel = named(new QPushButton(this), "btnCancel");
    grid->addWidget(buttonGroup8, 0, 0, 2, 1);
    auto* sizeRow = new QHBoxLayout();
    textLabel1 = addLabelled(sizeRow, "textLabel1", spnSize);
    auto* colorRow = new QHBoxLayout();
    textLabel2 = addLabelled(colorRow, "textLabel2", btnScaleColor);
    grid->addLayout(sizeRow, 0, 1);
    grid->addLayout(colorRow, 1, 1);
    grid->addWidget(btnOk, 0, 2);
    grid->addWidget(btnCancel, 1, 2);
    resize(QSize(396, 96).expandedTo(minimumSizeHint()));
    connect(btnScaleColor, &QToolButton::clicked, this, &ScaleBarForm::changeColor);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void ScaleBarForm::languageChange()
{
    setWindowTitle(tr("Scale Bar Properties"));
    buttonGroup8->setTitle(tr("Location"));
    rdUL->setText(tr("Upper Left"));
    rdUR->setText(tr("Upper Right"));
    rdLL->setText(tr("Lower Left"));
    rdLR->setText(tr("Lower Right"));
    textLabel1->setText(tr("Size"));
    textLabel2->setText(tr("Color"));
    btnOk->setText(tr("&Ok"));
    // Follows setText, which sets the button's shortcut anew from the text.
    btnOk->setShortcut(QKeySequence(Qt::ALT | Qt::Key_O));
    btnCancel->setText(tr("Cancel"));
}

// The numbers are those of the view's scaleBarCorner, which showEvent switches on; the two lists
// must agree.
int ScaleBarForm::location()
{
    if (rdUL->isChecked())
        return 1;
    if (rdUR->isChecked())
        return 2;
    if (rdLL->isChecked())
        return 3;
    if (rdLR->isChecked())
        return 4;
    return 0;
}

QColor ScaleBarForm::getColor()
{
    return color;
}

ScaleBarUnits ScaleBarForm::units() const
{
    GelkApplication* app = application();
    VoxelArray* stack = app && app->arrayCount() > 0 ? app->currentArray() : nullptr;
    // The negative voxel width makes known() false, so the callers need no separate case for a
    // missing stack.
    if (stack == nullptr)
        return ScaleBarUnits(1, -1.0, 1.0);
    // The rule the view labels its bar with, as the volume is drawn.
    return ScaleBarUnits(stack->largestPaddedSize(), stack->attributes->dimX, stack->scale[0]);
}

// Converts with the stack that is current at the time of the call.
double ScaleBarForm::getSize()
{
    return units().viewUnits(spnSize->doubleValue());
}

void ScaleBarForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    GelkApplication* app = application();
    GelkWidget* view = app ? app->currentView : nullptr;
    if (view == nullptr)
        return;
    color = view->scaleBarColor.get();
    if (!color.isValid())
        return;
    setColorSwatch(btnScaleColor, color);
    switch (int(view->scaleBarCorner)) {
    case 1: rdUL->setChecked(true); break;
    case 2: rdUR->setChecked(true); break;
    case 3: rdLL->setChecked(true); break;
    case 4: rdLR->setChecked(true); break;
    default: break;
    }
    const ScaleBarUnits u = units();
    if (!u.known()) {
        spnSize->setEnabled(false);
        return;
    }
    spnSize->setEnabled(true);
    // In the example of 512 voxels the range is 15.36 to 51.2 micrometres. A scale of -1 gives
    // -15.36 and -51.2, which the swap puts in rising order.
    double low = u.micrometres(0.3), high = u.micrometres(1.0);
    if (low > high)
        std::swap(low, high); // a negative display scale
    // The range goes in before the value, so that the value meets this stack's limits and not the
    // box's initial ones.
    spnSize->setDoubleRange(low, high);
    spnSize->setDoubleValue(u.micrometres(view->scaleBarLength));
}

void ScaleBarForm::changeColor()
{
    GelkApplication* app = application();
    GelkWidget* view = app ? app->currentView : nullptr;
    const QColor initial = view ? view->scaleBarColor.get() : color;
    const QColor chosen = Prompter::color(this, QStringLiteral("Background Color"), initial);
    // An invalid colour leaves the earlier choice and the swatch as they were. A valid one stays
    // in the dialog until the caller fetches it with getColor.
    if (!chosen.isValid())
        return;
    color = chosen;
    setColorSwatch(btnScaleColor, color);
}
