#pragma once
// "Scale Bar Properties": the scale bar's corner, colour and length. The
// length is edited in micrometres of the current stack; the view keeps it
// in view units. Made, run modally and deleted by the view dialog for each
// use; it reads the view and the current stack when shown and changes
// nothing itself. GUI thread only.

#include <QColor>
#include <QDialog>

class FloatSpinBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

// Length conversions of the scale bar for a stack whose longest padded axis
// is `paddedVoxels` (VoxelArray::largestPaddedSize: the voxels that the view
// draws across two view units), voxel width `dimX` micrometres (0 or less:
// unknown) and display scale `scaleX` along x.
struct ScaleBarUnits
{
    double padded = 1.0; // P
    double dimX = -1.0;  // D
    double scaleX = 1.0; // S

    ScaleBarUnits(int paddedVoxels, double dimX, double scaleX);
    bool known() const { return dimX > 0.0 && scaleX != 0.0; }
    // View units to micrometres: P × (L ÷ 2) × D ÷ S.
    double micrometres(double viewUnits) const;
    // Micrometres to view units: 2 × V × S ÷ (P × D); 0.3 when D is unknown.
    double viewUnits(double micrometres) const;
};

class ScaleBarForm : public QDialog
{
    Q_OBJECT
public:
    ScaleBarForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                 Qt::WindowFlags fl = Qt::WindowFlags());

    // The checked corner: 1 upper left, 2 upper right, 3 lower left, 4 lower right, 0 none.
    virtual int location();

    QGroupBox* buttonGroup8 = nullptr;
    QRadioButton* rdUL = nullptr;
    QRadioButton* rdUR = nullptr;
    QRadioButton* rdLL = nullptr;
    QRadioButton* rdLR = nullptr;
    QLabel* textLabel1 = nullptr;
    FloatSpinBox* spnSize = nullptr;
    QLabel* textLabel2 = nullptr;
    QToolButton* btnScaleColor = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    virtual QColor getColor();
    virtual double getSize();
    virtual void languageChange();
    virtual void changeColor();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void init();
    ScaleBarUnits units() const;

    QColor color;
};
