#pragma once
// Stand-in for the stack merger: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class MergeForm : public QDialog
{
    Q_OBJECT
public:
    MergeForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    void addStack(int index);
    void removeStack(int index);
    virtual void languageChange();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
