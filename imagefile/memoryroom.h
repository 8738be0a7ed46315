#pragma once
// The memory a process can still take, for the checks made before a stack
// is read: Gelk2's load cost and Kalvern's open ask here. Any thread.

#include <QtGlobal>

namespace memoryroom {

// Bytes the address-space limit (ulimit -v, prlimit --as) leaves the
// process now; a very large number without a limit.
double addressSpaceLeft();
// Bytes the system can still give: the least of its control group's
// memory limit less what the group holds and the memory the system has
// available; a very large number when neither is known.
double systemLeft();
// The least of both.
double available();

} // namespace memoryroom
