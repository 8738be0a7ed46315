#include "app/addressspace.h"

#include "render/view/frameroom.h"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace addressspace {

namespace {
constexpr quint64 MiB = quint64(1) << 20;
// A thread that allocates: its stack (8 MB, the C library's default) and
// the allocation arena the C library gives each new thread (64 MB).
constexpr quint64 ThreadBytes = 72 * MiB;
}

quint64 startupNeed(int processors)
{
    // A few threads, and two for each processor the driver draws with; on
    // one processor it draws in the calling thread and starts none. Measured
    // on Mesa's software driver, the address space of the empty program:
    // 592 MB on 1 processor (4 threads), 872 on 2 (8), 1165 on 4 (12), 1453
    // on 6 (16), 1737 to 1809 on 8 (20): about 300 MB before the threads,
    // then a thread's stack and arena each. The rest is room for what moves
    // from run to run (the arenas a run's threads take): with the first
    // draw's room, the need holds the largest peak measured drawing a stack,
    // 2503 MB on 8 processors.
    const quint64 drawing = processors > 1 ? quint64(processors) : 0;
    const quint64 threads = 2 * drawing + 4;
    return 476 * MiB + threads * ThreadBytes;
}

int processors()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    int n = online > 0 ? int(std::min<long>(online, CPU_SETSIZE)) : 1;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        n = std::min(n, CPU_COUNT(&allowed));
    return std::max(n, 1);
}

quint64 drawRoom(int processors)
{
    // The load's workers, one a processor besides the loading thread, stay
    // for later work, each with its stack and arena; the first draw adds
    // some 40 MB of the driver's whatever the processors. Measured on Mesa's
    // software driver, the address space of the program showing a 16 MB
    // stack less that of the empty program and the stack's own figure: 45 MB
    // on 1 processor, 105 on 2, 244 on 4, 388 on 6, 540 on 8 (7 workers).
    // About 50 MB more.
    return driverDrawRoom() + quint64(std::max(processors, 1) - 1) * ThreadBytes;
}

quint64 threadRoom()
{
    return ThreadBytes;
}

quint64 driverDrawRoom()
{
    return 96 * MiB;
}

quint64 loadingThreadRoom()
{
    // Measured on Mesa's software driver, 2 processors: the address space
    // of the program showing a 200 MiB stack it loaded on the loading thread
    // less that of the same program having loaded it on the GUI thread,
    // 71 MB.
    return ThreadBytes;
}

quint64 frameRoom()
{
    // Measured on Mesa's software driver, the peak address space of the
    // program over the first frame after a flip of a 200 MiB stack less its
    // size before it: 137 MB on 2 processors and on 6 (an 8 MB thread stack,
    // and a 64 MB arena mapped at twice its size to align it). The driver's
    // compiler works within arenas it has. About 20 MB more.
    return 160 * MiB;
}

quint64 offscreenFrameRoom()
{
    // The view's frame less its thread's stack and the arena a new thread
    // may map: an off-screen frame is drawn on the GUI thread, which has both.
    return frameRoom() - 8 * MiB - 128 * MiB;
}

quint64 currentLimit()
{
    return frameroom::limit();
}

QString refusal(quint64 limit, quint64 need)
{
    if (limit == 0 || limit >= need)
        return QString();
    return QStringLiteral("Gelk2 needs an address space of at least %1 MB to start on this machine, but the "
                          "process is limited to %2 MB (ulimit -v). Raise the limit and start it again.")
        .arg((need + MiB - 1) / MiB)
        .arg(limit / MiB);
}

namespace {

// The probe's threads wait here until every one has started (or one could
// not), so that they count together against the limit.
struct Gate
{
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
};

void* waitAtGate(void* arg)
{
    auto* gate = static_cast<Gate*>(arg);
    std::unique_lock<std::mutex> lock(gate->mutex);
    gate->opened.wait(lock, [gate] { return gate->open; });
    return nullptr;
}

} // namespace

QString threadRefusal(int count)
{
    Gate gate;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return QString();
    pthread_attr_setstacksize(&attributes, 64 * 1024);
    std::vector<pthread_t> started;
    int error = 0;
    for (int i = 0; i < count && error == 0; ++i) {
        pthread_t thread;
        error = pthread_create(&thread, &attributes, waitAtGate, &gate);
        if (error == 0)
            started.push_back(thread);
    }
    pthread_attr_destroy(&attributes);
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.open = true;
    }
    gate.opened.notify_all();
    for (pthread_t thread : started)
        pthread_join(thread, nullptr);
    if (error == 0)
        return QString();
    return QStringLiteral("Gelk2 could not start the %1 threads it needs to start (%2 could be made: %3). The number "
                          "of processes and threads of this user is limited (ulimit -u) or the address space is "
                          "exhausted. Raise the limit and start it again.")
        .arg(count)
        .arg(started.size())
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

} // namespace addressspace
