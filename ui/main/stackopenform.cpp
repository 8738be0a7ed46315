#include "ui/main/stackopenform.h"

StackOpenForm::StackOpenForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("StackOpenForm"));
    setModal(modal);
    languageChange();
}

void StackOpenForm::languageChange()
{
    setWindowTitle(QStringLiteral("Stack-open dialog"));
}

void StackOpenForm::setup(QString)
{
}

void StackOpenForm::buildFileList_knownList(std::vector<QStringList>, int, int)
{
}

void StackOpenForm::setupTiff(QString, int, int, int, int)
{
}
