#pragma once
// The view's rotation, posted by the render pass at every frame to the view
// dialog.

#include <QEvent>

class RotationEvent : public QEvent
{
public:
    ~RotationEvent() override;

    static constexpr QEvent::Type Type = QEvent::Type(1001);

    RotationEvent(double x, double y, double z) : QEvent(Type), m_x(x), m_y(y), m_z(z) {}

    double x() const { return m_x; }
    double y() const { return m_y; }
    double z() const { return m_z; }

private:
    double m_x, m_y, m_z;
};
