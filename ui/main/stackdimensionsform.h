#pragma once
// Stand-in for the voxel-size dialog: it has the constructor, object name, slots
// and signals the rest of the program connects to, and does nothing yet.

#include <QDialog>
#include <QString>
#include <QStringList>

class StackDimensionsForm : public QDialog
{
    Q_OBJECT
public:
    StackDimensionsForm(QWidget* parent = nullptr, const char* name = nullptr, bool modal = false,
          Qt::WindowFlags fl = Qt::WindowFlags());
    void setDimensions(float x, float y, float z);
    float getX() const;
    float getY() const;
    float getZ() const;
    virtual void languageChange();
    // The stand-in accepts at once with the values it was given.
    int exec() override { return QDialog::Accepted; }

private:
    float m_x = 1.0f, m_y = 1.0f, m_z = 1.0f;
};
