#pragma once
// Stand-in for the cut-planes dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class QDomDocument;
class QDomElement;

class CutPlanesForm : public QDialog
{
    Q_OBJECT
public:
    CutPlanesForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    void enableExport();
    // The session "dialog" element: name, show, x, y.
    QDomElement saveSession(QDomDocument& document);
    void loadSession(QDomElement& element);

public slots:
    virtual void checkForStack();
    virtual void languageChange();

signals:
    void renderAreaChanged();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
