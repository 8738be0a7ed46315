#include "ui/view/shadereditorform.h"

ShaderEditorForm::ShaderEditorForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ShaderEditorForm"));
    setModal(modal);
    languageChange();
}

void ShaderEditorForm::languageChange()
{
    setWindowTitle(QStringLiteral("Fragment-program editor"));
}
