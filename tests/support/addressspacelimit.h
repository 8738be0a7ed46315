#pragma once
// No room for a new thread, for every user (root too): while a
// NoRoomForThreads lives, the address space of this process may grow by
// `bytes` only (1 MiB by default), less than a thread's stack, so that
// starting a thread fails as it does when the address space runs out.
// Allocations that need new mappings fail meanwhile as well: a test ends the
// view's pass first and keeps the window short.
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace testsupport {

class NoRoomForThreads
{
public:
    explicit NoRoomForThreads(rlim_t bytes = rlim_t(1) << 20)
    {
        getrlimit(RLIMIT_AS, &m_old);
        unsigned long pages = 0;
        if (FILE* f = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(f, "%lu", &pages) != 1)
                pages = 0;
            std::fclose(f);
        }
        rlimit limit = m_old;
        limit.rlim_cur = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + bytes;
        m_set = pages != 0 && setrlimit(RLIMIT_AS, &limit) == 0;
    }
    ~NoRoomForThreads() { setrlimit(RLIMIT_AS, &m_old); }
    NoRoomForThreads(const NoRoomForThreads&) = delete;
    NoRoomForThreads& operator=(const NoRoomForThreads&) = delete;

    // The limit is in force.
    bool set() const { return m_set; }

private:
    rlimit m_old{};
    bool m_set = false;
};

} // namespace testsupport
