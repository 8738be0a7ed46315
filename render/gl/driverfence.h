#pragma once
// One process-wide lock that keeps GL work of other threads out of the
// frames being recorded.
//
// The software driver (Mesa's llvmpipe) records each context's frame into
// scenes that the context's own thread empties and frees when its next
// frame starts (its first clear or draw after a flush), and adds to while
// it draws. Every upload, read-back or display-list build, in any context,
// maps a driver resource, and the map looks for that resource in the
// queued scenes of every context of the process, holding only a lock of
// the driver's own that the drawing thread does not take. An upload on the
// loading thread while a view starts its frame therefore reads scene lists
// that the view's thread is freeing, and crashes inside the driver.
//
// So a frame holds the fence from its first GL call until its drawing is
// flushed (FrameFence), and every upload, read-back, list build or delete
// of shared names outside a frame holds it for that one call (DriverFence).
// A flushed frame's scenes are only read until the next frame of the same
// thread starts, so the wait for the rasterizer, the swap and the loading
// thread's next upload may overlap.
//
// A thread that holds the fence passes through again (the helpers serve
// frames and loaders alike). Never wait for the fence while holding a lock
// that a frame takes (the list mutex, held through ListLock): take the fence
// first. Never wait for another thread's pass while holding it.

class QMutex;

class DriverFence
{
public:
    // Any thread: waits until no other thread holds the fence.
    DriverFence();
    ~DriverFence();
    DriverFence(const DriverFence&) = delete;
    DriverFence& operator=(const DriverFence&) = delete;

    // Whether the calling thread holds the fence now.
    static bool heldHere();

    // Called, in the offending thread, when a thread that holds a ListLock
    // starts to wait for the fence: a frame holding the fence may be waiting
    // for that lock. Without a handler the first such wait is logged.
    // Returns the handler it replaces. Any thread.
    using OrderBreach = void (*)();
    static OrderBreach setOrderBreachHandler(OrderBreach handler);
};

// The list mutex held for a scope, as QMutexLocker holds it. The fence must
// not be waited for while one is held (see DriverFence::setOrderBreachHandler).
class ListLock
{
public:
    explicit ListLock(QMutex* mutex);
    ~ListLock();
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    QMutex* m_mutex;
};

// A frame's hold: taken where the frame's GL work begins, given up once the
// frame is flushed (or the pass ends), in the same thread. Taking it while
// held, or giving it up while not, does nothing.
class FrameFence
{
public:
    FrameFence() = default;
    ~FrameFence() { release(); }
    FrameFence(const FrameFence&) = delete;
    FrameFence& operator=(const FrameFence&) = delete;

    void take();
    void release();
    bool held() const { return m_held; }

private:
    bool m_held = false;
};
