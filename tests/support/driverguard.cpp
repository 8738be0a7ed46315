#include "tests/support/driverguard.h"

#include <dlfcn.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

// The C library's own allocator, under the names it keeps for programs that
// replace the public ones.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {

// One slot is two pages: the block at the end of the first, the second
// never accessible. Slots are carved from one reserved region, so that
// free() tells a guarded block by its address alone.
constexpr std::size_t PageBytes = 4096;
constexpr std::size_t SlotBytes = 2 * PageBytes;
constexpr std::size_t SlotCount = 1u << 18; // 2 GiB of address space, reserved only
// Each live slot splits the region into two more mappings; stay well below
// the kernel's default limit of 65530 mappings a process.
constexpr std::size_t LiveSlotLimit = 24000;
constexpr std::size_t Alignment = 16; // what malloc promises on x86-64

// All of this state is constant-initialised: the allocation functions run
// before any constructor of the program.
std::atomic<char*> region{nullptr};
std::atomic<std::size_t> guardBytes{0}; // 0: no block is guarded
std::atomic<long long> guardedTotal{0};

struct Range
{
    std::uintptr_t begin, end;
};
constexpr int RangeLimit = 8;
Range driverRanges[RangeLimit];
std::atomic<int> driverRangeCount{0};

std::atomic_flag slotLock = ATOMIC_FLAG_INIT; // guards everything below
std::size_t freshSlots = 0;   // slots ever made readable
std::size_t liveSlots = 0;
std::uint32_t freeSlots[LiveSlotLimit];
std::size_t freeSlotCount = 0;
std::uint32_t blockBytes[SlotCount]; // requested size of each slot's block

struct SlotLocker
{
    SlotLocker()
    {
        while (slotLock.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SlotLocker() { slotLock.clear(std::memory_order_release); }
};

std::size_t roundedUp(std::size_t bytes)
{
    return bytes == 0 ? Alignment : (bytes + Alignment - 1) / Alignment * Alignment;
}

// The slot of p, or -1 when p is not a guarded block.
long slotOf(const void* p)
{
    const char* base = region.load(std::memory_order_acquire);
    const char* c = static_cast<const char*>(p);
    if (base == nullptr || c < base || c >= base + SlotCount * SlotBytes)
        return -1;
    return long(std::size_t(c - base) / SlotBytes);
}

bool fromDriver(const void* caller)
{
    const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(caller);
    const int n = driverRangeCount.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
        if (a >= driverRanges[i].begin && a < driverRanges[i].end)
            return true;
    return false;
}

bool wanted(std::size_t bytes, const void* caller)
{
    const std::size_t limit = guardBytes.load(std::memory_order_relaxed);
    return limit != 0 && bytes <= limit && fromDriver(caller);
}

// A block of `bytes` ending where its slot's inaccessible page begins;
// null when no slot is left (the caller takes the C library's then).
void* placeGuarded(std::size_t bytes)
{
    char* base = region.load(std::memory_order_acquire);
    std::size_t slot;
    {
        SlotLocker lock;
        if (freeSlotCount > 0) {
            slot = freeSlots[--freeSlotCount];
        } else {
            if (liveSlots >= LiveSlotLimit || freshSlots >= SlotCount)
                return nullptr;
            slot = freshSlots;
            if (mprotect(base + slot * SlotBytes, PageBytes, PROT_READ | PROT_WRITE) != 0)
                return nullptr;
            ++freshSlots;
        }
        ++liveSlots;
        blockBytes[slot] = std::uint32_t(bytes);
    }
    guardedTotal.fetch_add(1, std::memory_order_relaxed);
    return base + slot * SlotBytes + PageBytes - roundedUp(bytes);
}

void releaseGuarded(long slot)
{
    // The page stays readable and is handed out again: only reads past a
    // live block are the fault looked for.
    SlotLocker lock;
    freeSlots[freeSlotCount++] = std::uint32_t(slot);
    --liveSlots;
}

std::size_t guardedSize(long slot)
{
    return roundedUp(blockBytes[slot]);
}

std::size_t (*libcUsableSize)(void*) = nullptr;

std::size_t usableSize(void* p)
{
    const long slot = slotOf(p);
    if (slot >= 0)
        return guardedSize(slot);
    if (p == nullptr || libcUsableSize == nullptr)
        return 0;
    return libcUsableSize(p);
}

void* allocate(std::size_t bytes, const void* caller)
{
    if (wanted(bytes, caller))
        if (void* p = placeGuarded(bytes))
            return p;
    return __libc_malloc(bytes);
}

void release(void* p)
{
    const long slot = slotOf(p);
    if (slot >= 0)
        releaseGuarded(slot);
    else
        __libc_free(p);
}

void* resize(void* p, std::size_t bytes, const void* caller)
{
    if (p == nullptr)
        return allocate(bytes, caller);
    const long slot = slotOf(p);
    if (slot < 0 && !wanted(bytes, caller))
        return __libc_realloc(p, bytes);
    if (bytes == 0) {
        release(p);
        return nullptr;
    }
    void* moved = allocate(bytes, caller);
    if (moved == nullptr)
        return nullptr;
    const std::size_t old = slot >= 0 ? std::size_t(blockBytes[slot]) : usableSize(p);
    std::memcpy(moved, p, old < bytes ? old : bytes);
    release(p);
    return moved;
}

// ------------------------------------------------------------ the fault

struct sigaction previousAction;

void writeText(const char* text)
{
    (void)!write(2, text, std::strlen(text));
}

void writeNumber(unsigned long long n)
{
    char digits[24];
    int i = int(sizeof digits);
    digits[--i] = '\0';
    do {
        digits[--i] = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    writeText(digits + i);
}

void faulted(int signal, siginfo_t* info, void* context)
{
    const long slot = slotOf(info->si_addr);
    if (slot >= 0) {
        const char* base = region.load();
        const char* pageEnd = base + std::size_t(slot) * SlotBytes + PageBytes;
        const char* at = static_cast<const char*>(info->si_addr);
        if (at >= pageEnd) {
            writeText("\n*** the GL driver read ");
            writeNumber(std::size_t(at - pageEnd));
            writeText(" bytes past the end of a block of ");
            writeNumber(guardedSize(slot));
            writeText(" bytes it allocated\n");
        }
    }
    // The previous handler (or the default action) takes the same fault
    // when the instruction runs again.
    sigaction(signal, &previousAction, nullptr);
    (void)context;
}

int findDriver(struct dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    if (name == nullptr || std::strstr(name, "_dri.so") == nullptr)
        return 0;
    std::uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_X) == 0)
            continue;
        const std::uintptr_t begin = info->dlpi_addr + h.p_vaddr;
        lo = begin < lo ? begin : lo;
        hi = begin + h.p_memsz > hi ? begin + h.p_memsz : hi;
    }
    const int n = driverRangeCount.load();
    if (hi > lo && n < RangeLimit) {
        driverRanges[n] = {lo, hi};
        driverRangeCount.store(n + 1, std::memory_order_release);
    }
    return 0;
}

} // namespace

// ------------------------------------------------------------ replacements

extern "C" {

void* malloc(size_t bytes)
{
    return allocate(bytes, __builtin_return_address(0));
}

void* calloc(size_t count, size_t size)
{
    const void* caller = __builtin_return_address(0);
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    const std::size_t bytes = count * size;
    if (wanted(bytes, caller))
        if (void* p = placeGuarded(bytes)) {
            std::memset(p, 0, bytes);
            return p;
        }
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t bytes)
{
    return resize(p, bytes, __builtin_return_address(0));
}

void* reallocarray(void* p, size_t count, size_t size)
{
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    return resize(p, count * size, __builtin_return_address(0));
}

void free(void* p)
{
    release(p);
}

size_t malloc_usable_size(void* p)
{
    return usableSize(p);
}

} // extern "C"

namespace testsupport {

GuardDriverBlocks::GuardDriverBlocks(std::size_t maxBytes)
{
    if (libcUsableSize == nullptr)
        libcUsableSize = reinterpret_cast<std::size_t (*)(void*)>(dlsym(RTLD_NEXT, "malloc_usable_size"));
    if (region.load() == nullptr) {
        void* r = mmap(nullptr, SlotCount * SlotBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                       -1, 0);
        if (r == MAP_FAILED)
            return;
        region.store(static_cast<char*>(r), std::memory_order_release);
    }
    if (driverRangeCount.load() == 0)
        dl_iterate_phdr(findDriver, nullptr);
    if (driverRangeCount.load() == 0)
        return;
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = faulted;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, &previousAction);
    m_guardedBefore = guardedTotal.load();
    guardBytes.store(maxBytes);
    m_active = true;
}

GuardDriverBlocks::~GuardDriverBlocks()
{
    if (!m_active)
        return;
    guardBytes.store(0);
    sigaction(SIGSEGV, &previousAction, nullptr);
}

long long GuardDriverBlocks::guarded() const
{
    return guardedTotal.load() - m_guardedBefore;
}

} // namespace testsupport
