#pragma once
// Event 1007, no payload: an image operation of the filter thread has ended.

#include <QEvent>

class FilterDoneEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1007);
    FilterDoneEvent() : QEvent(Type) {}
};
