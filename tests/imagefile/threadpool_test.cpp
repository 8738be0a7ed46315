// The program's thread pool: every item once, a worker's exception in the
// caller, nested splits, the thread count, work after the pool stopped, a
// split stopped by its caller and a caller ended by force.
#include "imagefile/threadpool.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// Sets the global pool's thread count for one scope, also when an
// assertion leaves it early.
struct PoolThreads
{
    explicit PoolThreads(int n) { ThreadPool::global().setThreadCount(n); }
    ~PoolThreads() { ThreadPool::global().setThreadCount(0); }
};

} // namespace

TEST(ThreadPool, RangesCoverEachItemOnce)
{
    for (int threads : {1, 3, 8})
        for (std::int64_t count : {0, 1, 7, 64, 1000003})
            for (std::int64_t grain : {1, 10, 1 << 20}) {
                PoolThreads set(threads);
                std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
                ThreadPool::global().forRanges(count, grain, [&](std::int64_t begin, std::int64_t end) {
                    for (std::int64_t i = begin; i < end; ++i)
                        ++seen[size_t(i)];
                });
                for (std::int64_t i = 0; i < count; ++i)
                    ASSERT_EQ(seen[size_t(i)].load(), 1)
                        << "item " << i << " of " << count << ", grain " << grain << ", threads " << threads;
            }
}

// Several ranges per thread: every item once, no range below the chunk
// (unless it is the whole), no more ranges than asked for, and no more
// threads than allowed at once.
TEST(ThreadPool, SeveralRangesPerThreadStayWithinTheirLimits)
{
    struct Case
    {
        int threads, maxThreads, perThread;
        std::int64_t count, grain;
        std::int64_t expectedRanges;
    } cases[] = {
        {4, 0, 4, 64, 1, 16},   {4, 2, 4, 64, 1, 8},  {4, 0, 4, 64, 8, 8},
        {4, 0, 4, 10, 16, 1},   {3, 0, 1, 999, 1, 3}, {8, 0, 0, 100, 1, 8},
    };
    for (const Case& c : cases) {
        PoolThreads set(c.threads);
        std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
        std::atomic<int> ranges{0}, busy{0}, mostBusy{0};
        ThreadPool::global().forRanges(
            c.count, c.grain,
            [&](std::int64_t begin, std::int64_t end) {
                const int now = ++busy;
                for (int m = mostBusy; now > m && !mostBusy.compare_exchange_weak(m, now);) {
                }
                ++ranges;
                EXPECT_TRUE(end - begin >= c.grain || (begin == 0 && end == c.count));
                for (std::int64_t i = begin; i < end; ++i)
                    ++seen[size_t(i)];
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                --busy;
            },
            c.maxThreads, c.perThread);
        for (std::int64_t i = 0; i < c.count; ++i)
            ASSERT_EQ(seen[size_t(i)].load(), 1) << "item " << i << ", case of " << c.count;
        EXPECT_EQ(ranges.load(), c.expectedRanges) << c.count << " items, grain " << c.grain;
        EXPECT_LE(mostBusy.load(), c.maxThreads > 0 ? std::min(c.threads, c.maxThreads) : c.threads);
    }
}

TEST(ThreadPool, AWorkersExceptionReachesTheCaller)
{
    PoolThreads set(4);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> workerThrew{false};
    std::atomic<int> done{0};
    // The caller's first item waits until a pool thread has thrown, so the
    // exception surely comes from another thread.
    auto job = [&](std::int64_t i) {
        if (std::this_thread::get_id() != caller) {
            workerThrew = true;
            throw std::runtime_error("item " + std::to_string(i));
        }
        while (!workerThrew)
            std::this_thread::yield();
        ++done;
    };
    try {
        ThreadPool::global().run(64, job);
        FAIL() << "no exception reached the caller";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("item ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(workerThrew.load());

    // The lowest item that threw wins, whichever thread ran it; the pool
    // stays usable afterwards.
    for (int round = 0; round < 20; ++round) {
        try {
            ThreadPool::global().run(100, [](std::int64_t i) {
                if (i == 37 || i == 38 || i == 90)
                    throw std::runtime_error(std::to_string(i));
            });
            FAIL() << "no exception in round " << round;
        } catch (const std::runtime_error& e) {
            ASSERT_EQ(std::string(e.what()), "37") << "round " << round;
        }
    }
    std::atomic<int> count{0};
    ThreadPool::global().run(100, [&](std::int64_t) { ++count; });
    EXPECT_EQ(count.load(), 100);
}

TEST(ThreadPool, AnExceptionInANestedSplitReachesTheOuterCaller)
{
    PoolThreads set(3);
    auto outer = [](std::int64_t item) {
        ThreadPool::global().forRanges(1000, 10, [item](std::int64_t begin, std::int64_t) {
            if (item == 4 && begin == 0)
                throw std::bad_alloc();
        });
    };
    EXPECT_THROW(ThreadPool::global().run(6, outer), std::bad_alloc);
}

// A split begun under a StopWhen starts no item once it says stop, throws
// Stopped, and leaves the pool as it was; nested splits on other threads
// see their caller's stop; without one nothing changes.
TEST(ThreadPool, AStopEndsASplitAtItsNextItem)
{
    for (int threads : {1, 4}) {
        PoolThreads set(threads);
        std::atomic<int> started{0};
        std::atomic<bool> stop{false};
        {
            const ThreadPool::StopWhen when([&] { return stop.load(); });
            EXPECT_THROW(ThreadPool::global().run(1000, [&](std::int64_t) {
                if (++started == 10)
                    stop = true;
            }), ThreadPool::Stopped) << threads << " threads";
        }
        // Items already begun finish; none starts after the stop was seen.
        EXPECT_GE(started.load(), 10);
        EXPECT_LE(started.load(), 9 + threads) << threads << " threads";

        // Nested: the inner splits run on pool threads and stop too.
        std::atomic<std::int64_t> inner{0};
        stop = false;
        {
            const ThreadPool::StopWhen when([&] { return stop.load(); });
            EXPECT_THROW(ThreadPool::global().run(8, [&](std::int64_t) {
                ThreadPool::global().forRanges(1000, 1, [&](std::int64_t b, std::int64_t e) {
                    if ((inner += e - b) >= 100)
                        stop = true;
                }, 0, 50);
            }), ThreadPool::Stopped) << threads << " threads";
            EXPECT_TRUE(ThreadPool::stopRequested());
            EXPECT_THROW(ThreadPool::throwIfStopped(), ThreadPool::Stopped);
        }
        EXPECT_LT(inner.load(), 8000 / 2) << threads << " threads";
        EXPECT_FALSE(ThreadPool::stopRequested()) << "the stop outlived its scope";

        // The same work without a stop, and with one that never says so.
        std::atomic<int> count{0};
        ThreadPool::global().run(1000, [&](std::int64_t) { ++count; });
        {
            const ThreadPool::StopWhen never([] { return false; });
            ThreadPool::global().forRanges(1000, 1, [&](std::int64_t b, std::int64_t e) { count += int(e - b); });
        }
        EXPECT_EQ(count.load(), 2000);
    }
}

namespace {

// A thread that splits work over its own pool, its items waiting in a
// cancellation point, until it is ended by force (as QThread::terminate
// ends a thread).
struct Splitter
{
    ThreadPool* pool = nullptr;
    pthread_t self{};
    std::atomic<bool> inOwnItem{false};
    std::atomic<int> started{0};

    static void* body(void* arg)
    {
        auto* s = static_cast<Splitter*>(arg);
        s->pool->run(100000, [s](std::int64_t) {
            ++s->started;
            if (pthread_equal(pthread_self(), s->self))
                s->inOwnItem = true;
            usleep(200);
        });
        return nullptr;
    }
};

} // namespace

// The caller's cancellation passes through the pool (a handler that kept it
// would have the C library abort the program), the helpers leave the
// caller's items before its stack goes, and the pool serves later work.
TEST(ThreadPool, ACallerEndedByForceEndsAndThePoolGoesOn)
{
    EXPECT_EXIT(
        {
            ThreadPool pool;
            pool.setThreadCount(4);
            Splitter s;
            s.pool = &pool;
            if (pthread_create(&s.self, nullptr, &Splitter::body, &s) != 0)
                std::_Exit(3);
            while (!s.inOwnItem)
                usleep(100);
            pthread_cancel(s.self);
            void* result = nullptr;
            pthread_join(s.self, &result);
            if (result != PTHREAD_CANCELED)
                std::_Exit(4);
            // The helpers have left the ended caller's batch: none starts
            // an item of it while they serve the next one.
            const int after = s.started.load();
            std::atomic<int> count{0};
            pool.run(1000, [&](std::int64_t) {
                ++count;
                usleep(50);
            });
            if (s.started.load() != after)
                std::_Exit(5);
            std::_Exit(count.load() == 1000 ? 0 : 6);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadPool, ThreadCountFollowsTheSettingAndTheAffinityMask)
{
    ThreadPool pool;
    EXPECT_GE(ThreadPool::allowedCores(), 1);
    EXPECT_LE(ThreadPool::allowedCores(), int(std::max(1u, std::thread::hardware_concurrency())));
    EXPECT_EQ(pool.threadCount(), ThreadPool::allowedCores());
    pool.setThreadCount(5);
    EXPECT_EQ(pool.threadCount(), 5);
    pool.setThreadCount(0);
    EXPECT_EQ(pool.threadCount(), ThreadPool::allowedCores());
}

TEST(ThreadPool, PostedTasksRunByStopAndWorkAfterStopRunsOnTheCaller)
{
    ThreadPool pool;
    std::vector<int> order;
    std::atomic<int> ran{0};
    for (int i = 0; i < 50; ++i)
        pool.post([&ran] { ++ran; });
    pool.stop();
    EXPECT_EQ(ran.load(), 50);
    pool.stop(); // twice is harmless

    pool.post([&ran] { ++ran; });
    EXPECT_EQ(ran.load(), 51);
    const std::thread::id caller = std::this_thread::get_id();
    pool.setThreadCount(4);
    pool.run(8, [&](std::int64_t i) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        order.push_back(int(i));
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}
