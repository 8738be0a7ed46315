#include "ui/main/sequencetiffform.h"

SequenceTiffForm::SequenceTiffForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("SequenceTiffForm"));
    setModal(modal);
    languageChange();
}

void SequenceTiffForm::languageChange()
{
    setWindowTitle(QStringLiteral("TIFF-series fields dialog"));
}

void SequenceTiffForm::setFilename(QString, int)
{
}
