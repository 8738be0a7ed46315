#include "ui/main/stackdimensionsform.h"

StackDimensionsForm::StackDimensionsForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("StackDimensionsForm"));
    setModal(modal);
    languageChange();
}

void StackDimensionsForm::languageChange()
{
    setWindowTitle(QStringLiteral("Voxel-size dialog"));
}

void StackDimensionsForm::setDimensions(float x, float y, float z)
{
    m_x = x;
    m_y = y;
    m_z = z;
}

float StackDimensionsForm::getX() const
{
    return m_x;
}

float StackDimensionsForm::getY() const
{
    return m_y;
}

float StackDimensionsForm::getZ() const
{
    return m_z;
}
