#pragma once
// Whether the address space has room for the view to draw a frame, under an
// address-space limit (ulimit -v, prlimit --as).
//
// The GL driver takes what a frame needs as it draws: the pass's thread and,
// when no ended thread left one, its own allocation arena; the fragment
// programs it compiles again when the stack changed. It cannot report a
// failure of any of it: it ends the program. So before a pass the view asks
// for that room as address space only (nothing is touched, no memory is
// used) and gives it back at once; without the room it does not draw.
//
// Without a limit nothing is asked. Any thread.

#include <QtGlobal>

namespace frameroom {

// The process's address-space limit in bytes; 0 when there is none.
quint64 limit();
// True when `bytes` more address space can be had now (always without a
// limit).
bool fits(quint64 bytes);
// Bytes the limit leaves the process now; 0 without a limit.
quint64 left();

} // namespace frameroom
