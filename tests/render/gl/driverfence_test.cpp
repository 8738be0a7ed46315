// The driver fence's lock order: a wait for the fence while the list mutex
// is held is reported; a thread that already holds the fence may take the
// list mutex and pass through the fence again.
#include "render/gl/driverfence.h"

#include <QMutex>
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace {

std::atomic<int> breaches{0};

// Counts the breaches instead of failing, for the life of the object.
class CountedBreaches
{
public:
    CountedBreaches() : m_previous(DriverFence::setOrderBreachHandler([] { ++breaches; })) { breaches = 0; }
    ~CountedBreaches() { DriverFence::setOrderBreachHandler(m_previous); }

private:
    DriverFence::OrderBreach m_previous;
};

} // namespace

TEST(DriverFence, AWaitForTheFenceUnderTheListMutexIsReported)
{
    const CountedBreaches counted;
    QMutex list;
    {
        const ListLock lock(&list);
        const DriverFence fence;
    }
    EXPECT_EQ(breaches, 1);
    // Nested list holds count until the last is given up.
    {
        const ListLock outer(&list);
        {
            QMutex other;
            const ListLock inner(&other);
        }
        const DriverFence fence;
    }
    EXPECT_EQ(breaches, 2);
}

TEST(DriverFence, TheFenceFirstThenTheListMutexIsSound)
{
    const CountedBreaches counted;
    QMutex list;
    {
        const DriverFence fence;
        const ListLock lock(&list);
        // Held here already: no wait, no breach.
        const DriverFence again;
        FrameFence frame;
        frame.take();
        frame.release();
    }
    {
        // A list hold that has ended leaves the thread free to wait.
        { const ListLock lock(&list); }
        const DriverFence fence;
    }
    // Another thread's list hold is not this thread's.
    std::atomic<bool> held{false}, done{false};
    std::thread other([&] {
        const ListLock lock(&list);
        held = true;
        while (!done)
            std::this_thread::yield();
    });
    while (!held)
        std::this_thread::yield();
    {
        const DriverFence fence;
    }
    done = true;
    other.join();
    EXPECT_EQ(breaches, 0);
}
