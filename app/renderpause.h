#pragma once
// Holds the render mutex for a change of values that a render pass reads
// while it draws (the watermark text, the flash rate). A pass holds the
// mutex for as long as the view spins, so a pass that is running is first
// ended; the spin it had is given back and the view drawn again when the
// pause ends. GUI thread.

#include <atomic>

class GelkApplication;
class GelkWidget;

class RenderPause
{
public:
    explicit RenderPause(GelkApplication* app);
    ~RenderPause();
    RenderPause(const RenderPause&) = delete;
    RenderPause& operator=(const RenderPause&) = delete;

private:
    GelkApplication* m_app;
    GelkWidget* m_view = nullptr; // the view whose pass was ended, or null
    int m_spin[3] = {0, 0, 0};
};
