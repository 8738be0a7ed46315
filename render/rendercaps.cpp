#include "render/rendercaps.h"

#include <atomic>

namespace {
const RenderCapabilities defaults;
std::atomic<const RenderCapabilities*> installed{nullptr};
} // namespace

RenderMode RenderCapabilities::chooseRenderMode() const
{
    if (floatBuffer)
        return RenderFloatBuffer;
    if (palettedTexture)
        return RenderPalettedTextures;
    if (fragmentProgram)
        return RenderArbFragment;
    return RenderUnsupported;
}

const RenderCapabilities& renderCapabilities()
{
    const RenderCapabilities* c = installed.load();
    return c ? *c : defaults;
}

void installRenderCapabilities(const RenderCapabilities* capabilities)
{
    installed.store(capabilities);
}

ScopedRenderCapabilities::ScopedRenderCapabilities(const RenderCapabilities& value)
    : m_value(value), m_previous(installed.load())
{
    installRenderCapabilities(&m_value);
}

ScopedRenderCapabilities::~ScopedRenderCapabilities()
{
    installRenderCapabilities(m_previous);
}
