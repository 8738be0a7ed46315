/*
 * Keeps one thread alive and hands it requests through flags guarded by m_mutex. start() sets
 * m_busy and m_pending and signals m_wake; run() takes the request up, calls handle() with the
 * lock released, then signals m_done for wait(). finish() sets m_quit, which run() obeys only when
 * nothing is pending.
 */
#include "threads/workerthread.h"

#include <chrono>

WorkerThread::~WorkerThread()
{
    finish();
}

bool WorkerThread::start(Priority priority)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_busy = true;
    if (!QThread::isRunning()) {
        // The new thread waits for the request, which is handed over only
        // once it exists and threadStarting has given it what it needs.
        m_quit = false;
        // threadStarting() runs unlocked because isRunning() and wait() take the same mutex, which
        // is not recursive.
        lock.unlock();
        QThread::start(priority);
        if (!QThread::isRunning()) {
            // Qt has said why ("QThread::start: Thread creation error").
            lock.lock();
            m_busy = false;
            lock.unlock();
            m_done.notify_all();
            return false;
        }
        threadStarting();
        lock.lock();
    }
    m_pending = true;
    lock.unlock();
    m_wake.notify_one();
    return true;
}

bool WorkerThread::isRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_busy;
}

bool WorkerThread::wait(unsigned long time)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    const auto idle = [this] { return !m_busy; };
    if (time == ULONG_MAX)
        m_done.wait(lock, idle);
    else
        m_done.wait_for(lock, std::chrono::milliseconds(time), idle);
    return !m_busy;
}

void WorkerThread::finish()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_one();
    // The base wait is named explicitly: this class's wait() returns once the thread is idle, not
    // once it has ended.
    QThread::wait();
}

void WorkerThread::terminate()
{
    QThread::terminate();
    QThread::wait();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A killed run() cannot clear its flags, and waiters would sleep on.
        m_pending = false;
        m_busy = false;
    }
    m_done.notify_all();
}

void WorkerThread::setRequestGate(std::function<void()> gate)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_gate = std::move(gate);
}

void WorkerThread::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_pending || m_quit; });
        // A request handed over before finish() is still handled.
        if (!m_pending)
            break;
        m_pending = false;
        const std::function<void()> gate = m_gate;
        lock.unlock();
        if (gate)
            gate();
        handle();
        lock.lock();
        // A request handed over during handle() keeps the thread busy, so waiters stay until that
        // one is handled too.
        m_busy = m_pending;
        if (!m_busy)
            m_done.notify_all();
    }
    lock.unlock();
    threadEnding();
}
