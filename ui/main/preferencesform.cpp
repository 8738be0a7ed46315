#include "ui/main/preferencesform.h"

PreferencesForm::PreferencesForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("PreferencesForm"));
    setModal(modal);
    languageChange();
}

void PreferencesForm::languageChange()
{
    setWindowTitle(QStringLiteral("Preferences dialog"));
}
