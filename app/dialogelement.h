#pragma once
// The session "dialog" element every dialog writes: its name, whether it is
// shown, and its position.

#include <QDomElement>
#include <QString>

class QDomDocument;
class QWidget;

QDomElement dialogElement(QDomDocument& document, const QWidget* dialog, const QString& name);
