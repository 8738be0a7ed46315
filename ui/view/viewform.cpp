#include "ui/view/viewform.h"
#include "ui/main/mainform.h"
#include "app/dialogelement.h"
#include <QDoubleSpinBox>
#include <QShowEvent>
#include <QHideEvent>

ViewForm::ViewForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ViewForm"));
    setModal(modal);
    xScale = new QDoubleSpinBox(this);
    xScale->setObjectName(QStringLiteral("xScale"));
    yScale = new QDoubleSpinBox(this);
    yScale->setObjectName(QStringLiteral("yScale"));
    zScale = new QDoubleSpinBox(this);
    zScale->setObjectName(QStringLiteral("zScale"));
    languageChange();
}

void ViewForm::languageChange()
{
    setWindowTitle(QStringLiteral("View settings dialog"));
}

void ViewForm::WindowDimensionsChanged(int, int)
{
}

void ViewForm::scaleChanged(double, double, double)
{
}

void ViewForm::translationChanged(double, double, double)
{
}

void ViewForm::rotationChanged(double, double, double)
{
}

void ViewForm::currentArrayChanged()
{
}

void ViewForm::changePreserveAspectRatio(bool)
{
}

QDomElement ViewForm::saveSession(QDomDocument& document)
{
    return dialogElement(document, this, QStringLiteral("viewform"));
}

void ViewForm::loadSession(QDomElement&)
{
}

void ViewForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowViewAction", true);
    QDialog::showEvent(e);
}

void ViewForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowViewAction", false);
    QDialog::hideEvent(e);
}
