#pragma once
// The stack merger: while it is shown the current view's orthographic
// projection spans a grid of X by Y units, so the current stack is drawn at
// 1/X of its width and 1/Y of its height; hiding it gives the normal
// projection back. It lists the loaded stacks with their merge positions
// and the current stack's channels; those lists are not read back.

#include <QDialog>

class GelkApplication;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QHideEvent;
class QLabel;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QTableWidget;
class QToolButton;
class VoxelArray;

class MergeForm : public QDialog
{
    Q_OBJECT
public:
    MergeForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
              Qt::WindowFlags fl = Qt::WindowFlags());

    QGroupBox* groupBox5 = nullptr;
    QLabel* textLabel3 = nullptr;
    QSpinBox* spnX = nullptr;
    QLabel* textLabel4 = nullptr;
    QSpinBox* spnY = nullptr;
    QCheckBox* chkShowGrid = nullptr;
    QToolButton* btnColor = nullptr;
    QGroupBox* buttonGroup4 = nullptr;
    QPushButton* pushButton17 = nullptr;
    QPushButton* pushButton18 = nullptr;
    QGroupBox* buttonGroup3 = nullptr;
    QPushButton* pushButton15 = nullptr;
    QPushButton* pushButton16 = nullptr;
    QPushButton* pushButton21 = nullptr;
    QPushButton* pushButton20 = nullptr;
    QTableWidget* tblStacks = nullptr;
    QTableWidget* tblChannels = nullptr;

    // The grid projection's bounds for X by Y: -X, X, -Y, Y, -2, 2.
    static void gridBounds(int x, int y, double bounds[6]);

public slots:
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    virtual void addStack(int index);
    virtual void removeStack(int index);
    virtual void languageChange();
    virtual void resizeGrid();
    virtual void updateStackList();

private:
    void build();
    void init();
    void fillStackRow(int row, const VoxelArray* array);
    void setProjection(const double bounds[6]);

    GelkApplication* app = nullptr;
    QButtonGroup* m_positionGroup = nullptr;
    QButtonGroup* m_coarseGroup = nullptr;
};
