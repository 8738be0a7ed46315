#pragma once
// Changes to what a render pass reads in several fields at once (the crop
// box of a stack, the camera values) are made while no pass draws: a
// running pass is asked to end after its frame, the change is made under
// the application's render mutex, and the caller then starts rendering
// again (a spinning view spins on). GUI thread.

#include <functional>

class GelkWidget;

class RenderStateEdit
{
public:
    // Runs `change` with the render mutex held; false, without running it,
    // when there is no application.
    static bool apply(GelkWidget* view, const std::function<void()>& change);
};
