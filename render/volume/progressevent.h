#pragma once
// How far a stack load has come, posted to the application object from the
// loading and filter threads and read in the GUI thread after delivery.

#include <QEvent>
#include <QString>

class ProgressEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1002);

    // total -1: progress is the percentage of the current load step.
    ProgressEvent(const QString& text, int progress, bool done)
        : QEvent(Type), m_done(done), m_text(text), m_progress(progress), m_total(-1) {}
    ProgressEvent(const QString& text, int progress, int total, bool done)
        : QEvent(Type), m_done(done), m_text(text), m_progress(progress), m_total(total) {}

    // The title of the box that shows a done event's text; empty: the load
    // failed ("File load error").
    void setCaption(const QString& caption) { m_caption = caption; }
    QString caption() const { return m_caption; }

    bool done() const { return m_done; }
    QString text() const { return m_text; }
    int progress() const { return m_progress; }
    int total() const { return m_total; }

private:
    bool m_done;
    QString m_text;
    int m_progress;
    int m_total;
    QString m_caption;
};
