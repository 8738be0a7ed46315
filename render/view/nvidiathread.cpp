/*
 * Draws the view with an ARB fragment program that colours the slices, in place of paletted
 * textures. For each frame with a stack, prepareFrame first brings the program up to date, then
 * render plays the display lists for the current view mode, and drawOverlays finishes on top. The
 * list builders record the bindings the program samples: the volume on texture unit 0, the
 * channel's palette on unit 1 and, with depth correction, its curve on unit 2. The flags
 * programDirty and programChanged decide whether a program is generated from the stack or loaded
 * from the edited text, and shaderId holds the one in use.
 */
#include "render/view/nvidiathread.h"
#include "render/gl/driverfence.h"
#include "render/palette/palette.h"
#include "render/scene/segmentationsurface.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/stereocamera.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <QDebug>
#include <QFont>
#include <GL/gl.h>
#include <GL/glext.h>
#include <atomic>
#include <cstdint>
#include <iostream>

namespace {

// The frame-rate reading of the fragment-program threads, apart from the
// paletted-texture thread's.
std::atomic<std::int64_t> lastFrameRateReading{0};

} // namespace

NvidiaThread::NvidiaThread(GelkWidget* widget_)
    : GLThread(widget_)
{
    // No program exists yet; the flag set next makes the first prepareFrame generate one.
    shaderId = 0;
    programDirty = true;
}

void NvidiaThread::resize(const QSize& size)
{
    GLThread::resize(size);
}

// ------------------------------------------------------------ the pass

bool NvidiaThread::updateProgram(VoxelArray* stack)
{
    FragmentProgram* program = context()->fragmentProgram();
    // The program samples the texture target it was written for: another
    // current stack may need another text, however it became current.
    if (program && m_haveProgramSource && program->sourceFor(stack) != m_programSource)
        programDirty = true;
    // The usual frame takes this path: nothing is compiled and the existing program is only bound
    // again.
    if (!programDirty && !programChanged) {
        // Another drawing in this context may have bound something else.
        if (program && shaderId != 0)
            program->bind(GLuint(shaderId));
        return true;
    }
    // Read after the flag: a request taken before the flag was set is
    // answered by this compilation (the editor stores its text first).
    const long long request = program ? program->request() : 0;
    const bool compiled = compileFlagged(stack, program);
    // Failure is reported as well as success, under the request number read before compiling, so a
    // request that arrives during the compilation is not taken as answered by it.
    if (program)
        program->notifyCompiled(request, compiled);
    return compiled;
}

// Handles the two flags in order: with both set, the generated program is deleted again at once
// and the loaded text takes its place. A flag is cleared only after its step succeeds, so after a
// failure the next frame tries again. False means that drawShaderError has already presented a
// frame and ended the pass.
bool NvidiaThread::compileFlagged(VoxelArray* stack, FragmentProgram* program)
{
    if (programDirty) {
        if (program)
            program->deleteProgram(GLuint(shaderId));
        shaderId = 0;
        GLuint made = 0;
        // A null program takes the same path as a failed compilation, which is why the lines after
        // this test can use the pointer unchecked.
        if (program == nullptr || !program->generate(stack, &made)) {
            drawShaderError();
            return false;
        }
        shaderId = int(made);
        qDebug("shaderID %d", shaderId);
        programDirty = false;
        // An edited text loaded later stands until a stack needs another one.
        m_programSource = program->sourceFor(stack);
        // Until this is set, updateProgram does not compare sources, because there is no generated
        // text to compare with.
        m_haveProgramSource = true;
    }
    if (programChanged) {
        if (program)
            program->deleteProgram(GLuint(shaderId));
        shaderId = 0;
        GLuint made = 0;
        if (program == nullptr || !program->load(&made)) {
            drawShaderError();
            return false;
        }
        shaderId = int(made);
        qDebug("shaderID %d", shaderId);
        programChanged = false;
    }
    // Another drawing in this context may have bound something else.
    if (program && shaderId != 0)
        program->bind(GLuint(shaderId));
    return true;
}

void NvidiaThread::enableSliceColouring()
{
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
}

// On false the error frame has been swapped already, so the caller must not go on drawing this
// one.
bool NvidiaThread::prepareFrame(VoxelArray* stack)
{
    return updateProgram(stack);
}

void NvidiaThread::afterFrame()
{
    // Pausing 10 ms after each frame keeps this mode below about 100 frames per second.
    if (widget->renderMode == RenderArbFragment)
        QThread::msleep(10);
}

void NvidiaThread::drawShaderError()
{
    // The message is plain coloured text, which an enabled fragment program would recolour.
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glColor4f(1, 0, 0, 1);
    widget->renderText3D(-0.3, 0, 0, QStringLiteral("shader busted!"), QFont(QStringLiteral("Times"), 16, QFont::Bold),
                         1500000);
    // Switched on again before the call below, since ending the pass may release the context and
    // no GL call may follow that.
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
    // The error frame answers a grab like any other: a grab must not wait
    // for a frame that a text which does not compile never lets come.
    presentMessageAndEndPass(true);
}

void NvidiaThread::drawNoStackMessage()
{
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    // The tint tells the render modes apart: reddish for RenderArbFragment, bluish for the others.
    if (widget->renderMode == RenderArbFragment)
        glColor4f(1, 0.25f, 0.25f, 1);
    else
        glColor4f(0.25f, 0.25f, 1, 1);
    const QFont font(QStringLiteral("Times"), 16, QFont::Bold);
    if (context()->makingMovie()) {
        widget->renderText3D(-0.4, 0, 0, QStringLiteral("Making batch mode movie."), font, 2000);
        widget->renderText3D(-0.3, -0.1, 0, QStringLiteral("Please be patient."), font, 2000);
    } else {
        widget->renderText3D(-0.3, 0, 0, QStringLiteral("No stack loaded."), font, 2000);
    }
    // Unlike the shader error, this frame is not passed as the answer to a pending grab.
    presentMessageAndEndPass(false);
}

// ------------------------------------------------------------ the frame

void NvidiaThread::selectDrawBuffer(GLenum buffer)
{
    glDrawBuffer(buffer);
}

void NvidiaThread::drawVolume(int orientation, GLuint list)
{
    // The cut planes enclose just the list, so that boxes, axes and labels drawn afterwards are
    // not clipped by them. A list of 0 was never built and is skipped.
    widget->enableCutPlanes(orientation);
    if (list != 0)
        glCallList(list);
    widget->disableCutPlanes();
}

// The order matters: axes and bounding box go first, the slices are blended over them, and the
// front faces and crop box come last, on top. Lines are drawn with the program off and slices with
// it on. Without a box the program is still on at return, and render switches it off.
void NvidiaThread::drawNormalView(bool box)
{
    applyTransform();
    disablePaletteTexturing();
    if (showOrientation)
        drawAxes();
    if (box)
        drawBoundingBox();
    enablePaletteTexturing();
    drawVolume(6, widget->mainList);
    if (box) {
        disablePaletteTexturing();
        drawFrontFaces();
        if (showCropBox)
            drawCropBox();
    }
}

void NvidiaThread::render()
{
    glPushMatrix();
    // Must come before the switch, which plays the lists this call may rebuild.
    rebuildListsForFrame();
    const bool box = widget->boundingBoxVisible;
    const int mode = widget->viewMode;
    // Called once per stereo frame, so that both eyes are set from the same focus and offset even
    // if the camera changes meanwhile.
    auto eyes = [&] {
        StereoEyes e;
        widget->camera.update([&](StereoCamera& c) { e = stereoEyes(c); });
        return e;
    };
    switch (mode) {
    case 0:
        glEnable(GL_DEPTH_TEST);
        // Each fragment passes, so drawing order alone decides what covers what, which blending
        // needs; the depth buffer is still written because the test is enabled.
        glDepthFunc(GL_ALWAYS);
        drawNormalView(box);
        break;
    case 1: {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        const StereoEyes e = eyes();
        widget->setLeftEye(e.focus, e.offset);
        applyTransform();
        if (box) {
            disablePaletteTexturing();
            drawBoundingBox();
            if (showCropBox)
                drawCropBox();
        }
        enablePaletteTexturing();
        drawVolume(6, widget->mainList);
        widget->setRightEye(e.focus, e.offset);
        applyTransform();
        if (box) {
            disablePaletteTexturing();
            drawFrontFaces();
            if (showCropBox)
                drawCropBox();
        }
        enablePaletteTexturing();
        drawVolume(6, widget->mainList);
        // Full colour writes and no depth test from here on, so the overlays reach all channels
        // and are not hidden by the volume.
        glColorMask(1, 1, 1, 1);
        glDisable(GL_DEPTH_TEST);
        break;
    }
    // Each eye has its own back buffer here, so the volume is drawn once into each, without
    // bounding or crop box.
    case 2: {
        const StereoEyes e = eyes();
        selectDrawBuffer(GL_BACK_LEFT);
        widget->setLeftEye(e.focus, e.offset);
        applyTransform();
        glColorMask(1, 1, 1, 1);
        drawVolume(6, widget->mainList);
        selectDrawBuffer(GL_BACK_RIGHT);
        widget->setRightEye(e.focus, e.offset);
        applyTransform();
        glColorMask(1, 1, 1, 1);
        drawVolume(6, widget->mainList);
        // The overlays and the next frame's clear reach both eyes again.
        selectDrawBuffer(GL_BACK);
        break;
    }
    case 3:
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glColor4f(1, 1, 1, 1);
        widget->renderText3D(-0.5, 0, 0, QStringLiteral("Stereo in a window not ready yet!"), QFont(), 2000);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        break;
    case 4: {
        VoxelArray* stack = widget->currentStack();
        // Draws one fixed side view: the identity matrix drops the view's rotation, and only the
        // stack's scale is applied. Without a stack the scale is left out.
        auto side = [&](float tx, float ty, float angle, float ax, float ay, int orientation, GLuint list) {
            glLoadIdentity();
            glTranslatef(tx, ty, 0);
            if (angle != 0)
                glRotatef(angle, ax, ay, 0);
            if (stack)
                glScaled(stack->scale[0], stack->scale[1], stack->scale[2]);
            enablePaletteTexturing();
            drawVolume(orientation, list);
        };
        // The list index does not follow the drawing order: orientation 4 goes with list 2 and
        // orientation 3 with list 1. The pair must match, because the orientation also selects the
        // cut planes.
        side(-1, -1, 0, 0, 0, 0, widget->fourViewLists[0]);
        side(-1, 1, 90, 1, 0, 4, widget->fourViewLists[2]);
        side(1, 1, 270, 0, 1, 3, widget->fourViewLists[1]);
        glLoadIdentity();
        glTranslatef(1, -1, 0);
        glScalef(0.707f, 0.707f, 0.707f);
        // The fourth quadrant shows the ordinary rotated view, moved and shrunk by the matrix set
        // just above.
        drawNormalView(box);
        break;
    }
    default:
        break;
    }
    // The modes leave the program on or off depending on the path taken, so it is switched off
    // here for the surface and the overlays.
    disablePaletteTexturing();
    SegmentationSurface* surface = context()->segmentationSurface();
    if (surface != nullptr && surface->getList() != 0)
        drawSegmentation();
    glPopMatrix();
    drawOverlays();
}

void NvidiaThread::drawAnnotations()
{
    GLThread::drawAnnotations();
}

void NvidiaThread::drawTimeLabel()
{
    GLThread::drawTimeLabel();
}

void NvidiaThread::drawFrameRate()
{
    drawFrameRateFrom(lastFrameRateReading);
}

void NvidiaThread::drawScaleBar()
{
    // One copy of the colour supplies all three components, scaled from 0..255 to 0..1: 51 becomes
    // 0.2.
    const QColor c = widget->scaleBarColor.get();
    glColor4f(float(c.red()) / 255.0f, float(c.green()) / 255.0f, float(c.blue()) / 255.0f, 1.0f);
    glLoadIdentity();
    drawScaleBarLines();
}

void NvidiaThread::disablePaletteTexturing()
{
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glDisable(GL_TEXTURE_1D);
    glDisable(widget->textureTarget);
}

// Enabling a texture target affects the active unit only, so unit 0 should be active here; the
// lists from buildRenderList end with it selected.
void NvidiaThread::enablePaletteTexturing()
{
    glEnable(widget->textureTarget);
    glEnable(GL_TEXTURE_1D);
    glEnable(GL_FRAGMENT_PROGRAM_ARB);
}

// ------------------------------------------------------------ render lists

namespace {

void activeTexture(GelkWidget* widget, GLenum unit)
{
    // Without the entry point the unit stays as it is.
    if (widget->activeTexture)
        widget->activeTexture(unit);
}

// The palette textures of the stack's channels and their depth curves, read
// once under the list lock.
struct ChannelTextures
{
    // One element per channel of the stack, 0 where the channel has no usable palette or no curve.
    std::vector<GLuint> palettes, curves;
};

ChannelTextures channelTextures(ViewContext* ctx, VoxelArray* stack, bool depthCorrected)
{
    const size_t C = stack->channels.size();
    ChannelTextures t;
    t.palettes.assign(C, 0);
    t.curves.assign(C, 0);
    {
        const ListLock lock(ctx->listMutex());
        const std::vector<Palette*>& palettes = ctx->palettes();
        for (size_t c = 0; c < C; ++c) {
            const int p = stack->channels[c].palette;
            // An index outside the palette list, or one that names a null palette, leaves 0: with
            // three palettes, both -1 and 3 do.
            if (p >= 0 && size_t(p) < palettes.size() && palettes[size_t(p)] != nullptr)
                t.palettes[c] = palettes[size_t(p)]->glObject;
        }
    }
    // Runs after the list lock is released, so making textures does not hold up other users of the
    // palette list.
    if (depthCorrected)
        for (size_t c = 0; c < C; ++c) {
            ZCurve& curve = stack->channels[c].zCurve;
            // A curve set without its texture gets it here, in a context
            // that shares names with the views.
            if (curve.texture() == 0 && curve.planes() > 0)
                curve.makeTexture();
            t.curves[c] = curve.texture();
        }
    return t;
}

} // namespace

void NvidiaThread::bindSliceTextures(GLuint palette, GLuint curve, bool depthCorrected)
{
    activeTexture(widget, GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_1D, palette);
    if (depthCorrected) {
        activeTexture(widget, GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_1D, curve);
    }
    // Ends on unit 0, where the volume texture and the quads' coordinates belong.
    activeTexture(widget, GL_TEXTURE0);
}

// Compiles slices first to last, with all channels and bricks of one slice before the next, so the
// blending follows the slice order. The sign of step gives the direction: 10 to 0 by -5 yields 10,
// 5, 0. A step of 0 would never end and returns 0, as does a missing stack. Time point, channel
// states and texture names are fixed in the list, so a change to any of them needs a new one.
GLuint NvidiaThread::buildRenderList(int o, int n, int setStart, int first, int last, int step)
{
    ViewContext* ctx = context();
    VoxelArray* stack = ctx->currentArray();
    if (stack == nullptr || step == 0)
        return 0;
    FragmentProgram* program = ctx->fragmentProgram();
    const bool depthCorrected = program != nullptr && program->zCorrection();
    const int t = stack->currentTimePoint();
    const int C = stack->numberOfChannels();
    const GLenum target = stack->textureTarget();
    const size_t textureCount = stack->textures.size();
    const size_t quadCount = stack->quadLists.size();
    // Widened to 64 bits before multiplying, so that the products and the range checks below do
    // not overflow an int.
    const qint64 bricks3D = qint64(stack->bricksPerAxis[0]) * stack->bricksPerAxis[1] * stack->bricksPerAxis[2];
    // Gathered before glNewList, because GL commands issued while a list is compiled can be
    // recorded in it instead of being run.
    const ChannelTextures lookup = channelTextures(ctx, stack, depthCorrected);

    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    for (int i = first; step > 0 ? i <= last : i >= last; i += step) {
        for (int c = 0; c < C; ++c) {
            // An odd state leaves the channel out: 0 and 2 are drawn, 1 and 3 are not.
            if (stack->channels[size_t(c)].state % 2 == 1)
                continue;
            for (int b = 0; b < n; ++b) {
                qint64 texture;
                // 3-D textures are ordered by time point, channel, then brick: with t 1, C 2, c 1
                // and 4 bricks, the channel starts at (1 * 2 + 1) * 4 = 12. Otherwise each slice
                // has n textures of its own, counted from the set's start and shifted by the time
                // and channel offsets.
                if (target == GL_TEXTURE_3D)
                    texture = (qint64(t) * C + c) * bricks3D + widget->sliceTextureIndex(o, stack, i, b);
                else
                    texture = qint64(stack->timePointOffset(unsigned(t))) + qint64(n) * i + setStart +
                              stack->channelOffset(unsigned(c)) + b;
                // Time point and channel play no part, since they share the geometry: n 4, slice
                // 3, setStart 10 and b 2 give quad 24.
                const qint64 quad = qint64(n) * i + setStart + b;
                // A slice outside the stack's lists (a crop box from a session
                // or a dialog) is left out of the list, after saying so.
                if (texture < 0 || size_t(texture) >= textureCount) {
                    std::cout << "Impossible offset " << texture << " size " << textureCount << std::endl;
                    continue;
                }
                if (quad < 0 || size_t(quad) >= quadCount) {
                    qWarning("invalid texmap %d", int(quad));
                    continue;
                }
                activeTexture(widget, GL_TEXTURE0);
                glBindTexture(target == GL_TEXTURE_3D ? GL_TEXTURE_3D : target, stack->textures[size_t(texture)]);
                bindSliceTextures(lookup.palettes[size_t(c)], lookup.curves[size_t(c)], depthCorrected);
                // Records the call, not the quad's contents, so the quad lists must outlive this
                // one.
                glCallList(stack->quadLists[size_t(quad)]);
            }
        }
    }
    // These bindings are recorded too: each play ends with units 1 and 0 unbound and unit 0
    // active.
    activeTexture(widget, GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_1D, 0);
    activeTexture(widget, GL_TEXTURE0);
    glBindTexture(target, 0);
    glEndList();
    // Covers both a failed glGenLists and a list that could not be completed; drawVolume skips the
    // 0 returned.
    if (list == 0 || !glIsList(list)) {
        qWarning("Made a bad render_list!");
        return 0;
    }
    return list;
}

// Compiles planes that face the viewer, instead of the stack's own slices, and turns their texture
// coordinates. The rotation is fixed in the list, so it holds for one orientation of the view
// only.
GLuint NvidiaThread::buildViewAlignedRenderList(int o, int n, int setStart)
{
    ViewContext* ctx = context();
    VoxelArray* stack = ctx->currentArray();
    if (stack == nullptr)
        return 0;
    FragmentProgram* program = ctx->fragmentProgram();
    const bool depthCorrected = program != nullptr && program->zCorrection();
    const int t = stack->currentTimePoint();
    const int C = stack->numberOfChannels();
    const GLenum target = stack->textureTarget();
    const qint64 bricks3D = qint64(stack->bricksPerAxis[0]) * stack->bricksPerAxis[1] * stack->bricksPerAxis[2];
    const ChannelTextures lookup = channelTextures(ctx, stack, depthCorrected);
    // The corners turned back by the view's rotation: texture space follows the stack.
    const GLMatrix m = widget->modelview;
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    // 257 planes from back to front in steps of 1/128: i 0 gives z -1, 128 gives 0 and 256 gives
    // 1.
    for (int i = 0; i <= 256; ++i) {
        const float z = float(i) / 128.0f - 1.0f;
        for (int c = 0; c < C; ++c) {
            if (stack->channels[size_t(c)].state % 2 == 1)
                continue;
            for (int b = 0; b < n; ++b) {
                // The plane number i is absent: a brick uses the same texture in every plane, and
                // only the coordinates change.
                qint64 texture = target == GL_TEXTURE_3D
                                     ? (qint64(t) * C + c) * bricks3D + widget->sliceTextureIndex(o, stack, 0, b)
                                     : qint64(stack->timePointOffset(unsigned(t))) + setStart +
                                           stack->channelOffset(unsigned(c)) + b;
                if (texture < 0 || size_t(texture) >= stack->textures.size())
                    continue;
                activeTexture(widget, GL_TEXTURE0);
                glBindTexture(target, stack->textures[size_t(texture)]);
                bindSliceTextures(lookup.palettes[size_t(c)], lookup.curves[size_t(c)], depthCorrected);
                glColor4f(1, 1, 1, 1);
                glBegin(GL_QUADS);
                const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                for (const auto& p : corners) {
                    // For a pure rotation the transpose is the inverse. The result is then mapped
                    // from -1..1 to 0..1: unrotated, the corner (-1, -1) at z 0 samples (0, 0,
                    // 0.5).
                    const Vector3 r = m.transposedTransform(Vector3(p[0], p[1], z));
                    if (widget->multiTexCoord3f)
                        widget->multiTexCoord3f(GL_TEXTURE0, (r.x + 1) / 2, (r.y + 1) / 2, (r.z + 1) / 2);
                    // The vertex itself stays unrotated, which keeps the plane parallel to the
                    // screen.
                    glVertex3f(p[0], p[1], z);
                }
                glEnd();
            }
        }
    }
    glEndList();
    return list;
}
