#pragma once
// Changes to what a render pass reads, made from the GUI thread under the
// render mutex that every pass holds from start to end.

#include <functional>

class GelkWidget;
class VoxelArray;

// GUI thread: runs `change` with the render mutex held. When a pass of the
// view holds the mutex (it is drawing, or spinning for as long as the spin
// lasts), the pass is stopped first and the view's spin is given back to it
// afterwards, so the caller's next startRendering spins on as before.
void runWithRenderMutex(GelkWidget* view, const std::function<void()>& change);

// GUI thread: sets the stack's scale along x, y and z under the render mutex.
void writeStackScale(GelkWidget* view, VoxelArray* stack, double x, double y, double z);
