#include "ui/main/managerform.h"
#include "ui/main/mainform.h"
#include <QShowEvent>
#include <QHideEvent>

ManagerForm::ManagerForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ManagerForm"));
    setModal(modal);
    languageChange();
}

void ManagerForm::languageChange()
{
    setWindowTitle(QStringLiteral("Stack manager"));
}

int ManagerForm::rowCount() const
{
    return m_rows;
}

void ManagerForm::addItem(int)
{
    ++m_rows;
}

void ManagerForm::removeItem(int)
{
    if (m_rows > 0)
        --m_rows;
}

void ManagerForm::timePointChanged()
{
}

void ManagerForm::paletteListChanged()
{
}

void ManagerForm::paletteAssigned()
{
}

void ManagerForm::currentArrayChanged()
{
}

void ManagerForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowStack_ManagerAction", true);
    QDialog::showEvent(e);
}

void ManagerForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowStack_ManagerAction", false);
    QDialog::hideEvent(e);
}
