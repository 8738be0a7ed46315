#include "ui/movie/moviemaker2form.h"
#include "ui/main/mainform.h"
#include "app/dialogelement.h"
#include <QShowEvent>
#include <QHideEvent>

MovieMaker2Form::MovieMaker2Form(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MovieMaker2Form"));
    setModal(modal);
    languageChange();
}

void MovieMaker2Form::languageChange()
{
    setWindowTitle(QStringLiteral("Advanced movie maker"));
}

void MovieMaker2Form::arrayChanged()
{
}

void MovieMaker2Form::paletteListChanged()
{
}

void MovieMaker2Form::keyFrameRecorded(int)
{
}

void MovieMaker2Form::paletteAssigned()
{
}

void MovieMaker2Form::sequenceTiffs(std::vector<QStringList>)
{
}

void MovieMaker2Form::cancel()
{
}

QDomElement MovieMaker2Form::saveSession(QDomDocument& document)
{
    return dialogElement(document, this, QStringLiteral("moviemaker2form"));
}

void MovieMaker2Form::loadSession(QDomElement&)
{
}

void MovieMaker2Form::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowAdvancedMovieMakerAction", true);
    QDialog::showEvent(e);
}

void MovieMaker2Form::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowAdvancedMovieMakerAction", false);
    QDialog::hideEvent(e);
}
