#pragma once
// The correction matrix dialog ("Affine Transform", the Window menu's
// "Channel Unmixing"): a 4 x 4 matrix of coefficients, a channel, a transform
// kind and a value, X-axis and Y-axis channel choices for a crosstalk plot
// and a correction button. It only holds these values: nothing applies them.
// Its channel lists are refilled from the current stack at every show.
// GUI thread.

#include <QDialog>

class FloatSpinBox;
class GelkApplication;
class QComboBox;
class QLabel;
class QPushButton;
class QwtPlot;

class CorrectionMatrixForm : public QDialog
{
    Q_OBJECT
public:
    CorrectionMatrixForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                         Qt::WindowFlags fl = Qt::WindowFlags());

    QwtPlot* qwtCrosstalk = nullptr;
    QLabel *textLabel1_2, *textLabel2_2, *textLabel3_2, *textLabel4_2, *textLabel5_2;
    QComboBox *cboXaxis, *cboYaxis, *cboChannel, *cboTransform;
    QPushButton *pushButton1, *pushButton2, *pushButton3, *btnCorrect;
    // Row heads (textLabel1 .. textLabel4) and column heads (textLabel5 .. textLabel8).
    QLabel* rowHeads[4];
    QLabel* columnHeads[4];
    // matrix[row][column], row and column from 0.
    FloatSpinBox* matrix[4][4];
    FloatSpinBox* spnValue = nullptr;

public slots:
    virtual void load();
    virtual void save();
    virtual void languageChange();
    virtual void toggle(bool on);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void init();

    GelkApplication* app = nullptr;
};
