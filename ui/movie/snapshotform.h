#pragma once
// The snapshot dialog: turns the current view into one still image (one
// capture, a grid of channels, an orthographic set or a stereo pair) and
// writes it as PNG, raw RGB or TIFF, or prints it. Captures are drawn
// off-screen at the size set here when the card allows it, else grabbed
// from the view. The arithmetic of names, sizes and the grid is in
// snapshotsettings, the composites in SnapShotComposer.

#include <QDialog>
#include <QImage>
#include <QString>
#include <qopengl.h>

class FileChooser;
class FloatSpinBox;
class PBuffer;
class PassingSliceSets;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QRadioButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

class SnapShotForm : public QDialog
{
    Q_OBJECT
public:
    SnapShotForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                 Qt::WindowFlags fl = Qt::WindowFlags());
    ~SnapShotForm() override;

    QGroupBox* grpDimensions;
    QLabel* lblFormat;
    QComboBox* cboFormat;
    QLabel* lblFilename;
    FileChooser* snapShotChooser;
    QLabel* lblX;
    FloatSpinBox* windowWidth;
    QComboBox* cboWidthUnits;
    QLabel* lblY;
    FloatSpinBox* windowHeight;
    QComboBox* cboHeightUnits;
    QLabel* lblRes;
    QSpinBox* spnResUnits;
    QComboBox* cboResUnit;
    QCheckBox* chkWatermark;
    QComboBox* cboScenario;
    QStackedWidget* stkSnap;
    QWidget* ChannelPage;
    QSpinBox* spnGridWidth;
    QLabel* textLabel2_2;
    QSpinBox* spnGridHeight;
    QTableWidget* tblLayout;
    QWidget* wStereo;
    QGroupBox* buttonGroup1;
    QLabel* textLabel1_2;
    QRadioButton* rdoLeft;
    QRadioButton* rdoRight;
    QLabel* textLabel2_3;
    QSpinBox* spnEyeAngle;
    QWidget* OrthographicPage;
    QCheckBox* chkTop;
    QCheckBox* chkLeft;
    QCheckBox* chkRight;
    QCheckBox* chkBottom;
    QLabel* textLabel1_5;
    QToolButton* btnTakeSnapShot;

    // True when the snapshot may be written: no file of the name exists, or
    // the user answers "Yes". The printer is never asked about.
    virtual bool confirmOverwrite();
    virtual QString formatExtension();
    // The off-screen buffer of the snapshot in progress (null between snapshots).
    PBuffer* pbuffer = nullptr;

public slots:
    virtual void takeSnapShot();
    virtual void WindowDimensionsChanged(int w, int h);
    virtual void fixFileName();
    virtual void doPbuffer();
    virtual void updateLayout(const int n);
    virtual void toggleWatermark(bool on);
    virtual void languageChange();
    virtual void fileFormatChanged(int format);
    virtual GLubyte* flipImage(GLubyte* data, int width, int height, int bytesPerPixel);
    virtual void click();
    virtual void configureGrid();
    virtual void changeScenario(int scenario);
    virtual void changeGridW(int w);
    virtual void changeGridH(int h);
    virtual void setWindowWidth(const int px);
    virtual void setWindowHeight(const int px);
    virtual int getWindowWidth();
    virtual int getWindowHeight();
    virtual void widthUnitsChanged(int unit);
    virtual void heightUnitsChanged(int unit);
    virtual void resUnitsChanged(int unit);
    virtual void crossEyeStereo();
    virtual void orthographic();
    virtual void channelSeparate();
    virtual void formatChanged(int format);

signals:
    void rotate(double x, double y, double z);

protected slots:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void init();
    void releasePbuffer();
    // Enables the output settings when off-screen frames are usable.
    void updateOutputGroup();
    // One capture (off-screen when usable, else from the view) taken out of
    // the grabbed image; null when none came.
    QImage captureOnce();
    int channelCount() const;
    // A grid side changed: the other side becomes the smallest that holds
    // every entry, and the table is rebuilt.
    void gridSideChanged(int side, QSpinBox* other);
    void unitsChanged(FloatSpinBox* box, int& previous, int unit);

    QVBoxLayout* SnapShotFormLayout;
    QGridLayout* grpDimensionsLayout;
    QGridLayout* ChannelPageLayout;
    QHBoxLayout* wStereoLayout;
    QGridLayout* buttonGroup1Layout;
    QVBoxLayout* OrthographicPageLayout;
    QHBoxLayout* layout11;
    QHBoxLayout* layout13;
    QHBoxLayout* layout12;
    bool m_captureFailed = false;
    // Why the first capture of this snapshot that left the stack out did
    // so; empty when none did.
    QString m_captureError;
    // The slice sets of the snapshot being taken, for its turning back.
    PassingSliceSets* m_passingSets = nullptr;

    friend class SnapShotFormHost;
};
