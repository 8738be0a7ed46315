#pragma once
// The lighting dialog ("Lighting Model"): the light of the current view's
// render thread and the material of the first segmentation surface, one
// spin box per value. Every change writes the whole light (or material) and
// asks the view to draw; a running pass takes the values at its next frame.
// The render thread applies them under the view's light lock, which the
// dialog holds only while it copies the values in. GUI thread.

#include <QDialog>

class FloatSpinBox;
class QButtonGroup;
class QGroupBox;
class QLabel;

class LightingForm : public QDialog
{
    Q_OBJECT
public:
    LightingForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                 Qt::WindowFlags fl = Qt::WindowFlags());

    QGroupBox* buttonGroup1 = nullptr;
    QGroupBox* buttonGroup2 = nullptr;
    FloatSpinBox *spnLightAmbientRed, *spnLightAmbientGreen, *spnLightAmbientBlue, *spnLightAmbientAlpha;
    FloatSpinBox *spnLightDiffuseRed, *spnLightDiffuseGreen, *spnLightDiffuseBlue, *spnLightDiffuseAlpha;
    FloatSpinBox *spnLightSpecularRed, *spnLightSpecularGreen, *spnLightSpecularBlue, *spnLightSpecularAlpha;
    FloatSpinBox *spnLightPosX, *spnLightPosY, *spnLightPosZ;
    FloatSpinBox* spnLightAttenuation;
    FloatSpinBox *spnMatAmbientRed, *spnMatAmbientGreen, *spnMatAmbientBlue, *spnMatAmbientAlpha;
    FloatSpinBox *spnMatEmissionRed, *spnMatEmissionGreen, *spnMatEmissionBlue, *spnMatEmissionAlpha;
    FloatSpinBox *spnMatSpecularRed, *spnMatSpecularGreen, *spnMatSpecularBlue, *spnMatSpecularAlpha;
    FloatSpinBox* spnMatShininess;

public slots:
    virtual void languageChange();
    virtual void materialUpdated();
    virtual void lightUpdated();
    virtual void stackChanged();
    virtual void segmentationChanged();
    virtual void changeBulb();
    virtual void changeMaterial();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // The sixteen light boxes and the thirteen material boxes, in the order
    // the values are loaded and stored.
    FloatSpinBox* lightBoxes[16];
    FloatSpinBox* materialBoxes[13];
    QLabel* lightLabels[9];
    QLabel* materialLabels[8];
};
