#include "ui/view/lightingform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

LightingForm::LightingForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("LightingForm"));
    setModal(modal);
    languageChange();
}

void LightingForm::languageChange()
{
    setWindowTitle(QStringLiteral("Light and material dialog"));
}

void LightingForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowLightingAction", true);
    QDialog::showEvent(e);
}

void LightingForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowLightingAction", false);
    QDialog::hideEvent(e);
}
