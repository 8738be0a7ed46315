#include "ui/view/shadertricksform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

ShaderTricksForm::ShaderTricksForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ShaderTricksForm"));
    setModal(modal);
    languageChange();
}

void ShaderTricksForm::languageChange()
{
    setWindowTitle(QStringLiteral("Two-channel threshold dialog"));
}

void ShaderTricksForm::changeArray()
{
}

void ShaderTricksForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowShaderTricksAction", true);
    QDialog::showEvent(e);
}

void ShaderTricksForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowShaderTricksAction", false);
    QDialog::hideEvent(e);
}
