#pragma once
// The render thread of a view that draws through ARB fragment programs
// (render mode 1 on cards with float buffers, 2 on cards with ARB fragment
// programs only). Every slice binds its samples on texture unit 0, the
// channel's palette texture on unit 1 and, with depth correction, the
// channel's depth curve on unit 2; the application's fragment program looks
// the sample up. It keeps that program compiled for the current stack and
// draws quad-buffer stereo.

#include "render/view/fragmentprogramsource.h"
#include "render/view/glthread.h"

class NvidiaThread : public GLThread
{
    Q_OBJECT
public:
    explicit NvidiaThread(GelkWidget* widget);

    // Id of the program this thread compiled last; 0 before the first.
    // Render thread only (tests read it after the pass ended): no lock.
    int shaderId = 0;

    void render() override;
    void drawAnnotations() override;
    GLuint buildRenderList(int orientation, int bricksPerSlice, int setStart, int first, int last,
                           int step) override;
    void drawNoStackMessage() override;
    void drawScaleBar() override;
    void drawTimeLabel() override;
    void drawFrameRate() override;
    void resize(const QSize& size) override;
    void disablePaletteTexturing() override;
    void enablePaletteTexturing() override;
    // Unused: a render list of 257 view-aligned quads.
    virtual GLuint buildViewAlignedRenderList(int orientation, int bricksPerSlice, int setStart);
    // Shows that the program did not compile and ends the pass.
    virtual void drawShaderError();

protected:
    void enableSliceColouring() override;
    bool prepareFrame(VoxelArray* stack) override;
    void afterFrame() override;
    // Steps of the quad-buffer frame, apart so that their order can be
    // followed where no stereo buffers exist.
    virtual void selectDrawBuffer(GLenum buffer);
    virtual void drawVolume(int orientation, GLuint list);

private:
    // Compiles the program when the flags ask for it; false (after the
    // error frame, which ends the pass) when it does not compile.
    // Tells the program's listener the result.
    bool updateProgram(VoxelArray* stack);
    bool compileFlagged(VoxelArray* stack, class FragmentProgram* program);
    void drawNormalView(bool box);
    void bindSliceTextures(GLuint palette, GLuint curve, bool depthCorrected);

    // What the program in use was written for; render thread only. A
    // current stack that needs another text (another texture target, depth
    // or channel count) has the program written anew.
    FragmentProgramSource m_programSource;
    bool m_haveProgramSource = false; // render thread only
};
