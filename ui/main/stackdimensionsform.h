#pragma once
// The modal voxel-size dialog of the stack manager: three boxes, x, y and z
// in micrometres (0 to 1000, step 0.0001), handed back as single-precision
// values. The caller reads the stack's sizes in, runs the dialog and writes
// them back when it is accepted.

#include <QDialog>

class FloatSpinBox;
class QLabel;
class QPushButton;

class StackDimensionsForm : public QDialog
{
    Q_OBJECT
public:
    StackDimensionsForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                        Qt::WindowFlags fl = Qt::WindowFlags());

    QLabel* textLabel1 = nullptr;
    FloatSpinBox* spnX = nullptr;
    QLabel* textLabel2 = nullptr;
    FloatSpinBox* spnY = nullptr;
    QLabel* textLabel3 = nullptr;
    FloatSpinBox* spnZ = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    // Values outside 0 to 1000 show as the nearer end.
    virtual void setDimensions(float x, float y, float z);
    virtual float getX() const;
    virtual float getY() const;
    virtual float getZ() const;
    virtual void languageChange();
};
