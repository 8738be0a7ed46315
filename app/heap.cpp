#include "app/heap.h"

#include <malloc.h>

void heapGivesBackLargeBlocks()
{
    // A fixed threshold also stops the library raising it.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}
