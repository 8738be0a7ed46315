#include "render/view/viewcontext.h"
#include "render/gl/glextensions.h"

#include <atomic>

namespace {
std::atomic<ViewContext*> installed{nullptr};

ViewContext* standIn()
{
    static ViewContext context;
    return &context;
}
} // namespace

double ViewContext::secondsPerTick() const
{
    return glplatform::secondsPerTick();
}

ViewContext* viewContext()
{
    ViewContext* c = installed.load();
    return c ? c : standIn();
}

void installViewContext(ViewContext* context)
{
    installed.store(context);
}
