#pragma once
// Event 1008: the statistics thread's results are complete, or, with a
// failure text, the run could not get its memory and left no results.

#include <QEvent>
#include <QString>

class StatisticsDoneEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1008);
    explicit StatisticsDoneEvent(const QString& failure = QString()) : QEvent(Type), m_failure(failure) {}
    // Empty when the run went well.
    QString failure() const { return m_failure; }

private:
    QString m_failure;
};
