#pragma once
// Stand-in for the correction-matrix dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class CorrectionMatrixForm : public QDialog
{
    Q_OBJECT
public:
    CorrectionMatrixForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    virtual void languageChange();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
