/*
 * Blocks the calling thread in two polled waits on state shared with the render thread: its grab
 * request and the context's grabbed image. A timeout in either wait clears both. After grab()
 * returns true the caller runs take(), or the next grab() waits out its first limit and fails.
 */
#include "render/view/framegrab.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"

#include <QElapsedTimer>
#include <QThread>

FrameGrab::FrameGrab(GelkWidget* view, ViewContext* context)
    : m_view(view)
    , m_context(context ? context : viewContext())
{
}

bool FrameGrab::fail(const QString& text)
{
    m_error = text;
    qWarning("%s", qPrintable(text));
    return false;
}

bool FrameGrab::grab()
{
    m_error.clear();
    GLThread* thread = m_view ? m_view->renderThread : nullptr;
    if (thread == nullptr)
        return fail(QStringLiteral("The view has no render thread to grab a frame from."));

    QElapsedTimer waited;
    waited.start();
    while (!thread->grabDone() || !m_context->grabbedImage().isNull()) {
        if (waited.elapsed() >= m_timeoutMs) {
            // A request nobody serves and an image nobody takes must not
            // block every later grab.
            thread->grabRequested = false;
            m_context->setGrabbedImage(QImage());
            return fail(QStringLiteral("The view did not deliver a frame within %1 seconds: an earlier grab was not finished; gave up.")
                            .arg(m_timeoutMs / 1000.0));
        }
        QThread::msleep(unsigned(m_pollMs));
    }

    // The request goes in before rendering starts, so the pass started next finds it pending.
    thread->requestGrab();
    m_view->startRendering();
    // The second wait has its own full limit: at the default 5000 ms, a call can block for about
    // 10 seconds.
    waited.restart();
    while (!thread->grabDone()) {
        if (waited.elapsed() >= m_timeoutMs) {
            thread->grabRequested = false;
            m_context->setGrabbedImage(QImage());
            return fail(QStringLiteral("The view did not deliver a frame within %1 seconds; gave up.")
                            .arg(m_timeoutMs / 1000.0));
        }
        QThread::msleep(unsigned(m_pollMs));
    }
    return true;
}

QImage FrameGrab::take()
{
    // This copy shares the pixels and keeps them alive once the context's image is reset.
    const QImage image = m_context->grabbedImage();
    m_context->setGrabbedImage(QImage());
    return image;
}
