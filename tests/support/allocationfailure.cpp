/*
 * Replaces the program's global new and delete with versions over malloc and free that throw
 * std::bad_alloc from a size threshold upwards. A LargeAllocationsFail sets the threshold when
 * built and puts the previous one back when destroyed, so nested ones must end in reverse order.
 */
#include "tests/support/allocationfailure.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// 0: nothing refused.
std::atomic<std::size_t> smallestRefused{0};
std::atomic<int> refusals{0};

void* allocate(std::size_t bytes)
{
    const std::size_t limit = smallestRefused.load(std::memory_order_relaxed);
    if (limit != 0 && bytes >= limit) {
        refusals.fetch_add(1);
        throw std::bad_alloc();
    }
    // malloc may return null for zero bytes, which would pass for a failure here; new must return
    // a valid pointer.
    if (bytes == 0)
        bytes = 1;
    if (void* p = std::malloc(bytes))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t bytes)
{
    return allocate(bytes);
}

void* operator new[](std::size_t bytes)
{
    return allocate(bytes);
}

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept
{
    try {
        return allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace testsupport {

// Zero in smallestRefused means no limit, so 0 becomes 1: requests of one byte or more then fail.
LargeAllocationsFail::LargeAllocationsFail(std::size_t bytes)
    : m_previous(smallestRefused.exchange(bytes == 0 ? 1 : bytes))
    , m_refusedBefore(refusals.load())
{
}

LargeAllocationsFail::~LargeAllocationsFail()
{
    smallestRefused.store(m_previous);
}

int LargeAllocationsFail::refused() const
{
    return refusals.load() - m_refusedBefore;
}

} // namespace testsupport
