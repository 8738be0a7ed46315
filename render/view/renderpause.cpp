/*
 * Runs a change at once if the render mutex is free, otherwise stops the view's pass first; the
 * scale write takes the same path.
 */
#include "render/view/renderpause.h"
#include "render/view/gelkwidget.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <QMutex>

void runWithRenderMutex(GelkWidget* view, const std::function<void()>& change)
{
    QMutex* mutex = viewContext()->renderMutex();
    if (mutex->tryLock()) {
        change();
        mutex->unlock();
        return;
    }
    int spin[3] = {0, 0, 0};
    if (view != nullptr) {
        for (int i = 0; i < 3; ++i)
            spin[i] = view->spin[i];
        view->stopRendering(); // waits for the pass, which then unlocks
    }
    // With a null view nothing was stopped, so this blocks until the holder unlocks.
    mutex->lock();
    change();
    mutex->unlock();
    if (view != nullptr)
        for (int i = 0; i < 3; ++i)
            view->spin[i] = spin[i];
}

void writeStackScale(GelkWidget* view, VoxelArray* stack, double x, double y, double z)
{
    if (stack == nullptr)
        return;
    // Capturing by reference works because the change has run before this call returns.
    runWithRenderMutex(view, [&] {
        stack->scale[0] = x;
        stack->scale[1] = y;
        stack->scale[2] = z;
    });
}
