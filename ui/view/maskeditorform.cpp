#include "ui/view/maskeditorform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

MaskEditorForm::MaskEditorForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MaskEditorForm"));
    setModal(modal);
    languageChange();
}

void MaskEditorForm::languageChange()
{
    setWindowTitle(QStringLiteral("Mask editor"));
}

void MaskEditorForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowMaskEditorAction", true);
    QDialog::showEvent(e);
}

void MaskEditorForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowMaskEditorAction", false);
    QDialog::hideEvent(e);
}
