#include "ui/main/mergeform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

MergeForm::MergeForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MergeForm"));
    setModal(modal);
    languageChange();
}

void MergeForm::languageChange()
{
    setWindowTitle(QStringLiteral("Stack merger"));
}

void MergeForm::addStack(int)
{
}

void MergeForm::removeStack(int)
{
}

void MergeForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowMergerAction", true);
    QDialog::showEvent(e);
}

void MergeForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowMergerAction", false);
    QDialog::hideEvent(e);
}
