#include "app/addressspace.h"

#include <sys/resource.h>
#include <algorithm>

namespace addressspace {

namespace {
constexpr quint64 MiB = quint64(1) << 20;
}

quint64 startupNeed(int processors)
{
    // Measured on Mesa's software driver: about 0.4 GB before the threads,
    // then some 72 MB per thread, with two threads per processor and a few
    // more; rounded up.
    const quint64 threads = 2 * quint64(std::max(processors, 1)) + 4;
    return 512 * MiB + threads * 72 * MiB;
}

quint64 currentLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 0;
    return quint64(limit.rlim_cur);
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

} // namespace addressspace
