#include "render/view/nvidiathread.h"

NvidiaThread::NvidiaThread(GelkWidget* widget)
    : GLThread(widget)
{
    programDirty = true;
}
