/*
 * Tests for room under the address-space limit by mapping a block and unmapping it at once, so an
 * answer holds only for that moment.
 */
#include "render/view/frameroom.h"

#include "imagefile/memoryroom.h"

#include <algorithm>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace frameroom {

quint64 limit()
{
    rlimit current{};
    // A failed query counts as no limit, and fits() then accepts any size.
    if (getrlimit(RLIMIT_AS, &current) != 0 || current.rlim_cur == RLIM_INFINITY)
        return 0;
    return quint64(current.rlim_cur);
}

bool fits(quint64 bytes)
{
    if (bytes == 0 || limit() == 0)
        return true;
    void* at = mmap(nullptr, size_t(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED)
        return false;
    munmap(at, size_t(bytes));
    return true;
}

quint64 left()
{
    const quint64 cap = limit();
    if (cap == 0)
        return 0;
    return quint64(std::min(memoryroom::addressSpaceLeft(), double(cap)));
}

} // namespace frameroom
