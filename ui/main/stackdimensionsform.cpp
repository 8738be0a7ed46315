/*
 * Three equal float boxes over a centred row of two buttons, with x, y and z moved in and out as
 * plain floats. The constructor makes the widgets, then has languageChange put in the texts, and
 * only then sizes itself to fit them. The boxes are the only store for the values: the getters
 * return what they show even after Cancel, so the dialog's result has to be looked at before they
 * are used.
 */
#include "ui/main/stackdimensionsform.h"
#include "app/floatspinbox.h"
#include "app/formwidgets.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

FloatSpinBox* makeSizeBox(QWidget* parent, const char* name)
{
    auto* box = new FloatSpinBox(parent, name);
    // The limits go in before the value, so that 1 is set against the final range.
    box->setMaxValueStr(QStringLiteral("1000"));
    box->setMinValueStr(QStringLiteral("0"));
    box->setLineStepStr(QStringLiteral("0.0001"));
    box->setValueStr(QStringLiteral("1"));
    return box;
}

} // namespace

StackDimensionsForm::StackDimensionsForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("StackDimensionsForm"));
    setModal(modal);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);

    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(6);
    spnX = makeSizeBox(this, "spnX");
    spnY = makeSizeBox(this, "spnY");
    spnZ = makeSizeBox(this, "spnZ");
    textLabel1 = addLabelled(sizes, "textLabel1", spnX);
    textLabel2 = addLabelled(sizes, "textLabel2", spnY);
    textLabel3 = addLabelled(sizes, "textLabel3", spnZ);
    // Maximum keeps each label at its natural width, so a wider dialog gives the extra room to the
    // boxes.
    for (QLabel* label : {textLabel1, textLabel2, textLabel3})
        label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    grid->addLayout(sizes, 0, 0);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    btnOk = named(new QPushButton(this), "btnOk");
    btnCancel = named(new QPushButton(this), "btnCancel");
    for (QPushButton* b : {btnOk, btnCancel})
        b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 0);

    // Needs every label, box and button to exist already, and has to come before the resize, whose
    // minimum size depends on the texts.
    languageChange();
    resize(QSize(268, 93).expandedTo(minimumSizeHint()));

    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
}

void StackDimensionsForm::languageChange()
{
    setWindowTitle(tr("Voxel Dimensions"));
    textLabel1->setText(tr("X"));
    textLabel2->setText(tr("Y"));
    textLabel3->setText(tr("Z"));
    // C2 B5 is the UTF-8 form of the micro sign; the m after it is no hex digit, so the escape
    // ends there.
    const QString micrometres = QString::fromUtf8("\xc2\xb5m");
    for (FloatSpinBox* box : {spnX, spnY, spnZ})
        box->setSuffix(micrometres);
    btnOk->setText(tr("Ok"));
    btnCancel->setText(tr("Cancel"));
}

void StackDimensionsForm::setDimensions(float x, float y, float z)
{
    spnX->setDoubleValue(double(x));
    spnY->setDoubleValue(double(y));
    spnZ->setDoubleValue(double(z));
}

float StackDimensionsForm::getX() const
{
    return float(spnX->doubleValue());
}

float StackDimensionsForm::getY() const
{
    return float(spnY->doubleValue());
}

float StackDimensionsForm::getZ() const
{
    return float(spnZ->doubleValue());
}
