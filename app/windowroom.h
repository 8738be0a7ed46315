#pragma once
// Address space kept back for the windows while long work runs under an
// address-space limit (ulimit -v, prlimit --as).
//
// A window takes its memory from the window system when it is first drawn
// or grows: the X backing store's shared segment, or the C library's memory
// when that fails. Neither can report a failure to the program; Qt then
// draws into nothing and the program ends by a signal. An image operation,
// on the other hand, catches its allocation failures and says so in a box.
// So while an operation runs it holds this room: its allocations fail while
// the room is still there, and the room is given back before its box, the
// refreshed windows and whatever the user opens next are drawn.
//
// Without a limit nothing is held. GUI thread.

#include <QtGlobal>

namespace windowroom {

// The room held: enough for the boxes and dialogs opened after an
// operation that ran out of memory, with a thread of the statistics
// dialog and the C library's arena for it, and for the driver to draw the
// changed stack as it drew the stack first.
quint64 wanted();
// Holds the room, or as much of it as the address space has left; does
// nothing when it is held already or there is no limit. Returns the bytes
// held.
quint64 hold();
// Gives the room back to the windows.
void give();
// Bytes held now.
quint64 held();

} // namespace windowroom
