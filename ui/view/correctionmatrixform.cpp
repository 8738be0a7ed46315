#include "ui/view/correctionmatrixform.h"

#include "app/floatspinbox.h"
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

QLabel* label(QWidget* parent, const QString& name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    return l;
}

QComboBox* list(QWidget* parent, const char* name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(false);
    return box;
}

QPushButton* button(QWidget* parent, const char* name)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

CorrectionMatrixForm::CorrectionMatrixForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("CorrectionMatrixForm"));
    setModal(modal);

    auto* layout = new QGridLayout(this);
    qwtCrosstalk = new QwtPlot(this);
    qwtCrosstalk->setObjectName(QStringLiteral("qwtCrosstalk"));
    qwtCrosstalk->enableAxis(QwtPlot::xBottom, false);
    qwtCrosstalk->enableAxis(QwtPlot::yLeft, false);
    layout->addWidget(qwtCrosstalk, 0, 0, 2, 2);

    // The matrix: column heads across the top, row heads down the left.
    auto* block = new QGridLayout;
    const char* names[4][4] = {{"spn11", "spn11_2", "spn11_3", "spn11_4"},
                               {"spn11_5", "spn11_2_2", "spn11_3_2", "spn11_4_2"},
                               {"spn11_6", "spn11_2_3", "spn11_3_3", "spn11_4_3"},
                               {"spn11_7", "spn11_2_4", "spn11_3_4", "spn11_4_4"}};
    for (int i = 0; i < 4; ++i) {
        rowHeads[i] = label(this, QStringLiteral("textLabel%1").arg(1 + i));
        columnHeads[i] = label(this, QStringLiteral("textLabel%1").arg(5 + i));
        columnHeads[i]->setAlignment(Qt::AlignCenter);
        block->addWidget(columnHeads[i], 0, 1 + i);
        block->addWidget(rowHeads[i], 1 + i, 0);
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            auto* cell = new FloatSpinBox(this, names[r][c]);
            cell->setDoubleMaxValue(1.0);
            cell->setDoubleMinValue(-1.0);
            cell->setDoubleLineStep(0.01);
            if (r == c)
                cell->setDoubleValue(1.0);
            matrix[r][c] = cell;
            block->addWidget(cell, 1 + r, 1 + c);
        }
    }
    layout->addLayout(block, 0, 2);

    auto* settings = new QGridLayout;
    textLabel3_2 = label(this, QStringLiteral("textLabel3_2"));
    cboChannel = list(this, "cboChannel");
    textLabel4_2 = label(this, QStringLiteral("textLabel4_2"));
    cboTransform = list(this, "cboTransform");
    textLabel5_2 = label(this, QStringLiteral("textLabel5_2"));
    spnValue = new FloatSpinBox(this, "spnValue");
    settings->addWidget(textLabel3_2, 0, 0);
    settings->addWidget(cboChannel, 0, 1);
    settings->addWidget(textLabel4_2, 1, 0);
    settings->addWidget(cboTransform, 1, 1);
    settings->addWidget(textLabel5_2, 2, 0);
    settings->addWidget(spnValue, 2, 1);
    layout->addLayout(settings, 1, 2);

    auto* axes = new QGridLayout;
    textLabel1_2 = label(this, QStringLiteral("textLabel1_2"));
    cboXaxis = list(this, "cboXaxis");
    textLabel2_2 = label(this, QStringLiteral("textLabel2_2"));
    cboYaxis = list(this, "cboYaxis");
    axes->addWidget(textLabel1_2, 0, 0);
    axes->addWidget(cboXaxis, 0, 1);
    axes->addWidget(textLabel2_2, 1, 0);
    axes->addWidget(cboYaxis, 1, 1);
    layout->addLayout(axes, 2, 0);

    auto* buttons = new QHBoxLayout;
    pushButton1 = button(this, "pushButton1");
    pushButton2 = button(this, "pushButton2");
    pushButton3 = button(this, "pushButton3");
    btnCorrect = button(this, "btnCorrect");
    btnCorrect->setCheckable(true);
    for (QPushButton* b : {pushButton1, pushButton2, pushButton3, btnCorrect})
        buttons->addWidget(b);
    layout->addLayout(buttons, 2, 1, 1, 2);

    languageChange();
    connect(btnCorrect, &QPushButton::toggled, this, &CorrectionMatrixForm::toggle);
    init();
}

void CorrectionMatrixForm::init()
{
    app = application();
}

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
    cboTransform->clear();
    cboTransform->addItem(tr("Shear"));
}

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

void CorrectionMatrixForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowCorrectionMatrixAction", true);
    QDialog::showEvent(e);
    if (app == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0)
        return;
    VoxelArray* stack = app->currentArray();
    if (stack == nullptr)
        return;
    cboChannel->clear();
    cboXaxis->clear();
    cboYaxis->clear();
    for (int c = 0; c < stack->numberOfChannels(); ++c) {
        // A palette index that names no palette gives an entry without a name.
        Palette* palette = app->palette(stack->channels[size_t(c)].palette);
        const QString entry = QString::number(c) + QLatin1Char(' ') + (palette ? palette->name() : QString());
        cboChannel->addItem(entry);
        cboXaxis->addItem(entry);
        cboYaxis->addItem(entry);
    }
}

void CorrectionMatrixForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowCorrectionMatrixAction", false);
    QDialog::hideEvent(e);
}
