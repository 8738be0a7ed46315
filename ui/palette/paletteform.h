#pragma once
// The palette editor window: one of the application's palettes as red,
// green, blue and alpha (or hue, saturation, value and alpha) curves over the
// histogram of the current stack, with a colour bar under each plot, edited
// with the mouse, spin boxes, curve presets and keys, with undo, palette
// creation, closing and palette files.
//
// The curves hold copies of the palette's arrays and of xPositions, so no
// curve ever reads an array that an edit, undo or close replaced or freed;
// every replot binds them to the present values first (redraw). GUI thread
// only.
//
// The window is built in paletteform.cpp; the slots live beside it by topic:
// the edited palette and the view in paletteformselection.cpp, plots, axes
// and zoom in paletteformplot.cpp, curve editing and undo in
// paletteformcurve.cpp, the menu and keys in paletteformkeys.cpp, new, copied
// and closed palettes in paletteformlifecycle.cpp, palette files in
// paletteformfiles.cpp.

#include "ui/palette/paletteview.h"

#include <QMainWindow>
#include <QPoint>

#include <memory>
#include <vector>

class GelkApplication;
class Palette;
class PaletteBarWidget;
class PaletteFormLinks;
class PalettePlot;
class FloatSpinBox;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDomElement;
class QDragEnterEvent;
class QDropEvent;
class QGroupBox;
class QLabel;
class QMenu;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QwtPlotCurve;
class VoxelArray;

class PaletteForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit PaletteForm(QWidget* parent = nullptr, const char* name = nullptr,
                         Qt::WindowFlags flags = Qt::WindowFlags());
    ~PaletteForm() override;

    // Takes ownership; null puts the default links back.
    void setLinks(PaletteFormLinks* links);
    PaletteFormLinks* links() const { return m_links.get(); }

    virtual int channelForPalette(int p);
    virtual double toStackDepth(double v);
    virtual double fromStackDepth(double v);

    // ---- widgets, named after their object names
    QWidget* centralWidgetPane;
    QStackedWidget* widgetStack1;
    QWidget* RGBA;
    QWidget* HSV;
    PalettePlot* wtPlot1;
    PalettePlot* wtHSVPlot;
    QLabel* lblColor;
    QGroupBox* buttonGroup2;
    QGroupBox* buttonGroup7;
    QGroupBox* grpAltEdit;
    QGroupBox* grpAltColor;
    QButtonGroup* rgbEditButtons;
    QButtonGroup* hsvEditButtons;
    QCheckBox* chkEditRed;
    QCheckBox* chkEditGreen;
    QCheckBox* chkEditBlue;
    QCheckBox* chkEditAlpha;
    QCheckBox* chkHSVEditHue;
    QCheckBox* chkHSVEditSaturation;
    QCheckBox* chkHSVEditValue;
    QCheckBox* chkHSVEditAlpha;
    QLabel* lblIndex;
    QLabel* lblRed;
    QLabel* lblGreen;
    QLabel* lblBlue;
    QLabel* lblAlpha;
    QLabel* lblIndex_2;
    QLabel* lblHue;
    QLabel* lblSaturation;
    QLabel* lblValue;
    QLabel* lblAlpha_2;
    FloatSpinBox* spnIndex;
    FloatSpinBox* spnRed;
    FloatSpinBox* spnGreen;
    FloatSpinBox* spnBlue;
    FloatSpinBox* spnAlpha;
    FloatSpinBox* spnHSVIndex;
    FloatSpinBox* spnHSVHue;
    FloatSpinBox* spnHSVSaturation;
    FloatSpinBox* spnHSVValue;
    FloatSpinBox* spnHSVAlpha;
    QGroupBox* grpSize;
    QLabel* lblMin;
    QSlider* sldrPalette;
    QLabel* lblMax;
    QToolButton* btnZoomIn;
    QToolButton* btnZoomOut;
    QGroupBox* buttonGroup4;
    QGroupBox* buttonGroup5;
    QLabel* textLabel7;
    QLabel* textLabel8;
    QLabel* textLabel9;
    QLabel* textLabel10;
    QLabel* textLabel11;
    QLabel* textLabel12;
    QLabel* textLabel13;
    QLabel* textLabel14;
    QLabel* textLabel15;
    QLabel* textLabel16;
    QComboBox* cboAxis;
    FloatSpinBox* fspnAxesScale;
    FloatSpinBox* fspnAxesPower;
    FloatSpinBox* fspnAxesOffset;
    QComboBox* cboAxesPresets;
    QComboBox* cboCurvesType;
    FloatSpinBox* fspnCurvesScale;
    FloatSpinBox* fspnCurvesPower;
    FloatSpinBox* fspnCurvesOffset;
    QComboBox* cboCurvesPresets;
    QGroupBox* groupBox3;
    QLabel* textLabel2;
    QLabel* textLabel3;
    QSpinBox* spnMinRange;
    QSpinBox* spnMaxRange;
    QToolButton* btnZoomAuto;
    QCheckBox* chkDimwit;
    QCheckBox* chkLazy;
    QToolBar* toolBar;
    QToolButton* btnPalette;
    QComboBox* cboPalettes;
    QToolButton* btnToggleColorSpace;
    QToolButton* btnUndo;
    QToolButton* btnRedo;
    QAction* fileNewAction;
    QAction* fileOpenAction;
    QAction* fileSaveAction;
    QAction* fileSaveAsAction;

    // ---- state
    PaletteBarWidget* rgbBar = nullptr;
    PaletteBarWidget* hsvBar = nullptr;
    qint64 histogramMax = 0;
    unsigned int viewWidth = 256;
    double yAxisScale = 1.0, yAxisPower = 1.0, yAxisOffset = 0.0;
    double xAxisScale = 1.0, xAxisPower = 1.0, xAxisOffset = 0.0;
    std::vector<double> xPositions;
    QwtPlotCurve* redCurve = nullptr;
    QwtPlotCurve* greenCurve = nullptr;
    QwtPlotCurve* blueCurve = nullptr;
    QwtPlotCurve* alphaCurve = nullptr;
    QwtPlotCurve* hueCurve = nullptr;
    QwtPlotCurve* saturationCurve = nullptr;
    QwtPlotCurve* valueCurve = nullptr;
    QwtPlotCurve* hsvAlphaCurve = nullptr;
    QwtPlotCurve* histogramCurve = nullptr;
    QwtPlotCurve* hsvHistogramCurve = nullptr;
    Palette* currentPalette = nullptr;
    GelkApplication* app = nullptr;
    QMenu* paletteMenu = nullptr;
    QPoint lastPoint;
    std::vector<double> histogramX;
    std::vector<double> histogramCounts;
    unsigned int viewStart = 0;

signals:
    void paletteAssigned();
    void paletteListChanged();
    void paletteLoaded(QString path);
    // A save the user chose did not reach the file (the box that says why
    // has been shown).
    void paletteSaveFailed(Palette* p);

public slots:
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;
    virtual void plotMouseMoved(const QMouseEvent& e);
    virtual void plotMousePressed(const QMouseEvent& e);
    virtual void plotMouseReleased(const QMouseEvent& e);
    virtual void indexChanged(double v);
    virtual void loadPalette();
    virtual void loadPalette(QStringList files);
    virtual void newPalette();
    virtual void savePalette();
    virtual void savePalette(Palette* p);
    virtual void savePaletteAs();
    virtual void savePaletteAs(Palette* p);
    virtual void changeSelectedPalette(int index);
    virtual void setEverythingEnabled(bool on);
    virtual void initPlot();
    void keyPressEvent(QKeyEvent* e) override;
    virtual void changeSelectedArray();
    virtual void populatePaletteBox();
    virtual void undo();
    virtual void redo();
    virtual void colorChanged(double v);
    void mousePressEvent(QMouseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    virtual void zoomIn();
    virtual void zoomOut();
    virtual void zoomAuto();
    virtual void offsetPalette(int v);
    virtual void newPalette12bit();
    virtual void loadPalette(QDomElement& e);
    virtual void languageChange();
    virtual void closePalette();
    virtual void chkEditAlphaClicked();
    virtual void changeCurvesPresets(int preset);
    virtual void changeAxesPresets(int preset);
    virtual void recomputeAxes();
    virtual void recomputeCurves();
    virtual void toggleColorSpace(bool on);
    virtual void HSVindexChanged(double v);
    virtual void HSVcolorChanged(double v);
    virtual void curvesChanged();
    virtual void axesChanged();
    virtual void cboAxisChanged(int axis);
    virtual void replot();
    virtual void dupePalette();
    virtual void setAxisScale(int lo, int hi);
    virtual void toggleSmartBitDepth(bool on);
    virtual void popMenu();
    virtual bool editingSomething();
    virtual void preserveSpinners();
    virtual void restoreSpinners();
    virtual void chkEditRedClicked();
    virtual void chkEditGreenClicked();
    virtual void chkEditBlueClicked();
    virtual void chkHSVEditHueClicked();
    virtual void chkHSVEditSaturationClicked();
    virtual void chkHSVEditValueClicked();
    virtual void chkHSVEditAlphaClicked();

public:
    virtual void disableUndoRedo();

    // Whether a palette is edited; one that left the application's list
    // meanwhile is let go first.
    bool hasPalette();
    // Whether the RGB page is the one edited.
    bool rgbMode() const;
    // The number of palettes in the application's list (under its lock).
    int paletteCount() const;
    Palette* paletteAt(int i) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void init();
    void buildWidgets();
    void buildToolBar();
    void makeConnections();
    void setTabOrder();

    VoxelArray* stack() const;
    DepthScale depthScale() const;
    unsigned entries() const;
    // The curves of the palette and of the histogram get copies of the
    // arrays they show.
    void bindCurves();
    void unbindCurves();
    void bindHistogram();
    // The curves bound to the palette's present values, then the plot drawn.
    void redraw(PalettePlot* plot);
    void refillBars();
    void finishZoom();
    // Uploads the edited palette with the shared context current, then
    // restarts the current view.
    void uploadAndRender();
    void uploadOnly();
    // Marks the edited palette changed.
    void touch();
    void makeShareContextCurrent();
    // The power of an item of the preset boxes; false for no such item.
    static bool presetPower(int preset, double& power);
    // A bit depth brought into 1..16.
    static int clampBits(int bits);
    void editBoxClicked(QCheckBox* box, bool Palette::*flag, FloatSpinBox* spin);
    void afterHistoryStep();
    void equalizeCurrent();
    // Which kept curve parameters the ticked channels of the mode select.
    enum CurveCase { NoCurve, AlphaOnly, ColourOnly, ColourAndAlpha };
    CurveCase curveCase() const;
    void plotPoint(PalettePlot* plot, const QMouseEvent& e, int& index, int& value, int& rawX);
    void showSelected(int index);
    // Appends under the list lock; the list owns the palette from then on.
    void appendPalette(Palette* p);
    void selectLastPalette();
    bool assignNewToShownChannel();
    void addPalette(Palette* p);
    bool loadOnePaletteFile(const QString& name);
    QString paletteFolder();

    PaletteView view() const;
    void setView(const PaletteView& v);

    // While above 0, replot() only notes that a replot is due; the
    // outermost operation replots once at its end.
    int m_replotHold = 0;
    bool m_replotDue = false;
    struct ReplotHold;

    std::unique_ptr<PaletteFormLinks> m_links;
    QVBoxLayout* m_rgbColumn = nullptr;
    QVBoxLayout* m_hsvColumn = nullptr;
};
