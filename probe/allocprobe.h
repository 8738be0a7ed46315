#pragma once
// The largest-allocation search, kept apart from the window so that it can be
// run with any allocator and checked without a display.
#include <QtGlobal>
#include <cstdint>
#include <functional>

namespace allocprobe {

// Bytes of `count` elements of `elementSize` bytes, or false when the product
// does not fit in the largest size one allocation may ask for.
bool byteSize(quint64 count, quint64 elementSize, std::size_t& bytes);

// One real trial: allocates `count` elements of `elementSize` bytes as one
// char array and frees it at once. False when the size cannot be asked for
// or the allocator refuses it.
bool tryAllocate(quint64 count, quint64 elementSize);

// Doubles a count from 1024 until a trial fails, then adds ever smaller
// steps to the last success. `show` gets the first answer (the last count
// that succeeded while doubling) and the final one. Returns the final answer.
quint64 findLargest(const std::function<bool(quint64)>& trial,
                    const std::function<void(quint64)>& show);

} // namespace allocprobe
