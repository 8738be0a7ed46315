#pragma once
// One frame of a view, taken by the program's grab handshake with the view's
// render thread: wait until no earlier grab is pending and the grabbed image
// of the last one has been taken, ask the render thread for its next frame,
// start rendering, and wait until the thread has copied the frame into the
// context's grabbed image. Every user of the grabbed image follows it, and
// whoever takes the image resets it, which frees the next grab.
//
// Each wait polls and gives up after timeoutMs with a warning, so a render
// thread that never serves the request (no supported drawing path, a lost
// request) cannot hang the caller. A grab that gives up leaves neither a
// pending request nor an image behind. GUI thread only.

#include <QImage>
#include <QString>

class GelkWidget;
class ViewContext;

class FrameGrab
{
public:
    // The context holds the grabbed image; null: the installed one.
    explicit FrameGrab(GelkWidget* view, ViewContext* context = nullptr);

    // Longest wait of each of the two waits, and the sleep between checks.
    void setTimeout(int ms) { m_timeoutMs = ms; }
    void setPollInterval(int ms) { m_pollMs = ms; }
    int timeout() const { return m_timeoutMs; }

    // True when the context's grabbed image holds a frame drawn after the
    // call began; false with errorString() (also written as a warning).
    bool grab();
    // The grabbed image, which is reset to null in the context.
    QImage take();
    QString errorString() const { return m_error; }

private:
    bool fail(const QString& text);

    GelkWidget* m_view;
    ViewContext* m_context;
    int m_timeoutMs = 5000;
    int m_pollMs = 50;
    QString m_error;
};
