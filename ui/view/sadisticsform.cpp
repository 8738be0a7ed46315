#include "ui/view/sadisticsform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

SadisticsForm::SadisticsForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("SadisticsForm"));
    setModal(modal);
    languageChange();
}

void SadisticsForm::languageChange()
{
    setWindowTitle(QStringLiteral("Intensity statistics dialog"));
}

void SadisticsForm::changedArray()
{
}

void SadisticsForm::updateDimensions()
{
}

void SadisticsForm::computeStatistics()
{
}

void SadisticsForm::updateStatistics()
{
}

void SadisticsForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowStatisticsAction", true);
    QDialog::showEvent(e);
}

void SadisticsForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowStatisticsAction", false);
    QDialog::hideEvent(e);
}
