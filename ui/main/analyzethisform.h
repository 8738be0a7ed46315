#pragma once
// The video-card report: which of the program's features the graphics
// driver allows, composed once from the application's capability flags.

#include <QDialog>

class QHBoxLayout;
class QPushButton;
class QTextBrowser;
class QVBoxLayout;

class AnalyzeThisForm : public QDialog
{
    Q_OBJECT
public:
    AnalyzeThisForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                    Qt::WindowFlags fl = Qt::WindowFlags());

    QVBoxLayout* AnalyzeThisFormLayout = nullptr;
    QTextBrowser* txtInfo = nullptr;
    QHBoxLayout* layout6 = nullptr;
    QPushButton* btnOk = nullptr;

public slots:
    virtual void languageChange();

private:
    void build();
    void init();
};
