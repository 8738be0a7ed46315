#pragma once
// The one set of worker threads of the program. Work is split over cores
// here and nowhere else: readers, conversions, filters and the texel walker
// all hand their loops to ThreadPool::global().
//
// - The calling thread takes part in its own work and returns only when all
//   of it is done. A call from inside a job (a nested split) is safe: the
//   caller never waits for an item nobody has started.
// - An exception a job throws reaches the caller: the one of the lowest item
//   that threw is rethrown once every started item has finished.
// - The thread count is the number of cores the process may run on (its
//   affinity mask), unless a test sets it with setThreadCount().
// - The threads are started on first use and stopped when the program ends;
//   work given after that runs on the calling thread.
// - Work begun under a StopWhen starts no further item once it says stop,
//   and the split throws Stopped: a read or an upload ends at its next range.
// - A caller ended by force (QThread::terminate) leaves run() only once the
//   threads that helped it have left its items; the cancellation goes on.
//
// How items are shared out never changes what they compute: a split whose
// items write only their own output gives the same result for any number of
// threads.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class ThreadPool
{
public:
    ThreadPool();
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // What run() and forRanges() throw when the caller's StopWhen says stop:
    // the items not yet started then are not started. Not a std::exception,
    // so that no handler of failures takes it for one.
    struct Stopped
    {
    };

    // While one lives on a thread, the splits begun there, and the splits
    // their items begin on any thread, check `stopped` before each item;
    // once it gives true they start none and throw Stopped. Nested ones
    // check theirs and the outer ones'. The thread that makes one ends it.
    class StopWhen
    {
    public:
        explicit StopWhen(std::function<bool()> stopped);
        ~StopWhen();
        StopWhen(const StopWhen&) = delete;
        StopWhen& operator=(const StopWhen&) = delete;

        bool stopped() const;

    private:
        friend class ThreadPool;
        std::function<bool()> m_stopped;
        const StopWhen* m_outer;
    };
    // Whether the calling thread's StopWhen says stop (false without one):
    // loops that do not split ask it between their steps.
    static bool stopRequested();
    // Throws Stopped when stopRequested().
    static void throwIfStopped();

    // The program's pool; stopped at exit.
    static ThreadPool& global();

    // Cores this process may run on (at least 1).
    static int allowedCores();

    // Threads a split may use, the caller included: the count set by
    // setThreadCount() when there is one, else allowedCores().
    int threadCount() const;
    // Worker threads started so far (they stay until stop()). Any thread.
    int startedWorkers() const;
    // 0 returns to the automatic count. Tests use it to compare counts.
    void setThreadCount(int threads);

    // Calls job(i) once for every i in [0, count) on at most maxThreads
    // threads (0: threadCount()), the calling thread among them.
    void run(std::int64_t count, const std::function<void(std::int64_t)>& job, int maxThreads = 0);

    // Splits [0, n) into contiguous ranges of at least minChunk items, at
    // most rangesPerThread per usable thread, and calls fn(begin, end) on
    // each; a thread takes the next range when it is done with one. On a
    // busy machine some threads start late or lose their core for a while:
    // with several ranges per thread the others take up their share instead
    // of waiting at the end. Work that repeats a set-up for every range
    // keeps one range per thread.
    void forRanges(std::int64_t n, std::int64_t minChunk,
                   const std::function<void(std::int64_t, std::int64_t)>& fn, int maxThreads = 0,
                   int rangesPerThread = 1);

    // Runs task on a pool thread later, in the order given; the caller does
    // not wait. Runs it at once when no thread can be had. Tasks still
    // queued at stop() run before it returns; they must not throw.
    void post(std::function<void()> task);

    // Finishes the queued tasks and ends the threads. Later work runs on the
    // calling thread. Safe to call twice.
    void stop();

private:
    struct Batch;

    void serve();
    bool growTo(int workers);
    static void drain(Batch& batch);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<std::thread> m_threads;
    std::deque<Batch*> m_batches;
    std::deque<std::function<void()>> m_tasks;
    int m_forced = 0;
    long m_owner = 0; // process that started the threads
    bool m_stopped = false;
};
