#include "ui/view/rendererform.h"
#include "ui/main/mainform.h"
#include "app/dialogelement.h"
#include <QShowEvent>
#include <QHideEvent>

RendererForm::RendererForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("RendererForm"));
    setModal(modal);
    languageChange();
}

void RendererForm::languageChange()
{
    setWindowTitle(QStringLiteral("Render options dialog"));
}

void RendererForm::changeMode(GLint)
{
}

QDomElement RendererForm::saveSession(QDomDocument& document)
{
    return dialogElement(document, this, QStringLiteral("rendererform"));
}

void RendererForm::loadSession(QDomElement&)
{
}

void RendererForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowRendering_OptionsAction", true);
    QDialog::showEvent(e);
}

void RendererForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowRendering_OptionsAction", false);
    QDialog::hideEvent(e);
}
