#pragma once
// What the graphics driver offers, as a plain value with no GL in it. The
// application probes the driver once and installs its value; drawing code
// reads renderCapabilities() and never the application itself.

enum RenderModeValue {
    RenderPalettedTextures = 0, // GLThread
    RenderFloatBuffer = 1,      // NvidiaThread on a card with float buffers
    RenderArbFragment = 2,      // NvidiaThread on a card with ARB fragment programs
    RenderUnsupported = 3       // LostCauseThread
};
typedef int RenderMode;

struct RenderCapabilities
{
    bool fragmentProgram = false, floatBuffer = false, atiFragmentShader = false, multitexture = false,
         palettedTexture = false, sharedTexturePalette = false, texture3D = false, pbuffer = false;
    int max1DTextureSize = 0, max2DTextureSize = 0, max3DTextureSize = 0;
    int texDimLimit2D = 1024, texDimLimit3D = 512; // the "/2DTexDimLimit" and "/3DTexDimLimit" settings

    // The drawing path the flags allow, tried in the order 1, 0, 2, 3.
    RenderMode chooseRenderMode() const;
    bool supportsHighBitDepth() const { return floatBuffer || atiFragmentShader; }
};

// The installed capabilities, or defaults (nothing supported) when none is.
const RenderCapabilities& renderCapabilities();
// The owner keeps the value alive while it is installed; null restores the defaults.
void installRenderCapabilities(const RenderCapabilities* capabilities);

// Installs a copy of a value for one scope and restores the previous one after (tests).
class ScopedRenderCapabilities
{
public:
    explicit ScopedRenderCapabilities(const RenderCapabilities& value);
    ~ScopedRenderCapabilities();
    ScopedRenderCapabilities(const ScopedRenderCapabilities&) = delete;
    ScopedRenderCapabilities& operator=(const ScopedRenderCapabilities&) = delete;

private:
    RenderCapabilities m_value;
    const RenderCapabilities* m_previous;
};
