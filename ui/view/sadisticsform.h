#pragma once
// Stand-in for the intensity statistics dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class SadisticsForm : public QDialog
{
    Q_OBJECT
public:
    SadisticsForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void changedArray();
    virtual void updateDimensions();
    virtual void computeStatistics();
    virtual void updateStatistics();
    virtual void languageChange();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
