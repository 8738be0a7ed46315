#include "imagefile/threadpool.h"

#include "imagefile/forcedunwind.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <limits>
#include <system_error>
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

// One call of run(): the items, how far they have been handed out and who
// is working on them. Lives on the caller's stack until every thread that
// joined it has left.
struct ThreadPool::Batch
{
    const std::function<void(std::int64_t)>* job = nullptr;
    std::int64_t count = 0;
    std::atomic<std::int64_t> next{0};
    // Items above the lowest one that threw are not started.
    std::atomic<std::int64_t> lastWanted{std::numeric_limits<std::int64_t>::max()};
    // The caller's StopWhen, null without one; stopped once it said so.
    const StopWhen* stop = nullptr;
    std::atomic<bool> stopped{false};
    int helpersWanted = 0; // pool threads besides the caller
    int helpers = 0;       // pool threads that joined (under the pool's mutex)
    int active = 0;        // of them, those still draining (under the pool's mutex)
    std::mutex errorMutex;
    std::exception_ptr error;
    std::int64_t errorItem = std::numeric_limits<std::int64_t>::max();

    bool wantsHelp() const { return helpers < helpersWanted && next.load(std::memory_order_relaxed) < count; }
};

namespace {

// The StopWhen of the work this thread is doing: its own, or the caller's
// of the batch whose item it runs.
thread_local const ThreadPool::StopWhen* currentStop = nullptr;

// The thread's StopWhen set to another one while an item runs.
class StopScope
{
public:
    explicit StopScope(const ThreadPool::StopWhen* stop) : m_saved(currentStop) { currentStop = stop; }
    ~StopScope() { currentStop = m_saved; }
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    const ThreadPool::StopWhen* m_saved;
};

// Holds off an end by force (pthread_cancel) of this thread while it lives.
class NoCancelHere
{
public:
#ifdef __linux__
    NoCancelHere() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_old); }
    ~NoCancelHere() { pthread_setcancelstate(m_old, nullptr); }

private:
    int m_old = PTHREAD_CANCEL_ENABLE;
#endif
};

#ifdef __linux__
long currentProcess() { return long(getpid()); }
#else
long currentProcess() { return 0; }
#endif

void stopGlobalPool()
{
    ThreadPool::global().stop();
}

} // namespace

ThreadPool::StopWhen::StopWhen(std::function<bool()> stopped)
    : m_stopped(std::move(stopped)), m_outer(currentStop)
{
    currentStop = this;
}

ThreadPool::StopWhen::~StopWhen()
{
    currentStop = m_outer;
}

bool ThreadPool::StopWhen::stopped() const
{
    for (const StopWhen* s = this; s != nullptr; s = s->m_outer)
        if (s->m_stopped && s->m_stopped())
            return true;
    return false;
}

bool ThreadPool::stopRequested()
{
    return currentStop != nullptr && currentStop->stopped();
}

void ThreadPool::throwIfStopped()
{
    if (stopRequested())
        throw Stopped();
}

ThreadPool::ThreadPool() = default;

ThreadPool::~ThreadPool()
{
    stop();
}

ThreadPool& ThreadPool::global()
{
    // Never destroyed: work given while other objects are destroyed at exit
    // still finds a pool, which by then runs it on the calling thread.
    static ThreadPool* const pool = [] {
        ThreadPool* p = new ThreadPool;
        std::atexit(stopGlobalPool);
        return p;
    }();
    return *pool;
}

int ThreadPool::allowedCores()
{
    static const int cores = [] {
        int n = int(std::max(1u, std::thread::hardware_concurrency()));
#ifdef __linux__
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0)
            n = std::max(1, std::min(n, CPU_COUNT(&allowed)));
#endif
        return n;
    }();
    return cores;
}

int ThreadPool::threadCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_forced > 0 ? m_forced : allowedCores();
}

void ThreadPool::setThreadCount(int threads)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_forced = std::max(threads, 0);
}

// Caller holds m_mutex.
bool ThreadPool::growTo(int workers)
{
    if (m_stopped)
        return false;
    if (m_threads.empty())
        m_owner = currentProcess();
    while (int(m_threads.size()) < workers) {
        try {
            m_threads.emplace_back([this] { serve(); });
        } catch (const std::system_error&) {
            break; // fewer threads: the same results, later
        }
    }
    return !m_threads.empty();
}

KEEPS_NO_FORCED_UNWIND void ThreadPool::drain(Batch& batch)
{
    const StopScope scope(batch.stop);
    for (std::int64_t i = batch.next.fetch_add(1); i < batch.count; i = batch.next.fetch_add(1)) {
        if (i > batch.lastWanted.load(std::memory_order_relaxed))
            continue;
        if (batch.stop != nullptr && batch.stop->stopped()) {
            batch.stopped = true;
            batch.lastWanted.store(-1, std::memory_order_relaxed);
            continue;
        }
        try {
            (*batch.job)(i);
        } catch (abi::__forced_unwind&) {
            // The thread is being ended by force: no further item is
            // started, and the cancellation must go on or the program aborts.
            batch.lastWanted.store(-1, std::memory_order_relaxed);
            throw;
        } catch (...) {
            std::lock_guard<std::mutex> lock(batch.errorMutex);
            if (i < batch.errorItem) {
                batch.errorItem = i;
                batch.error = std::current_exception();
                batch.lastWanted.store(i, std::memory_order_relaxed);
            }
        }
    }
}

int ThreadPool::startedWorkers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_threads.size());
}

void ThreadPool::run(std::int64_t count, const std::function<void(std::int64_t)>& job, int maxThreads)
{
    if (count <= 0)
        return;
    int threads = threadCount();
    if (maxThreads > 0)
        threads = std::min(threads, maxThreads);
    const int helpers = int(std::min<std::int64_t>(threads, count)) - 1;

    Batch batch;
    batch.job = &job;
    batch.count = count;
    batch.stop = currentStop;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (helpers > 0 && growTo(helpers)) {
            batch.helpersWanted = helpers;
            m_batches.push_back(&batch);
        }
    }
    if (batch.helpersWanted == 0) {
        // On this thread alone, in order: the first throw is the lowest item's.
        for (std::int64_t i = 0; i < count; ++i) {
            if (batch.stop != nullptr && batch.stop->stopped())
                throw Stopped();
            job(i);
        }
        return;
    }
    // The batch lives on this stack: the helpers leave it before it goes,
    // also when this thread is ended by force in its own items.
    struct Leave
    {
        ThreadPool& pool;
        Batch& batch;
        ~Leave()
        {
            // The wait is no place to be ended: the helpers would go on with
            // a batch that is gone. An end asked for meanwhile comes after it.
            const NoCancelHere noCancel;
            std::unique_lock<std::mutex> lock(pool.m_mutex);
            pool.m_batches.erase(std::find(pool.m_batches.begin(), pool.m_batches.end(), &batch));
            pool.m_done.wait(lock, [this] { return batch.active == 0; });
        }
    };
    {
        const Leave leave{*this, batch};
        m_wake.notify_all();
        drain(batch);
    }
    if (batch.error)
        std::rethrow_exception(batch.error);
    if (batch.stopped)
        throw Stopped();
}

void ThreadPool::forRanges(std::int64_t n, std::int64_t minChunk,
                           const std::function<void(std::int64_t, std::int64_t)>& fn, int maxThreads,
                           int rangesPerThread)
{
    if (n <= 0)
        return;
    int threads = threadCount();
    if (maxThreads > 0)
        threads = std::min(threads, maxThreads);
    const std::int64_t parts = std::min<std::int64_t>(std::int64_t(threads) * std::max(1, rangesPerThread),
                                                      std::max<std::int64_t>(1, n / std::max<std::int64_t>(1, minChunk)));
    if (parts <= 1) {
        throwIfStopped();
        fn(0, n);
        return;
    }
    run(parts, [&](std::int64_t part) { fn(n * part / parts, n * (part + 1) / parts); }, threads);
}

void ThreadPool::post(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (growTo(std::max<int>(1, int(m_threads.size())))) {
            m_tasks.push_back(std::move(task));
            task = nullptr;
        }
    }
    if (task)
        task();
    else
        m_wake.notify_one();
}

void ThreadPool::serve()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        Batch* batch = nullptr;
        m_wake.wait(lock, [&] {
            for (Batch* b : m_batches)
                if (b->wantsHelp()) {
                    batch = b;
                    return true;
                }
            return !m_tasks.empty() || m_stopped;
        });
        if (batch) {
            ++batch->helpers;
            ++batch->active;
            lock.unlock();
            drain(*batch);
            lock.lock();
            if (--batch->active == 0)
                m_done.notify_all();
            continue;
        }
        if (!m_tasks.empty()) {
            std::function<void()> task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            continue;
        }
        return; // stopped, nothing left
    }
}

void ThreadPool::stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    if (!threads.empty() && m_owner != currentProcess()) {
        // A forked child has none of its parent's threads to wait for.
        for (std::thread& t : threads)
            t.detach();
        return;
    }
    for (std::thread& t : threads)
        t.join();
}
