/*
 * Hands progress reports to Qt's event queue, unless the posting thread holds a Quiet, which sets
 * a flag kept per thread.
 */
#include "imagefile/stackprogressevent.h"

#include <QCoreApplication>

namespace {
thread_local bool quiet = false;
}

StackProgressEvent::Quiet::Quiet() : m_wasQuiet(quiet)
{
    quiet = true;
}

StackProgressEvent::Quiet::~Quiet()
{
    // Puts back the saved state instead of false, so an inner Quiet ending leaves an outer one in
    // force.
    quiet = m_wasQuiet;
}

StackProgressEvent::StackProgressEvent(const QString& text, int progress, int total)
    : QEvent(QEvent::Type(EventType)), m_text(text), m_progress(progress), m_total(total)
{
}

StackProgressEvent::~StackProgressEvent() = default;

void StackProgressEvent::post(const QString& text, int progress, int total)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || quiet)
        return;
    QCoreApplication::postEvent(app, new StackProgressEvent(text, progress, total));
}
