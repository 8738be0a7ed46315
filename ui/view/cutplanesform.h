#pragma once
// The cut-planes dialog: crops what the view shows of the current stack to
// an axis-aligned box. Each axis has a lower and an upper slider and a
// spin box with the least number of slices the box keeps. Every accepted
// move is written into the stack's crop box and the view redraws; while a
// handle is held the view outlines the box, and renderAreaChanged() comes
// once the region has settled (at release, or at once for a step).

#include <QDialog>
#include <QString>

class QDomDocument;
class QDomElement;
class QGroupBox;
class QLabel;
class QSlider;
class QSpinBox;
class QVBoxLayout;
class VoxelArray;

class CutPlanesForm : public QDialog
{
    Q_OBJECT
public:
    CutPlanesForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                  Qt::WindowFlags fl = Qt::WindowFlags());

    bool dirty = false;

    QVBoxLayout* CutPlanesFormLayout = nullptr;
    QGroupBox* grpXAxis = nullptr;
    QSlider* sldXmin = nullptr;
    QSlider* sldXmax = nullptr;
    QLabel* lblXmin = nullptr;
    QLabel* lblXmax = nullptr;
    QSpinBox* spnXInterval = nullptr;
    QLabel* textLabel1_3 = nullptr;
    QGroupBox* grpYAxis = nullptr;
    QSlider* sldYmin = nullptr;
    QSlider* sldYmax = nullptr;
    QLabel* lblYmin = nullptr;
    QLabel* lblYmax = nullptr;
    QSpinBox* spnYInterval = nullptr;
    QLabel* textLabel1_2 = nullptr;
    QGroupBox* grpZAxis = nullptr;
    QSlider* sldZmin = nullptr;
    QSlider* sldZmax = nullptr;
    QLabel* lblZmin = nullptr;
    QLabel* lblZmax = nullptr;
    QSpinBox* spnZInterval = nullptr;
    QLabel* textLabel1 = nullptr;

    // A bound as the labels show it: at least four digits, zero-filled.
    static QString boundText(int value) { return QString::asprintf("%.4d", value); }
    // The quad index of slice `slice` of the file for a stack read from
    // `first` with `step`, z slices and finalZ quads (clamped to the quads).
    static int quadIndex(int slice, int first, int step, int z, int finalZ);

public slots:
    virtual QDomElement saveSession(QDomDocument& document);
    virtual void loadSession(QDomElement& element);
    virtual void languageChange();
    virtual void checkXmin(int v);
    virtual void checkXMax(int v);
    virtual void checkYMin(int v);
    virtual void checkYMax(int v);
    virtual void checkZMin(int v);
    virtual void checkZMax(int v);
    virtual void checkForStack();
    virtual void enableExport();
    virtual void XIntervalChanged(int);
    virtual void YIntervalChanged(int);
    virtual void ZIntervalChanged(int);
    virtual int ztoQuads(const int slice);
    virtual void sliderPressed();
    virtual void sliderReleased();
    virtual void setDirtyStatus();

signals:
    void renderAreaChanged();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void init();
    // Writes the bounds (crop-box index, value) while no pass draws, marks
    // the render list dirty, redraws and settles the notification.
    void storeBounds(std::initializer_list<std::pair<int, int>> bounds);
    static void setSilently(QSlider* slider, int value);
    VoxelArray* stack() const;
    // The read range of the stack's first time point (whole stack without one).
    void readRange(const VoxelArray* array, int* first, int* last, int* step) const;
};
