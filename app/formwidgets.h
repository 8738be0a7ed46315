#pragma once
// Small pieces the dialogs build their widgets from: a widget with its object
// name, a spin box with its range and value, and a control with its label in
// a row. Texts stay with each dialog's languageChange().

#include <QString>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QSpinBox;
class QWidget;

// Gives the widget (or layout, or any object) its object name and returns it.
template <class W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// A spin box named name with the range [min, max] showing value.
QSpinBox* spinBox(QWidget* parent, const char* name, int min, int max, int value);

// Makes a label beside the control, a child of the control's parent, named
// labelName (unnamed when null) and the control's buddy label. In a grid the
// label takes (row, column) and the control the cell to its right; in a box
// layout the two are added at its end. Returns the label.
QLabel* addLabelled(QGridLayout* grid, int row, int column, const char* labelName, QWidget* control);
QLabel* addLabelled(QBoxLayout* box, const char* labelName, QWidget* control);
