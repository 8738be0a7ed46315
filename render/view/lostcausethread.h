#pragma once
// The render thread of a card that can show no stacks: each pass draws a
// two-line message once (answering a frame grab with it) and ends.

#include "render/view/glthread.h"

class LostCauseThread : public GLThread
{
    Q_OBJECT
public:
    explicit LostCauseThread(GelkWidget* widget) : GLThread(widget) {}

    void initGL() override;

protected:
    void run() override;
};
