#pragma once
// The preferences dialog: the defaults Gelk2 keeps between runs (favourite
// palettes folder, watermark, palette generation, blending, encodings,
// flash rate, pbuffers, brick-edge limits). Showing fills every control
// from the application and the settings store; OK copies the choices into
// the application and the group "/Paths" of the store; Cancel writes
// nothing.

#include <QDialog>

class FileChooser;
class GelkApplication;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QSpinBox;
class QTabWidget;
class QWidget;

class PreferencesForm : public QDialog
{
    Q_OBJECT
public:
    PreferencesForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                    Qt::WindowFlags fl = Qt::WindowFlags());

    QTabWidget* tabWidget2 = nullptr;
    QWidget* favoritesPage = nullptr;
    QWidget* renderingPage = nullptr;
    QLabel* textLabel6 = nullptr;
    QLabel* favLabel = nullptr;
    FileChooser* favChooser = nullptr;
    QLabel* watermarkLabel = nullptr;
    QLineEdit* watermarkText = nullptr;
    QLabel* paletteGenLabel = nullptr;
    QComboBox* cboPaletteGen = nullptr;
    QLabel* blendingLabel = nullptr;
    QComboBox* cboBlending = nullptr;
    QLabel* encodeLabel = nullptr;
    QComboBox* cboEncode = nullptr;
    QLabel* encode4DLabel = nullptr;
    QComboBox* cbo4DEncode = nullptr;
    QLabel* flashRateLabel = nullptr;
    QSpinBox* spnFlashRate = nullptr;
    QLabel* pbuffersLabel = nullptr;
    QComboBox* cboUsePBuffers = nullptr;
    QLabel* txtMax1D = nullptr;
    QLabel* txtMax2D = nullptr;
    QLabel* txtMax3D = nullptr;
    QLabel* max2DLabel = nullptr;
    QComboBox* cboMax2D = nullptr;
    QLabel* max3DLabel = nullptr;
    QComboBox* cboMax3D = nullptr;
    QPushButton* buttonOk = nullptr;
    QPushButton* buttonCancel = nullptr;

public slots:
    void showEvent(QShowEvent* e) override;
    virtual void OkClicked();

protected slots:
    virtual void languageChange();

private:
    void init();
    GelkApplication* app = nullptr;
};
