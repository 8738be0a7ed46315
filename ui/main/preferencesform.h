#pragma once
// Stand-in for the preferences dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class PreferencesForm : public QDialog
{
    Q_OBJECT
public:
    PreferencesForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    virtual void languageChange();
};
