#pragma once
// Stand-in for the depth-correction dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class QDomDocument;
class QDomElement;

class ZScaleForm : public QDialog
{
    Q_OBJECT
public:
    ZScaleForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    // The session "dialog" element: name, show, x, y.
    QDomElement saveSession(QDomDocument& document);
    void loadSession(QDomElement& element);

public slots:
    virtual void changeArray();
    virtual void load();
    virtual void languageChange();

signals:
    void updateZCorrectionStatus();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
