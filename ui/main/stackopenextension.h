#pragma once
// The details pane of the stack-open dialog: slice range, steps,
// subsampling, texture encoding and voxel size. The dialog reads and sets
// its controls directly; the pane emits calculateMemory() whenever a
// control that changes the estimate changes.

#include <QSize>
#include <QWidget>

class FloatSpinBox;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSpinBox;

class StackOpenExtension : public QWidget
{
    Q_OBJECT
public:
    StackOpenExtension(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags fl = Qt::WindowFlags());

    QGroupBox* buttonGroup1;
    QButtonGroup* encodingButtons;
    QLabel* textLabel1;
    QSpinBox* spnFirst;
    QLabel* textLabel2;
    QSpinBox* spnLast;
    QLabel* textLabel3;
    QSpinBox* spnStep;
    QLabel* lblTimeStep;
    QSpinBox* spnTimeStep;
    QLabel* textLabel1_2;
    QSpinBox* spnSubsample;
    QRadioButton* btn2D;
    QRadioButton* btn3D;
    QRadioButton* btn3DParallel;
    QCheckBox* chkResliceZ;
    QLabel* txtReslice;
    QSpinBox* spnZSlices;
    QCheckBox* chkConserveMem;
    QGroupBox* groupBox3;
    QLabel* textLabel1_6;
    QLabel* textLabel1_3;
    FloatSpinBox* spnXDim;
    QLabel* textLabel1_4;
    FloatSpinBox* spnYDim;
    QLabel* textLabel1_5;
    FloatSpinBox* spnZDim;

    virtual QSize groupSizeHint();

public slots:
    virtual void toggleMaps();
    virtual int first();
    virtual int last();
    virtual int step();
    virtual int timeStep();
    virtual void showTimeStep(bool show);
    virtual bool use3Dtex();
    virtual bool resliceZ();
    virtual int zSlices();
    virtual bool conserve();
    virtual void setRanges(const int slices, const int timePoints);
    virtual double xDim();
    virtual double yDim();
    virtual double zDim();
    virtual void setDim(const double x, const double y, const double z);
    // Every voxel size back to unknown (0, shown as "unknown"), before the
    // sizes of a newly chosen file are put in.
    void clearDim();
    virtual void languageChange();

signals:
    void calculateMemory();

private:
    void init();
};
