#pragma once
// The render thread of a view that draws through ARB fragment programs
// (render modes 1 and 2).

#include "render/view/glthread.h"

class NvidiaThread : public GLThread
{
    Q_OBJECT
public:
    explicit NvidiaThread(GelkWidget* widget);

    int shaderId = 0;
};
