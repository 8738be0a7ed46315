#pragma once
// The address space the program needs to start, against the limit the
// process runs under (RLIMIT_AS, set by `ulimit -v` or `prlimit --as`).
// Below it the GL driver, Qt or a thread start would fail somewhere inside
// the start-up, where the program can no longer say why.

#include <QString>
#include <QtGlobal>

namespace addressspace {

// Bytes the start-up needs on a machine with this many processors: the
// libraries and the first GL context, and per thread (the driver's
// drawing threads, Qt's, the program's own) its stack and the C library's
// allocation arena.
quint64 startupNeed(int processors);
// The process's address-space limit in bytes; 0 when there is none.
quint64 currentLimit();
// The sentence that refuses the start under `limit` bytes, or an empty
// string when the limit leaves room (or there is none).
QString refusal(quint64 limit, quint64 need);

} // namespace addressspace
