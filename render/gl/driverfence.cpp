/*
 * Keeps one process-wide mutex and lets the thread that holds it enter again by counting holds per
 * thread. DriverFence and FrameFence both go through enter and leave, so their holds nest in one
 * count and only the outermost pair touches the mutex. ListLock keeps a second per-thread count,
 * which enter reads to report a wait in the wrong order.
 */
#include "render/gl/driverfence.h"

#include <QMutex>
#include <QtGlobal>
#include <atomic>
#include <mutex>

namespace {

std::mutex& fence()
{
    static std::mutex lock;
    return lock;
}

// How often the calling thread holds the fence now (nested holds).
thread_local int heldCount = 0;
// How many ListLocks the calling thread holds now.
thread_local int listLocksHeld = 0;

std::atomic<DriverFence::OrderBreach> breachHandler{nullptr};
std::atomic<bool> breachLogged{false};

void orderBreach()
{
    if (DriverFence::OrderBreach handler = breachHandler.load()) {
        handler();
        return;
    }
    // exchange returns the old value, so only one thread gets to write the warning.
    if (!breachLogged.exchange(true))
        qWarning("A thread waits for the driver fence while it holds the list mutex; a frame that holds the fence "
                 "and waits for that mutex would wait for ever.");
}

void enter()
{
    // Only an outermost entry can block, so a nested one under a ListLock is no breach.
    if (heldCount == 0 && listLocksHeld > 0)
        orderBreach();
    if (heldCount++ == 0)
        fence().lock();
}

void leave()
{
    if (--heldCount == 0)
        fence().unlock();
}

} // namespace

DriverFence::DriverFence()
{
    enter();
}

DriverFence::~DriverFence()
{
    leave();
}

bool DriverFence::heldHere()
{
    return heldCount > 0;
}

DriverFence::OrderBreach DriverFence::setOrderBreachHandler(OrderBreach handler)
{
    return breachHandler.exchange(handler);
}

ListLock::ListLock(QMutex* mutex) : m_mutex(mutex)
{
    m_mutex->lock();
    ++listLocksHeld;
}

ListLock::~ListLock()
{
    --listLocksHeld;
    m_mutex->unlock();
}

void FrameFence::take()
{
    if (m_held)
        return;
    enter();
    m_held = true;
}

void FrameFence::release()
{
    if (!m_held)
        return;
    m_held = false;
    leave();
}
