#pragma once
// The renderer dialog: blending (alpha or maximum intensity), the view mode
// (normal, anaglyph, full-screen stereo, stereo in a window, four views)
// and, for anaglyph stereo, filter colours, eye separation and focal point.
// Every control writes into the current view and starts its rendering; the
// dialog keeps no settings of its own besides its session element.

#include <QDialog>
#include <QString>
#include <GL/gl.h>

class FloatSpinBox;
class GelkWidget;
class GelkApplication;
class QComboBox;
class QDomDocument;
class QDomElement;
class QLabel;

class RendererForm : public QDialog
{
    Q_OBJECT
public:
    RendererForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                 Qt::WindowFlags fl = Qt::WindowFlags());

    QLabel* textLabel1 = nullptr;
    QComboBox* cboMode = nullptr;
    QLabel* textLabel1_2 = nullptr;
    QComboBox* cboRenderMode = nullptr;
    QLabel* txtFilters = nullptr;
    QComboBox* cboFilterColors = nullptr;
    QLabel* txtEyeSeparation = nullptr;
    FloatSpinBox* spnEyeSeparation = nullptr;
    QLabel* txtFocalPoint = nullptr;
    QComboBox* cboFocalPoint = nullptr;

    // The focal length of a focal-point entry; 0 for an index outside the list.
    static double focalLengthOf(int index);

public slots:
    virtual void changeMode(GLint equation);
    virtual void loadSession(QDomElement& element);
    virtual QDomElement saveSession(QDomDocument& document);
    virtual void languageChange();
    virtual void modeChanged(int index);
    virtual void renderModeChanged(int mode);
    virtual void filterColorsChanged(int index);
    virtual void eyeSeparationChanged(double value);
    virtual void focalPointChanged(int index);

protected slots:
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void init();
    GelkWidget* view() const;
    void showStereoRows(bool on);
    // True when the application made a view with stereo buffers.
    bool haveStereoView() const;

    GelkApplication* m_app = nullptr;
};
