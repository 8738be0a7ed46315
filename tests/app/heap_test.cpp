// Under an address-space limit, large blocks freed go back to the system,
// even when a thread's arena holds them among smaller blocks that live on
// (the GL driver's texture storage among its own records): what the program
// gives back leaves room for the next frame.
#include "app/heap.h"

#include <gtest/gtest.h>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

quint64 addressSpace()
{
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return quint64(pages) * quint64(sysconf(_SC_PAGESIZE));
}

} // namespace

TEST(Heap, LargeBlocksFreedOnAThreadGiveBackTheirAddressSpace)
{
    // Under a limit, set after the start (a generous one: 2 GB more).
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
    rlimit limit = old;
    limit.rlim_cur = rlim_t(addressSpace() + (quint64(2) << 30));
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur < limit.rlim_cur)
        limit.rlim_cur = old.rlim_cur;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &limit), 0);
    heapGivesBackLargeBlocks();
    // A large block freed first, as the load frees its buffers: the C
    // library's own rule would now keep blocks of this size in its heaps.
    void* first = std::malloc(size_t(8) << 20);
    ASSERT_NE(first, nullptr);
    static_cast<volatile char*>(first)[0] = 1;
    asm volatile("" : : "g"(first) : "memory"); // kept, not folded away
    std::free(first);

    // For each size of slice texture, 240 MB of blocks made on a thread of
    // its own, with now and then a smaller block that stays (and keeps the
    // arena's heaps where they are), then the large ones freed: the address
    // space falls back to about what it was.
    for (const size_t block : {size_t(256) << 10, size_t(2) << 20, size_t(6) << 20}) {
        SCOPED_TRACE(block);
        const int count = int((size_t(240) << 20) / block);
        std::vector<void*> small;
        quint64 held = 0;
        quint64 left = 0;
        std::thread([&] {
            std::vector<void*> large;
            large.reserve(size_t(count));
            small.reserve(41);
            std::free(std::malloc(64)); // the thread's arena, made before the count
            const quint64 before = addressSpace();
            for (int i = 0; i < count; ++i) {
                large.push_back(std::malloc(block));
                if (i % (count / 40) == 0)
                    small.push_back(std::malloc(64 << 10));
            }
            held = addressSpace() - before;
            for (void* p : large)
                std::free(p);
            left = addressSpace() - before;
        }).join();
        for (void* p : small)
            std::free(p);
        EXPECT_LT(left, quint64(24) << 20) << "of " << held << " bytes taken";
    }
    setrlimit(RLIMIT_AS, &old);
}
