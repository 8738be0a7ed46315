#pragma once
// The "View" dialog: the view window's size, the current stack's scale, the
// view's rotation and translation, the face-on buttons, the background,
// bounding-box and scale-bar appearance, and the dialog's session element.
//
// The dialog owns no view state: edits go out as signals to the view's
// slots or are written into the current view and stack; the view's and the
// application's signals and the render thread's rotation events come back
// into display slots that set the boxes with their signals blocked.
// GUI thread only.

#include <QColor>
#include <QDialog>
#include <QDomElement>

class FloatSpinBox;
class GelkApplication;
class GelkWidget;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDomDocument;
class QGroupBox;
class QLabel;
class QSpinBox;
class QToolButton;
class VoxelArray;

// An angle brought into 0 … 360 inclusive the way the rotation boxes show
// it: 370 gives 10, -30 gives 330, 720 and 360 give 360, -360 gives 0.
double viewDialogAngle(double degrees);

// A 20 by 10 pixel swatch of one colour, set as the button's icon.
void setColorSwatch(QToolButton* button, const QColor& color);

class ViewForm : public QDialog
{
    Q_OBJECT
public:
    ViewForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
             Qt::WindowFlags fl = Qt::WindowFlags());

    QGroupBox* grpWindow = nullptr;
    QSpinBox* windowWidth = nullptr;
    QSpinBox* windowHeight = nullptr;
    QCheckBox* chkWindowAspectRatio = nullptr;
    QGroupBox* grpScale = nullptr;
    FloatSpinBox* xScale = nullptr;
    FloatSpinBox* yScale = nullptr;
    FloatSpinBox* zScale = nullptr;
    QCheckBox* chkScaleAspectRatio = nullptr;
    QGroupBox* grpRotation = nullptr;
    FloatSpinBox* xRotation = nullptr;
    FloatSpinBox* yRotation = nullptr;
    FloatSpinBox* zRotation = nullptr;
    QLabel* lblMode = nullptr;
    QComboBox* comboBox1 = nullptr;
    QGroupBox* grpTranslation = nullptr;
    FloatSpinBox* xTranslation = nullptr;
    FloatSpinBox* yTranslation = nullptr;
    FloatSpinBox* zTranslation = nullptr;
    QGroupBox* grpDisorientation = nullptr;
    QButtonGroup* disorientationButtons = nullptr; // ids 0, 1, 2
    QToolButton* btnXY = nullptr;
    QToolButton* btnYZ = nullptr;
    QToolButton* btnXZ = nullptr;
    QLabel* textLabel1_3 = nullptr;
    QToolButton* btnBGColor = nullptr;
    QCheckBox* chkBoundingBox = nullptr;
    QToolButton* btnColor = nullptr;
    QCheckBox* chkScaleBar = nullptr;
    QToolButton* btnScaleColor = nullptr;

signals:
    void changeWindowDimensions(int width, int height);
    void toggleWindowAspectRatio(bool on);
    void changeVoxelScale(double x, double y, double z);
    void changeVoxelRotation(double x, double y, double z);
    void changeVoxelTranslation(double x, double y, double z);
    void showBoundingBox(bool on);
    void showScaleBar(bool on);

public slots:
    virtual void rotationChanged(double x, double y, double z);
    virtual void scaleChanged(double x, double y, double z);
    virtual void translationChanged(double x, double y, double z);
    void customEvent(QEvent* e) override;
    virtual void loadSession(QDomElement& element);
    virtual QDomElement saveSession(QDomDocument& document);
    virtual void languageChange();
    virtual void changeDimensions();
    virtual void WindowDimensionsChanged(int width, int height);
    virtual void changeScale();
    virtual void changeRotation();
    virtual void changeTranslation();
    virtual void changeBoundingBoxColor();
    virtual void changeBackgroundColor();
    virtual void changeScaleBarColor();
    virtual void disorient(int id);
    virtual void changePreserveAspectRatio(bool on);
    virtual void toggleScaleAspectRatio(bool on);
    virtual void currentArrayChanged();

protected:
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void init();
    void setUp();
    GelkWidget* view() const;
    // The current stack when the application holds one, else null.
    VoxelArray* stack() const;
    void setBackground(const QColor& color);

    GelkApplication* app = nullptr;
};
