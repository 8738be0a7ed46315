#pragma once
// Asks which channel of a multi-channel stack Kalvern should use.
#include <QDialog>

class ImageFile;
class QGridLayout;
class QLabel;
class QPushButton;
class QSpinBox;

class ChannelForm : public QDialog
{
    Q_OBJECT
public:
    explicit ChannelForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
                         Qt::WindowFlags fl = Qt::WindowFlags());

    QLabel* lblQuestion;
    QLabel* textLabel2;
    QSpinBox* spnChannel;
    QPushButton* buttonOk;
    QPushButton* buttonCancel;

public slots:
    // Runs the question modally; the one-based channel the spin box ends on
    // (whichever button closed the dialog), or -1 for a null file.
    virtual int askQuestion(ImageFile* file);
    virtual void languageChange();

protected:
    QGridLayout* ChannelFormLayout;

private:
    void init();
};
