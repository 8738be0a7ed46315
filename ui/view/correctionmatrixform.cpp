#include "ui/view/correctionmatrixform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

CorrectionMatrixForm::CorrectionMatrixForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("CorrectionMatrixForm"));
    setModal(modal);
    languageChange();
}

void CorrectionMatrixForm::languageChange()
{
    setWindowTitle(QStringLiteral("Correction-matrix dialog"));
}

void CorrectionMatrixForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowCorrectionMatrixAction", true);
    QDialog::showEvent(e);
}

void CorrectionMatrixForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowCorrectionMatrixAction", false);
    QDialog::hideEvent(e);
}
