#include "ui/movie/snapshotform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

SnapShotForm::SnapShotForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("SnapShotForm"));
    setModal(modal);
    languageChange();
}

void SnapShotForm::languageChange()
{
    setWindowTitle(QStringLiteral("Snapshot dialog"));
}

void SnapShotForm::WindowDimensionsChanged(int, int)
{
}

void SnapShotForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowSnapshotAction", true);
    QDialog::showEvent(e);
}

void SnapShotForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowSnapshotAction", false);
    QDialog::hideEvent(e);
}
