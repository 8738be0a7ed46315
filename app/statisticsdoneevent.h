#pragma once
// Event 1008, no payload: the statistics thread's results are complete.

#include <QEvent>

class StatisticsDoneEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1008);
    StatisticsDoneEvent() : QEvent(Type) {}
};
