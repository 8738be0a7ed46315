#include "ui/view/customfilterform.h"

CustomFilterForm::CustomFilterForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("CustomFilterForm"));
    setModal(modal);
    languageChange();
}

void CustomFilterForm::languageChange()
{
    setWindowTitle(QStringLiteral("Custom filter kernel dialog"));
}
