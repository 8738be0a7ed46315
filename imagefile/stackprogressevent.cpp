#include "imagefile/stackprogressevent.h"

#include <QCoreApplication>

StackProgressEvent::StackProgressEvent(const QString& text, int progress, int total)
    : QEvent(QEvent::Type(EventType)), m_text(text), m_progress(progress), m_total(total)
{
}

StackProgressEvent::~StackProgressEvent() = default;

void StackProgressEvent::post(const QString& text, int progress, int total)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QCoreApplication::postEvent(app, new StackProgressEvent(text, progress, total));
}
