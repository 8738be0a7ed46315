/*
 * Builds labelled form controls: both addLabelled overloads get the label from labelFor, then
 * place it ahead of the control.
 */
#include "app/formwidgets.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>

namespace {

QLabel* labelFor(const char* name, QWidget* control)
{
    // The control must not be null, and its parent is read now, so set it beforehand.
    auto* label = new QLabel(control->parentWidget());
    if (name != nullptr)
        label->setObjectName(QString::fromLatin1(name));
    label->setBuddy(control);
    return label;
}

} // namespace

QSpinBox* spinBox(QWidget* parent, const char* name, int min, int max, int value)
{
    auto* box = named(new QSpinBox(parent), name);
    // Range first: setValue clamps to the current range, by default 0 to 99, so 200 would become
    // 99.
    box->setRange(min, max);
    box->setValue(value);
    return box;
}

QLabel* addLabelled(QGridLayout* grid, int row, int column, const char* labelName, QWidget* control)
{
    QLabel* label = labelFor(labelName, control);
    grid->addWidget(label, row, column);
    grid->addWidget(control, row, column + 1);
    return label;
}

QLabel* addLabelled(QBoxLayout* box, const char* labelName, QWidget* control)
{
    QLabel* label = labelFor(labelName, control);
    box->addWidget(label);
    box->addWidget(control);
    return label;
}
