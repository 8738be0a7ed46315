#pragma once
// A QThread that handles one request at a time and stays between requests,
// so that handing it a request costs a wake-up rather than a new thread (and,
// for a thread with a GL context, a context made current once rather than
// per request).
//
// start(), isRunning() and wait() speak of the request, as they would of a
// thread that ran once per request: isRunning() is true from start() until
// the request has been handled (and whatever it posts is posted), wait()
// waits for that. finish() ends the thread itself; the next start() makes a
// new one. Subclasses call finish() first thing in their destructors, before
// anything the request reads goes away.
//
// Use these through the subclass's type: QThread's own isRunning() and
// wait() speak of the thread, which lives between requests.

#include <QThread>

#include <condition_variable>
#include <climits>
#include <functional>
#include <mutex>

class WorkerThread : public QThread
{
public:
    WorkerThread() = default;
    ~WorkerThread() override;

    // GUI thread: hands the request that the setters have filled to the
    // thread, making the thread when there is none. False, with nothing
    // handed over, when no thread could be made (the address space or the
    // thread limit is exhausted); a later start tries again.
    bool start(Priority priority = InheritPriority);
    // Any thread: a request is in hand.
    bool isRunning() const;
    // Any thread but the worker: waits until no request is in hand, at most
    // time milliseconds; false when the time ran out first.
    bool wait(unsigned long time = ULONG_MAX);
    // GUI thread: lets the request in hand end, then ends the thread.
    void finish();
    // GUI thread, as a last resort when closing: kills the thread.
    void terminate();
    // GUI thread, while no request is in hand: called in the worker before
    // each request is handled, where a test holds the request until it has
    // taken its own step. None by default.
    void setRequestGate(std::function<void()> gate);

protected:
    // Worker thread: one request.
    virtual void handle() = 0;
    // GUI thread: a new thread has started and waits for its first
    // request until this returns (a GL context is handed to it here).
    virtual void threadStarting() {}
    // Worker thread: the thread is about to end.
    virtual void threadEnding() {}

private:
    void run() final;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    bool m_pending = false; // handed over, not yet taken up
    bool m_busy = false;    // handed over and not yet handled
    bool m_quit = false;
    std::function<void()> m_gate; // see setRequestGate
};
