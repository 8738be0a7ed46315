#include "ui/main/importstackform.h"

ImportStackForm::ImportStackForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ImportStackForm"));
    setModal(modal);
    languageChange();
}

void ImportStackForm::languageChange()
{
    setWindowTitle(QStringLiteral("Raw-stack import dialog"));
}

void ImportStackForm::setFileName(QString)
{
}
