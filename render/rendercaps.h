#pragma once
// What the graphics driver lets the drawing code do: the extension flags and
// texture limits the probes found, the brick limits of the settings, and the
// rule that picks a drawing path from them. A plain value with no GL in it:
// the application owns the one the program uses and installs it here; tests
// build one directly.

#include <mutex>

// The drawing path of a view, chosen once from the driver's capabilities.
enum RenderModeValue {
    RenderPalettedTextures = 0, // GLThread
    RenderFloatBuffer = 1,      // NvidiaThread on a card with float buffers
    RenderArbFragment = 2,      // NvidiaThread on a card with ARB fragment programs
    RenderUnsupported = 3       // LostCauseThread
};
typedef int RenderMode;

struct RenderCapabilities
{
    bool fragmentProgram = false;
    bool floatBuffer = false;
    bool atiFragmentShader = false;
    bool multitexture = false;
    bool palettedTexture = false;
    bool sharedTexturePalette = false;
    bool texture3D = false;
    bool pbuffer = false;

    int max1DTextureSize = 0;
    int max2DTextureSize = 0;
    int max3DTextureSize = 0;

    // Largest edge of a texture brick: 2-D and rectangle bricks, 3-D bricks.
    int texDimLimit2D = 1024;
    int texDimLimit3D = 512;

    // The drawing path the flags allow, in the order 1, 0, 2, 3.
    RenderMode chooseRenderMode() const;
    bool supportsHighBitDepth() const { return floatBuffer || atiFragmentShader; }
    // True for the paths that draw samples through fragment programs (and
    // so use multitexture coordinates).
    static bool drawsWithFragmentPrograms(RenderMode mode)
    {
        return mode == RenderFloatBuffer || mode == RenderArbFragment;
    }
};

// The two brick limits, taken together.
struct BrickLimits
{
    int limit2D;
    int limit3D;
};
// Guards texDimLimit2D and texDimLimit3D of every capabilities value: the
// preferences write them in the GUI thread while a load lays out bricks.
std::mutex& brickLimitMutex();
// caps' brick limits, read under brickLimitMutex (any thread).
BrickLimits brickLimits(const RenderCapabilities& caps);
// Writes caps' brick limits under brickLimitMutex (GUI thread).
void setBrickLimits(RenderCapabilities& caps, int limit2D, int limit3D);

// The capabilities the drawing code follows: the installed value, or the
// defaults (no extensions, no limits) when none is installed.
const RenderCapabilities& renderCapabilities();
// Installs the owner's value (it must outlive the installation); null puts
// the defaults back.
void installRenderCapabilities(const RenderCapabilities* caps);

// Installs a copy for one scope and puts the previous one back.
class ScopedRenderCapabilities
{
public:
    explicit ScopedRenderCapabilities(const RenderCapabilities& caps);
    ~ScopedRenderCapabilities();
    ScopedRenderCapabilities(const ScopedRenderCapabilities&) = delete;
    ScopedRenderCapabilities& operator=(const ScopedRenderCapabilities&) = delete;

    RenderCapabilities value;

private:
    const RenderCapabilities* m_previous;
};
