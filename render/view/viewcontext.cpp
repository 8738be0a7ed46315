/*
 * Keeps one process-wide context pointer and answers with a default-built ViewContext while it is
 * null. The pointer is atomic, so threads may look it up during an install; the key-frame helpers
 * take the list lock themselves.
 */
#include "render/view/viewcontext.h"
#include "render/gl/driverfence.h"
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

int ViewContext::appendKeyFrame(KeyFrame* frame)
{
    const ListLock lock(listMutex());
    keyFrames().push_back(frame);
    return int(keyFrames().size());
}

int ViewContext::keyFrameCount()
{
    const ListLock lock(listMutex());
    return int(keyFrames().size());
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
