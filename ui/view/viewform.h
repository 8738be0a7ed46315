#pragma once
// Stand-in for the view settings dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class QDomDocument;
class QDomElement;
class QDoubleSpinBox;

class ViewForm : public QDialog
{
    Q_OBJECT
public:
    ViewForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    // The session "dialog" element: name, show, x, y.
    QDomElement saveSession(QDomDocument& document);
    void loadSession(QDomElement& element);
    QDoubleSpinBox* xScale = nullptr;
    QDoubleSpinBox* yScale = nullptr;
    QDoubleSpinBox* zScale = nullptr;

public slots:
    virtual void WindowDimensionsChanged(int width, int height);
    virtual void scaleChanged(double x, double y, double z);
    virtual void translationChanged(double x, double y, double z);
    virtual void rotationChanged(double x, double y, double z);
    virtual void currentArrayChanged();
    virtual void changePreserveAspectRatio(bool on);
    virtual void languageChange();

signals:
    void changeWindowDimensions(int width, int height);
    void toggleWindowAspectRatio(bool on);
    void changeVoxelScale(double x, double y, double z);
    void changeVoxelTranslation(double x, double y, double z);
    void changeVoxelRotation(double x, double y, double z);
    void showBoundingBox(bool on);
    void showScaleBar(bool on);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
