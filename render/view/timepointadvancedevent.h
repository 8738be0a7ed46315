#pragma once
// Posted by the render pass to the stack manager after each playback step.

#include <QEvent>

class TimePointAdvancedEvent : public QEvent
{
public:
    ~TimePointAdvancedEvent() override;

    static constexpr QEvent::Type Type = QEvent::Type(1009);

    TimePointAdvancedEvent() : QEvent(Type) {}
};
