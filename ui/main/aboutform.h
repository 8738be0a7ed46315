#pragma once
// The about box: the program's name and version.

#include <QDialog>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;

class AboutForm : public QDialog
{
    Q_OBJECT
public:
    AboutForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
              Qt::WindowFlags fl = Qt::WindowFlags());

    QGridLayout* AboutFormLayout = nullptr;
    QLabel* lblAbout = nullptr;
    QHBoxLayout* layout14 = nullptr;
    QPushButton* buttonOk = nullptr;

    // The rich text the box shows.
    static QString aboutText();

public slots:
    virtual void languageChange();

private:
    void init();
};
