#include "render/volume/uploadprogress.h"
#include "render/volume/progressevent.h"

#include <QCoreApplication>

void UploadProgress::step()
{
    ++m_count;
    QCoreApplication* receiver = QCoreApplication::instance();
    if (receiver == nullptr)
        return;
    const int percent = int(m_count * 100 / m_steps);
    QCoreApplication::postEvent(receiver, new ProgressEvent(QString(), percent, false));
}
