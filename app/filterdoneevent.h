#pragma once
// Event 1007: an image operation of the filter thread has ended; failure
// says, for the user, what could not be done (empty when all went well).

#include <QEvent>
#include <QString>

class FilterDoneEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1007);
    explicit FilterDoneEvent(const QString& failure = QString()) : QEvent(Type), m_failure(failure) {}
    const QString& failure() const { return m_failure; }

private:
    QString m_failure;
};
