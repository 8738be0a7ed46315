#pragma once
// Allocation failures on demand, for the tests of the out-of-memory paths.
// While a LargeAllocationsFail lives, every allocation through the C++
// allocation functions (new, new[], so also std::vector and SampleBuffer)
// of at least `bytes` bytes throws std::bad_alloc, in every thread of the
// test program, as it would when the address space runs out. Smaller ones,
// and memory the C library hands out directly (Qt's containers), are not
// touched. The GL driver's shader compiler allocates through new as well:
// a test ends the view's pass before it makes allocations fail.
//
// The replacement allocation functions live in allocationfailure.cpp and
// enter a test program only when it uses this class.
#include <cstddef>

namespace testsupport {

class LargeAllocationsFail
{
public:
    explicit LargeAllocationsFail(std::size_t bytes);
    ~LargeAllocationsFail();
    LargeAllocationsFail(const LargeAllocationsFail&) = delete;
    LargeAllocationsFail& operator=(const LargeAllocationsFail&) = delete;

    // Allocations refused since this one began.
    int refused() const;

private:
    std::size_t m_previous;
    int m_refusedBefore;
};

} // namespace testsupport
