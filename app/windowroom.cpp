#include "app/windowroom.h"

#include "app/addressspace.h"

#include <sys/mman.h>

#include <algorithm>

namespace windowroom {

namespace {

constexpr quint64 MiB = quint64(1) << 20;
// The smallest room worth holding: a message box's backing store.
constexpr quint64 Smallest = 4 * MiB;

void* room = nullptr;
quint64 roomBytes = 0;

} // namespace

quint64 wanted()
{
    // The next frame may have the driver compile its programs again (the
    // stack's depth can change with the samples), which needs as much as
    // the first draw of a stack: an operation that succeeds must leave that.
    return std::max<quint64>(96 * MiB, addressspace::drawRoom(addressspace::processors()));
}

quint64 hold()
{
    if (room != nullptr || addressspace::currentLimit() == 0)
        return roomBytes;
    // Address space only: nothing is touched, so no memory is used, but
    // the limit counts it.
    for (quint64 bytes = wanted(); bytes >= Smallest; bytes /= 2) {
        void* at = mmap(nullptr, size_t(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at != MAP_FAILED) {
            room = at;
            roomBytes = bytes;
            break;
        }
    }
    return roomBytes;
}

void give()
{
    if (room == nullptr)
        return;
    munmap(room, size_t(roomBytes));
    room = nullptr;
    roomBytes = 0;
}

quint64 held()
{
    return roomBytes;
}

} // namespace windowroom
