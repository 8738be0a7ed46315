#include "app/heap.h"

#include "app/addressspace.h"

#include <malloc.h>

#include <atomic>

void heapGivesBackLargeBlocks()
{
    static std::atomic<bool> set{false};
    if (set.load() || addressspace::currentLimit() == 0)
        return;
    // A fixed threshold also stops the library raising it.
    if (mallopt(M_MMAP_THRESHOLD, 128 * 1024) == 1)
        set = true;
}
