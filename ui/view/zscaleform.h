#pragma once
// "Depth Based Intensity Correction": the depth-correction curve (one factor
// per z plane) of the chosen channel of the current stack on a plot beside
// per-plane statistics. The user draws it with the mouse, makes it from a
// power law (Manual page) or from the image data (Auto page, in
// zscaleformauto.cpp), switches the correction on and off, and loads and
// saves curve files (zscaleformfiles.cpp, with the session element).
//
// The curves belong to the stack's channels; the dialog edits them in place.
// GUI thread only.

#include <QDialog>
#include <QDomElement>
#include <QVector>

#include <vector>

class FloatSpinBox;
class GelkApplication;
class GelkWidget;
class PalettePlot;
class QCheckBox;
class QComboBox;
class QDomDocument;
class QGroupBox;
class QLabel;
class QMenu;
class QMouseEvent;
class QPushButton;
class QSpinBox;
class QToolBox;
class QwtPlotCurve;
class VoxelArray;
class ZCurve;

// The power the automatic methods search for: the stack's real bit depth
// minus the channel's entropy after the power curve of `power` is applied.
// Reaches the dialog through the application, so that the searches can take
// it as a plain function of one double. 0 without a dialog or stack.
double entropyDeficit(double power);

class ZScaleForm : public QDialog
{
    Q_OBJECT
public:
    ZScaleForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
               Qt::WindowFlags fl = Qt::WindowFlags());

    // The channel the dialog edits: the channel choice's index minus 1, not below 0.
    virtual int currentChannelIndex();
    // The manual page's values and the chosen channel's curve (null without a stack).
    virtual ZCurve* manualParameters(int* channel, double* scale, double* offset, int* max);

    PalettePlot* zScale = nullptr;
    QGroupBox* buttonGroup5 = nullptr;
    QSpinBox* spnMax = nullptr;
    QComboBox* cboOrientation = nullptr;
    QComboBox* cboStatistic = nullptr;
    QComboBox* cboChannel = nullptr;
    QCheckBox* chkLazy = nullptr;
    QLabel* lblWarning = nullptr;
    QPushButton* btnCorrect = nullptr;
    QToolBox* boxGenerate = nullptr;
    QWidget* Auto = nullptr;
    QWidget* Manual = nullptr;
    QComboBox* cboAlgorithm = nullptr;
    FloatSpinBox* fspnMin = nullptr;
    FloatSpinBox* fspnMax = nullptr;
    FloatSpinBox* fspnStep = nullptr;
    QPushButton* btnDefault = nullptr;
    QComboBox* cboCurvesPresets = nullptr;
    FloatSpinBox* fspnCurvesScale = nullptr;
    FloatSpinBox* fspnCurvesPower = nullptr;
    FloatSpinBox* fspnCurvesOffset = nullptr;
    FloatSpinBox* fspnCurvesMulOffset = nullptr;

    std::vector<QwtPlotCurve*> statisticCurves;
    QwtPlotCurve* multiplierCurve = nullptr;
    QVector<double> planePositions;
    int lastPlane = 0;
    double lastFactor = 1.0;
    QMenu* curveMenu = nullptr;
    // The channel shown by the last channel change.
    static int previousChannel;

    // GUI thread, once the end of an image operation has been handled: the
    // plot shows the planes' new statistics, and an automatic fit asked for
    // while the operation held the stack runs now, on the statistics of the
    // samples the stack keeps.
    void operationEnded();

public slots:
    virtual void toggle();
    virtual void initPlot();
    virtual void plotMousePressed(const QMouseEvent& e);
    virtual void changeStatisticRange(int statistic);
    virtual void duhfault();
    virtual void changeArray();
    virtual void changeZCorrection(bool on);
    virtual void loadSession(QDomElement& element);
    virtual QDomElement saveSession(QDomDocument& document);
    virtual void addStatCurve(QVector<double> values, int channel);
    virtual void languageChange();
    virtual void plotMouseReleased(const QMouseEvent& e);
    virtual void plotMouseMoved(const QMouseEvent& e);
    virtual void changeStatistic(int statistic);
    virtual void changeChannel(int index);
    virtual void rebuildTable(int channel);
    virtual void load();
    virtual void save();
    virtual void renderIfOn();
    virtual void changeMaxScale(int max);
    virtual void recomputeCurves();
    virtual void changeCurvesPresets(int preset);

signals:
    void updateZCorrectionStatus();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void init();
    // The current stack when one is current, else null.
    VoxelArray* stack() const;
    GelkWidget* view() const;
    bool horizontal() const;
    bool correctionOn() const;
    // Gives the factor curve a copy of the shown channel's factors.
    void bindMultiplier();
    // bindMultiplier, then replots: every change of the factors ends here.
    void redraw();
    // Per-plane values of a statistic for one channel (a copy).
    QVector<double> statisticValues(int statistic, int channel) const;
    // Plane and factor of a canvas position; false without a stack.
    bool planeAndFactor(const QMouseEvent& e, int& plane, double& factor) const;
    // Writes factors from the anchor to (plane, factor) into the chosen channels.
    void drawSegment(int plane, double factor);
    // Makes the textures of the channels given (every channel for -1), with
    // the shared context current.
    void makeTextures(int channel);
    void setCorrectionText(bool on);
    void setSaveCorrectedEnabled(bool on);
    void markViewDirty();
    // Sets the axis of the factors to 0 … max and limits "Min:" and "Max:".
    void applyMaxScale(int max);
    // Shows a channel choice without copying curves.
    void showChannel(int index);
    double presetPower(int preset) const;
    // An automatic fit waits for the end of the image operation that holds
    // the stack.
    bool m_fitWaiting = false;
    // The automatic fits (zscaleformauto.cpp).
    void normalizeMean(int channel);
    bool fitPower(int method, double* power);

    GelkApplication* app = nullptr;
};
