#pragma once
// Stand-in for the render options dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <GL/gl.h>

class QDomDocument;
class QDomElement;

class RendererForm : public QDialog
{
    Q_OBJECT
public:
    RendererForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    // The session "dialog" element: name, show, x, y.
    QDomElement saveSession(QDomDocument& document);
    void loadSession(QDomElement& element);

public slots:
    virtual void changeMode(GLint mode);
    virtual void languageChange();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
