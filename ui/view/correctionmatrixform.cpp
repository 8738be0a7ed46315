/*
 * Builds a dialog with a plot, a 4 by 4 grid of number boxes and lists of the current stack's
 * channels. The constructor creates the widgets without text, languageChange then fills in the
 * captions, and init fetches the application object that showEvent reads. The channel lists are
 * not kept up to date while the dialog is open: they are refilled when it is shown with a current
 * stack. Showing and hiding also set the state of the main window's action.
 */
#include "ui/view/correctionmatrixform.h"

#include "app/floatspinbox.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "ui/main/mainform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <qwt_plot.h>

namespace {

// Makes a list the user can choose from but not type into; the parent owns it.
QComboBox* list(QWidget* parent, const char* name)
{
    auto* box = named(new QComboBox(parent), name);
    box->setEditable(false);
    return box;
}

} // namespace

// Lays the dialog out on a grid of three columns. Widgets are children of the dialog and are
// deleted with it, so the members are plain pointers.
CorrectionMatrixForm::CorrectionMatrixForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("CorrectionMatrixForm"));
    setModal(modal);

    auto* layout = new QGridLayout(this);
    qwtCrosstalk = named(new QwtPlot(this), "qwtCrosstalk");
    qwtCrosstalk->enableAxis(QwtPlot::xBottom, false);
    qwtCrosstalk->enableAxis(QwtPlot::yLeft, false);
    // Takes rows 0 and 1 of the two left columns. The matrix and the settings stack up beside it
    // in column 2, and row 2 holds the axis lists and the buttons.
    layout->addWidget(qwtCrosstalk, 0, 0, 2, 2);

    // The matrix: column heads across the top, row heads down the left.
    auto* block = new QGridLayout;
    // Indexed by row, then column, so row 1, column 2 is "spn11_3_2". The suffixes follow no
    // single pattern, which is why they are listed and not built in the loop.
    const char* names[4][4] = {{"spn11", "spn11_2", "spn11_3", "spn11_4"},
                               {"spn11_5", "spn11_2_2", "spn11_3_2", "spn11_4_2"},
                               {"spn11_6", "spn11_2_3", "spn11_3_3", "spn11_4_3"},
                               {"spn11_7", "spn11_2_4", "spn11_3_4", "spn11_4_4"}};
    const char* rowHeadNames[4] = {"textLabel1", "textLabel2", "textLabel3", "textLabel4"};
    const char* columnHeadNames[4] = {"textLabel5", "textLabel6", "textLabel7", "textLabel8"};
    for (int i = 0; i < 4; ++i) {
        rowHeads[i] = named(new QLabel(this), rowHeadNames[i]);
        columnHeads[i] = named(new QLabel(this), columnHeadNames[i]);
        columnHeads[i]->setAlignment(Qt::AlignCenter);
        // Row 0 and column 0 of this grid belong to the heads, so the cells below are shifted by
        // one in both directions.
        block->addWidget(columnHeads[i], 0, 1 + i);
        block->addWidget(rowHeads[i], 1 + i, 0);
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            auto* cell = new FloatSpinBox(this, names[r][c]);
            // The limits are set before the value, so the 1.0 on the diagonal is entered into a
            // box that already accepts it.
            cell->setDoubleMaxValue(1.0);
            cell->setDoubleMinValue(-1.0);
            cell->setDoubleLineStep(0.01);
            // Ones on the diagonal start the grid as the identity matrix, with the other cells
            // left at the box's initial value.
            if (r == c)
                cell->setDoubleValue(1.0);
            matrix[r][c] = cell;
            block->addWidget(cell, 1 + r, 1 + c);
        }
    }
    layout->addLayout(block, 0, 2);

    auto* settings = new QGridLayout;
    cboChannel = list(this, "cboChannel");
    cboTransform = list(this, "cboTransform");
    spnValue = new FloatSpinBox(this, "spnValue");
    textLabel3_2 = addLabelled(settings, 0, 0, "textLabel3_2", cboChannel);
    textLabel4_2 = addLabelled(settings, 1, 0, "textLabel4_2", cboTransform);
    textLabel5_2 = addLabelled(settings, 2, 0, "textLabel5_2", spnValue);
    layout->addLayout(settings, 1, 2);

    auto* axes = new QGridLayout;
    cboXaxis = list(this, "cboXaxis");
    cboYaxis = list(this, "cboYaxis");
    textLabel1_2 = addLabelled(axes, 0, 0, "textLabel1_2", cboXaxis);
    textLabel2_2 = addLabelled(axes, 1, 0, "textLabel2_2", cboYaxis);
    layout->addLayout(axes, 2, 0);

    auto* buttons = new QHBoxLayout;
    pushButton1 = named(new QPushButton(this), "pushButton1");
    pushButton2 = named(new QPushButton(this), "pushButton2");
    pushButton3 = named(new QPushButton(this), "pushButton3");
    btnCorrect = named(new QPushButton(this), "btnCorrect");
    // A checkable button keeps its state between clicks and emits toggled, which the connection
    // below uses to change the caption.
    btnCorrect->setCheckable(true);
    for (QPushButton* b : {pushButton1, pushButton2, pushButton3, btnCorrect})
        buttons->addWidget(b);
    layout->addLayout(buttons, 2, 1, 1, 2);

    // Must come after the last widget is created, as it writes to the labels, buttons and the
    // transform list without null checks.
    languageChange();
    connect(btnCorrect, &QPushButton::toggled, this, &CorrectionMatrixForm::toggle);
    init();
}

void CorrectionMatrixForm::init()
{
    app = application();
}

// Sets the translated texts. It can run again after a language change, because it replaces
// captions and creates no widgets.
void CorrectionMatrixForm::languageChange()
{
    setWindowTitle(tr("Affine Transform"));
    textLabel2_2->setText(tr("Y-axis"));
    textLabel1_2->setText(tr("X-axis"));
    pushButton1->setText(tr("Default"));
    pushButton2->setText(tr("Load"));
    pushButton3->setText(tr("Save"));
    btnCorrect->setText(tr("Correction Off"));
    const char* numbers[4] = {"1", "2", "3", "4"};
    for (int i = 0; i < 4; ++i) {
        rowHeads[i]->setText(tr(numbers[i]));
        columnHeads[i]->setText(tr(numbers[i]));
    }
    textLabel5_2->setText(tr("Value"));
    textLabel4_2->setText(tr("Transform"));
    textLabel3_2->setText(tr("Channel"));
    // Emptied first so that a repeated call does not add the item a second time.
    cboTransform->clear();
    cboTransform->addItem(tr("Shear"));
}

// Keeps the caption in step with the button's checked state; the button starts unchecked, which
// matches the text languageChange gives it.
void CorrectionMatrixForm::toggle(bool on)
{
    btnCorrect->setText(on ? QStringLiteral("Correction On") : QStringLiteral("Correction Off"));
}

void CorrectionMatrixForm::load()
{
}

void CorrectionMatrixForm::save()
{
}

// Ticks the window action even when there is no stack. In that case the lists keep the entries of
// the previous showing.
void CorrectionMatrixForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowCorrectionMatrixAction", true);
    QDialog::showEvent(e);
    if (app == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0)
        return;
    VoxelArray* stack = app->currentArray();
    if (stack == nullptr)
        return;
    // Cleared before filling, or each showing would append the channels again. Clearing also drops
    // the earlier selection.
    cboChannel->clear();
    cboXaxis->clear();
    cboYaxis->clear();
    for (int c = 0; c < stack->numberOfChannels(); ++c) {
        // A palette index that names no palette gives an entry without a name.
        Palette* palette = app->palette(stack->channels[size_t(c)].palette);
        // The number counts from 0, so the first channel on a palette called Red reads "0 Red".
        // The three lists get the same entries in channel order, which makes a list index equal to
        // the channel number.
        const QString entry = QString::number(c) + QLatin1Char(' ') + (palette ? palette->name() : QString());
        cboChannel->addItem(entry);
        cboXaxis->addItem(entry);
        cboYaxis->addItem(entry);
    }
}

// Counterpart of showEvent: the action is unticked however the dialog was hidden, so the menu
// follows its visibility.
void CorrectionMatrixForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowCorrectionMatrixAction", false);
    QDialog::hideEvent(e);
}
