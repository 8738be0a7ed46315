#include "ui/movie/moviemakerform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

MovieMakerForm::MovieMakerForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MovieMakerForm"));
    setModal(modal);
    languageChange();
}

void MovieMakerForm::languageChange()
{
    setWindowTitle(QStringLiteral("Movie maker"));
}

void MovieMakerForm::arrayChanged()
{
}

void MovieMakerForm::keyFrameRecorded(int)
{
}

void MovieMakerForm::sequenceTiffs(std::vector<QStringList>)
{
}

void MovieMakerForm::cancel()
{
}

void MovieMakerForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowMovie_MakerAction", true);
    QDialog::showEvent(e);
}

void MovieMakerForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowMovie_MakerAction", false);
    QDialog::hideEvent(e);
}
