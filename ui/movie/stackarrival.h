#pragma once
// The stack a movie is made of, when the Save comes before it: a stack
// named on the command line, or opened just before, is read on the loading
// thread and arrives once the windows are up.

class GelkApplication;
class VoxelArray;

// GUI thread. The application's current stack; when it has none while the
// loading thread loads one, or has posted one not yet added, that one once
// it has arrived (events go on meanwhile: the load's progress box and its
// Cancel). Null when no stack arrives.
VoxelArray* waitForLoadingStack(GelkApplication* app);
