#pragma once
// The address space the program needs to start, against the limit the
// process runs under (RLIMIT_AS, set by `ulimit -v` or `prlimit --as`).
// Below it the GL driver, Qt or a thread start would fail somewhere inside
// the start-up, where the program can no longer say why.

#include <QString>
#include <QtGlobal>

namespace addressspace {

// Processors the program may run on: those its affinity allows (taskset,
// a container's processor set), which the GL driver's drawing threads and
// the program's workers follow; every processor online when unknown.
int processors();
// Bytes the start-up needs when running on this many processors: the
// libraries and the first GL context, and per thread (the driver's
// drawing threads, Qt's, the program's own) its stack and the C library's
// allocation arena.
quint64 startupNeed(int processors);
// Bytes the first draw of a stack takes on top of the start-up, whatever
// the stack, when running on this many processors: the driver compiles the
// view's shaders and the load starts its workers, one a processor. The
// stack itself is the load's to weigh (loadcost), which keeps this room
// back so that a stack that fits is also drawn.
quint64 drawRoom(int processors);
// Bytes a thread that allocates takes: its stack and the allocation arena
// the C library gives it (the load's workers, the loading thread).
quint64 threadRoom();
// Of the first draw's room, what the driver takes whatever the processors
// (drawRoom less the load's workers).
quint64 driverDrawRoom();
// Bytes the loading thread keeps once a load has run on it, whatever the
// road: its stack while it runs, and the allocation arena the C library
// gave it, which stays after the thread has ended.
quint64 loadingThreadRoom();
// Bytes a frame of the view may take beyond what the program holds when
// its pass starts, whatever the processors: the pass's thread, with a
// new allocation arena of the C library when another thread still holds
// the last one (right after an image operation, whose thread is ending),
// and the driver compiling the view's programs again for the changed
// stack. Under a limit the view draws only while that much is left.
quint64 frameRoom();
// Bytes a frame drawn off-screen (a movie's, a snapshot's) may take: the
// driver compiling its programs for the buffer on the GUI thread. Without
// that room the driver would end the program, so the frame is not drawn.
quint64 offscreenFrameRoom();
// The process's address-space limit in bytes; 0 when there is none.
quint64 currentLimit();
// The sentence that refuses the start under `limit` bytes, or an empty
// string when the limit leaves room (or there is none).
QString refusal(quint64 limit, quint64 need);

// Threads that run at once once started on a machine with this many
// processors: the GL driver's drawing threads (one a processor) and its
// others, the window system's event reader, the session bus connection of
// the accessibility bridge, the view's pass and the workers. Measured: 20
// on 8 processors.
inline int startupThreads(int processors) { return processors + 12; }
// Starts `count` threads that run at once, each with a small stack, and ends
// them again. Empty when they all started; otherwise the sentence that
// refuses the start, with the system's reason. The thread limit (ulimit -u,
// counted over every process of the user) is seen only this way: a thread
// the start-up cannot make is waited for without end.
QString threadRefusal(int count);

} // namespace addressspace
