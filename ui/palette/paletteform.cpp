#include "ui/palette/paletteform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

PaletteForm::PaletteForm(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : QMainWindow(parent, fl)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("PaletteForm"));
    languageChange();
}

void PaletteForm::languageChange()
{
    setWindowTitle(QStringLiteral("Palette editor"));
}

void PaletteForm::loadPalette(QDomElement&)
{
}

void PaletteForm::changeSelectedArray()
{
}

void PaletteForm::changeSelectedPalette(int)
{
}

void PaletteForm::populatePaletteBox()
{
}

void PaletteForm::initPlot()
{
}

void PaletteForm::closePalette()
{
}

void PaletteForm::newPalette()
{
}

void PaletteForm::loadPalette()
{
}

void PaletteForm::loadPalette(QStringList)
{
}

void PaletteForm::savePalette()
{
}

void PaletteForm::savePalette(Palette*)
{
}

void PaletteForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowPalette_EditorAction", true);
    QMainWindow::showEvent(e);
}

void PaletteForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowPalette_EditorAction", false);
    QMainWindow::hideEvent(e);
}
