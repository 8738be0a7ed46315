#pragma once
// Pellory's window: pick an element type, press the button, read the largest
// count of that type one allocation can hold.
#include <QMainWindow>
#include <QtGlobal>

// The unsigned 64-bit count type the window works in.
typedef quint64 Q_UINT64;

class QComboBox;
class QGridLayout;
class QLabel;
class QPushButton;

namespace pellory {

class mainForm : public QMainWindow
{
    Q_OBJECT
public:
    explicit mainForm(QWidget* parent = nullptr, const char* name = nullptr,
                      Qt::WindowFlags fl = Qt::Window);
    ~mainForm() override;

    QLabel* textLabel1;
    QComboBox* cboType;
    QLabel* lblResult;
    QPushButton* pushButton1;

    // Element size in bytes and plural name of combo item `index`.
    static quint64 elementSize(int index);
    static QString pluralName(int index);

    // One trial allocation of `count` elements of the selected type.
    virtual bool tryAlloc(Q_UINT64 count);

public slots:
    virtual void showResult(const Q_UINT64 count);
    virtual void languageChange();
    virtual void doit();

protected:
    QGridLayout* mainFormLayout;

private:
    void init();
};

} // namespace pellory
