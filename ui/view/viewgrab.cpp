#include "ui/view/viewgrab.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"

#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace {

const int kPollMs = 50;

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

} // namespace

QImage ViewGrab::grab(GelkWidget* view, int timeoutMs)
{
    m_error.clear();
    GLThread* thread = view ? view->renderThread : nullptr;
    if (thread == nullptr) {
        m_error = QStringLiteral("The view has no render thread.");
        qWarning("%s", qPrintable(m_error));
        return QImage();
    }
    ViewContext* context = viewContext();
    // Another part may be using the one grabbed image.
    if (!waitFor([&] { return thread->grabDone() && context->grabbedImage().isNull(); }, timeoutMs)) {
        m_error = QStringLiteral("The grabbed image stayed in use for %1 seconds; no grab taken.")
                      .arg(timeoutMs / 1000.0);
        qWarning("%s", qPrintable(m_error));
        return QImage();
    }
    thread->requestGrab();
    view->startRendering();
    if (!waitFor([&] { return thread->grabDone(); }, timeoutMs)) {
        // Withdraw the request, so the thread does not fill the image later
        // for nobody.
        thread->grabRequested = false;
        m_error = QStringLiteral("The view did not deliver a frame within %1 seconds.").arg(timeoutMs / 1000.0);
        qWarning("%s", qPrintable(m_error));
        return QImage();
    }
    const QImage frame = context->grabbedImage().copy();
    context->setGrabbedImage(QImage());
    if (frame.isNull()) {
        m_error = QStringLiteral("The view delivered an empty frame.");
        qWarning("%s", qPrintable(m_error));
    }
    return frame;
}
