#include "render/volume/uploadprogress.h"

#include <QCoreApplication>
#include <atomic>

namespace {

std::atomic<int> latestPercent{0};
std::atomic<bool> eventWaiting{false};

} // namespace

void UploadProgress::step()
{
    ++m_count;
    const int percent = int(m_count * 100 / m_steps);
    if (percent == m_percent)
        return;
    m_percent = percent;
    QCoreApplication* receiver = QCoreApplication::instance();
    if (receiver == nullptr)
        return;
    latestPercent.store(percent);
    if (!eventWaiting.exchange(true))
        QCoreApplication::postEvent(receiver, new UploadStepEvent(percent));
}

UploadStepEvent::UploadStepEvent(int percent)
    : ProgressEvent(QString(), percent, false)
{
}

UploadStepEvent::~UploadStepEvent()
{
    if (!m_taken)
        eventWaiting.store(false);
}

int UploadStepEvent::latest()
{
    // Freed before the value is read: a step that stores after the read
    // posts an event of its own.
    if (!m_taken) {
        m_taken = true;
        eventWaiting.store(false);
    }
    return latestPercent.load();
}
