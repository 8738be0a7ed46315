#include "ui/view/cutplanesform.h"
#include "ui/main/mainform.h"
#include "app/dialogelement.h"
#include <QShowEvent>
#include <QHideEvent>

CutPlanesForm::CutPlanesForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("CutPlanesForm"));
    setModal(modal);
    languageChange();
}

void CutPlanesForm::languageChange()
{
    setWindowTitle(QStringLiteral("Cut-planes dialog"));
}

void CutPlanesForm::enableExport()
{
}

void CutPlanesForm::checkForStack()
{
}

QDomElement CutPlanesForm::saveSession(QDomDocument& document)
{
    return dialogElement(document, this, QStringLiteral("cutplanesform"));
}

void CutPlanesForm::loadSession(QDomElement&)
{
}

void CutPlanesForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowCut_PlanesAction", true);
    QDialog::showEvent(e);
}

void CutPlanesForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowCut_PlanesAction", false);
    QDialog::hideEvent(e);
}
