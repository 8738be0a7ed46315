/*
 * Picks a drawing path from capability flags and keeps one program-wide pointer to the
 * capabilities in force. Readers get built-in defaults while that pointer is null; the scoped
 * class points it at its own copy and later restores the earlier one.
 */
#include "render/rendercaps.h"

#include <atomic>

namespace {
const RenderCapabilities defaults;
std::atomic<const RenderCapabilities*> installed{nullptr};
} // namespace

RenderMode RenderCapabilities::chooseRenderMode() const
{
    // The order is the preference: with both floatBuffer and palettedTexture set, float buffers
    // win.
    if (floatBuffer)
        return RenderFloatBuffer;
    if (palettedTexture)
        return RenderPalettedTextures;
    if (fragmentProgram)
        return RenderArbFragment;
    return RenderUnsupported;
}

std::mutex& brickLimitMutex()
{
    static std::mutex mutex;
    return mutex;
}

BrickLimits brickLimits(const RenderCapabilities& caps)
{
    std::lock_guard<std::mutex> lock(brickLimitMutex());
    return {caps.texDimLimit2D, caps.texDimLimit3D};
}

void setBrickLimits(RenderCapabilities& caps, int limit2D, int limit3D)
{
    std::lock_guard<std::mutex> lock(brickLimitMutex());
    caps.texDimLimit2D = limit2D;
    caps.texDimLimit3D = limit3D;
}

const RenderCapabilities& renderCapabilities()
{
    const RenderCapabilities* caps = installed.load(std::memory_order_acquire);
    return caps ? *caps : defaults;
}

void installRenderCapabilities(const RenderCapabilities* caps)
{
    // Pairs with the acquire loads, so a thread that sees the new pointer also sees the fields
    // written before it was installed.
    installed.store(caps, std::memory_order_release);
}

ScopedRenderCapabilities::ScopedRenderCapabilities(const RenderCapabilities& caps)
    : value(caps), m_previous(installed.load(std::memory_order_acquire))
{
    installRenderCapabilities(&value);
}

// Scopes have to end in reverse order of creation, or the pointer put back may refer to a copy
// already destroyed.
ScopedRenderCapabilities::~ScopedRenderCapabilities()
{
    installRenderCapabilities(m_previous);
}
