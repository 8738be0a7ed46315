#pragma once
// Event 1007: an image operation of the filter thread has ended; failure
// says, for the user, what could not be done (empty when all went well).
// array is the stack it worked on (null when there was none): its files
// hold the statistics of their new samples, which the GUI thread merges
// into the stack's channels when it handles the event.

#include <QEvent>
#include <QString>

class VoxelArray;

class FilterDoneEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1007);
    explicit FilterDoneEvent(const QString& failure = QString(), VoxelArray* array = nullptr)
        : QEvent(Type), m_failure(failure), m_array(array)
    {
    }
    const QString& failure() const { return m_failure; }
    VoxelArray* array() const { return m_array; }

private:
    QString m_failure;
    VoxelArray* m_array;
};
