#include "ui/view/zscaleform.h"
#include "ui/main/mainform.h"
#include "app/dialogelement.h"
#include <QShowEvent>
#include <QHideEvent>

ZScaleForm::ZScaleForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ZScaleForm"));
    setModal(modal);
    languageChange();
}

void ZScaleForm::languageChange()
{
    setWindowTitle(QStringLiteral("Depth-correction dialog"));
}

void ZScaleForm::changeArray()
{
}

void ZScaleForm::load()
{
}

QDomElement ZScaleForm::saveSession(QDomDocument& document)
{
    return dialogElement(document, this, QStringLiteral("zscaleform"));
}

void ZScaleForm::loadSession(QDomElement&)
{
}

void ZScaleForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowZScaleAction", true);
    QDialog::showEvent(e);
}

void ZScaleForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowZScaleAction", false);
    QDialog::hideEvent(e);
}
