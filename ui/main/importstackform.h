#pragma once
// Stand-in for the raw-stack import dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class ImportStackForm : public QDialog
{
    Q_OBJECT
public:
    ImportStackForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void setFileName(QString fileName);
    virtual void languageChange();
};
