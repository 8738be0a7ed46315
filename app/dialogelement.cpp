/*
 * Fills a new element from the widget's present state; it belongs to the document but has no
 * parent until the caller inserts it.
 */
#include "app/dialogelement.h"

#include <QDomDocument>
#include <QWidget>

QDomElement dialogElement(QDomDocument& document, const QWidget* dialog, const QString& name)
{
    QDomElement e = document.createElement(QStringLiteral("dialog"));
    e.setAttribute(QStringLiteral("name"), name);
    e.setAttribute(QStringLiteral("show"), dialog->isVisible() ? 1 : 0);
    e.setAttribute(QStringLiteral("x"), dialog->x());
    e.setAttribute(QStringLiteral("y"), dialog->y());
    return e;
}
