#pragma once
// Progress of a long operation on a stack, posted from whichever thread runs
// it to the application object, which shows it in the GUI thread.
#include <QEvent>
#include <QString>

class StackProgressEvent : public QEvent
{
public:
    static constexpr int EventType = 1100;

    // total -1: the number of steps is not given.
    StackProgressEvent(const QString& text, int progress, int total);
    ~StackProgressEvent() override;

    QString text() const { return m_text; }
    int progress() const { return m_progress; }
    int total() const { return m_total; }

    // Posts a new event to the application object; Qt owns and deletes it.
    // Without an application object there is nobody to tell, and nothing is sent.
    static void post(const QString& text, int progress, int total);

    // While one lives in a thread, that thread posts no progress: work done
    // again on the way to another operation (samples read again and brought
    // to what is shown before an export, statistics or the next operation)
    // belongs to that operation and opens no box of its own.
    class Quiet
    {
    public:
        Quiet();
        ~Quiet();
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        bool m_wasQuiet;
    };

private:
    QString m_text;
    int m_progress;
    int m_total;
};
