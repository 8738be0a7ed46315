#pragma once
// Stand-in for the palette editor: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QMainWindow>
#include <QString>
#include <QStringList>

class Palette;
class QDomElement;

class PaletteForm : public QMainWindow
{
    Q_OBJECT
public:
    PaletteForm(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags fl = Qt::WindowFlags());
    void loadPalette(QDomElement& element);

public slots:
    virtual void changeSelectedArray();
    virtual void changeSelectedPalette(int index);
    virtual void populatePaletteBox();
    virtual void initPlot();
    virtual void closePalette();
    virtual void newPalette();
    virtual void loadPalette();
    virtual void loadPalette(QStringList fileNames);
    virtual void savePalette();
    virtual void savePalette(Palette* palette);
    virtual void languageChange();

signals:
    void paletteAssigned();
    void paletteListChanged();
    void paletteLoaded(QString fileName);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
