#include "render/gl/driverfence.h"

#include <mutex>

namespace {

std::mutex& fence()
{
    static std::mutex lock;
    return lock;
}

// How often the calling thread holds the fence now (nested holds).
thread_local int heldCount = 0;

void enter()
{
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
