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

private:
    QString m_text;
    int m_progress;
    int m_total;
};
