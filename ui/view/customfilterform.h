#pragma once
// The custom filter kernel dialog ("Custom Filter"): a table of kernel
// cells sized by a width and a height box, a "Load..." button that asks for
// a kernel file, and "Ok" and "Cancel". It only holds the table: nothing
// reads the cells or the chosen file. GUI thread.

#include <QDialog>

class QLabel;
class QPushButton;
class QSpinBox;
class QTableWidget;

class CustomFilterForm : public QDialog
{
    Q_OBJECT
public:
    CustomFilterForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                     Qt::WindowFlags fl = Qt::WindowFlags());

    QTableWidget* tblKernel = nullptr;
    QLabel* textLabel1 = nullptr;
    QLabel* textLabel2 = nullptr;
    QSpinBox* spnWidth = nullptr;
    QSpinBox* spnHeight = nullptr;
    QPushButton* btnLoad = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnCancel = nullptr;

public slots:
    void hideEvent(QHideEvent* e) override;
    void showEvent(QShowEvent* e) override;
    virtual void languageChange();
    virtual void resizeTable();
    virtual void load();

private:
    void init();
};
