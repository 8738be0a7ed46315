#pragma once
// Reads past the end of the GL driver's own blocks, made to fault at once.
//
// While a GuardDriverBlocks lives, every block of at most maxBytes bytes
// that code inside the loaded DRI driver library asks for from malloc,
// calloc or realloc is placed at the very end of a readable page whose next
// page is inaccessible: a read even one aligned word past such a block ends
// the program with SIGSEGV, at the reading instruction, instead of reading
// whatever the heap holds there. Before the fault the program prints which
// block was overrun and by how much. Blocks of other libraries, the program
// and the C++ allocation functions stay in the C library's heap.
//
// The replacement allocation functions live in driverguard.cpp and enter a
// test program only when it uses this class: they replace the C library's
// for every library of the process, including the driver loaded later.
// The driver must be loaded (a GL context made) before a guard is started.
#include <cstddef>

namespace testsupport {

class GuardDriverBlocks
{
public:
    explicit GuardDriverBlocks(std::size_t maxBytes = 4096);
    ~GuardDriverBlocks();
    GuardDriverBlocks(const GuardDriverBlocks&) = delete;
    GuardDriverBlocks& operator=(const GuardDriverBlocks&) = delete;

    // False when no DRI driver library is loaded in the process (nothing is
    // guarded then).
    bool active() const { return m_active; }
    // Blocks placed against an inaccessible page since this guard began.
    long long guarded() const;

private:
    bool m_active = false;
    long long m_guardedBefore = 0;
};

} // namespace testsupport
