#pragma once
// Stand-in for the snapshot dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class SnapShotForm : public QDialog
{
    Q_OBJECT
public:
    SnapShotForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());

public slots:
    virtual void WindowDimensionsChanged(int width, int height);
    virtual void languageChange();

signals:
    void rotate(double x, double y, double z);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
};
