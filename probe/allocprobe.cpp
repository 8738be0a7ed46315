#include "probe/allocprobe.h"

#include <cstddef>
#include <limits>
#include <new>

namespace allocprobe {

bool byteSize(quint64 count, quint64 elementSize, std::size_t& bytes)
{
    // A new-expression may not ask for more than PTRDIFF_MAX bytes.
    const quint64 limit = static_cast<quint64>(std::numeric_limits<std::ptrdiff_t>::max());
    if (elementSize == 0 || count > limit / elementSize)
        return false;
    bytes = static_cast<std::size_t>(count * elementSize);
    return true;
}

bool tryAllocate(quint64 count, quint64 elementSize)
{
    std::size_t bytes = 0;
    if (!byteSize(count, elementSize, bytes))
        return false;
    try {
        // The pointer goes through a volatile so that the compiler cannot
        // drop the new/delete pair: the trial must reach the allocator.
        char* volatile block = new char[bytes];
        delete[] block;
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

quint64 findLargest(const std::function<bool(quint64)>& trial,
                    const std::function<void(quint64)>& show)
{
    const quint64 top = quint64(1) << 63;
    quint64 n = 1024;
    // Doubling stops at 2^63: one more step would wrap to 0, which always
    // "succeeds", and the search would never end.
    while (trial(n)) {
        if (n >= top) {
            show(n);
            return n;
        }
        n *= 2;
    }
    quint64 best = n / 2;
    quint64 step = n / 4;
    show(best);
    while (step > 2) {
        if (trial(best + step))
            best += step;
        else
            step /= 2;
    }
    show(best);
    return best;
}

} // namespace allocprobe
