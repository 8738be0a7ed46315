/*
 * Routes Qt's process-wide message handler into a list: that handler is a plain function, so it
 * reaches the living object through a static pointer, and one static mutex guards the list between
 * threads.
 */
#pragma once
// Collects the Qt messages written while it lives, from any thread: all of
// them, or only the warnings. One at a time.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <mutex>

namespace testsupport {

class MessageCapture
{
public:
    enum Kind { AllMessages, WarningsOnly };

    explicit MessageCapture(Kind kind = AllMessages) : m_kind(kind)
    {
        // Set before the handler is installed, so that its first message finds the capture.
        current() = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QStringList lines() const
    {
        std::lock_guard<std::mutex> hold(mutex());
        return m_lines;
    }
    bool contains(const QString& text) const
    {
        // lines() locks and returns a copy, so the search runs unlocked; taking the non-recursive
        // mutex here too would deadlock.
        for (const QString& line : lines())
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static MessageCapture*& current()
    {
        static MessageCapture* capture = nullptr;
        return capture;
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        std::lock_guard<std::mutex> hold(mutex());
        MessageCapture* c = current();
        // Nothing is passed on to the previous handler: with WarningsOnly, debug, info and
        // critical messages are dropped, not printed.
        if (c && (c->m_kind == AllMessages || type == QtWarningMsg))
            c->m_lines << message;
    }

    Kind m_kind;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace testsupport
