#pragma once
// Stand-in for the stack manager: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class ManagerForm : public QDialog
{
    Q_OBJECT
public:
    ManagerForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    int rowCount() const;

public slots:
    virtual void addItem(int index);
    virtual void removeItem(int index);
    virtual void timePointChanged();
    virtual void paletteListChanged();
    virtual void paletteAssigned();
    virtual void currentArrayChanged();
    virtual void languageChange();

signals:
    void currentStackClosed();
    void scaleChanged(double x, double y, double z);
    void paletteAssignment();
    void paletteStateChanged();
    void timepointChanged();
    void prepMovie();
    void returnMovie();
    void preserveScaleRatioChanged(bool on);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    int m_rows = 0;
};
