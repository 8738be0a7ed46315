// What one frame of a render thread draws: the volume through the view's
// render lists and the overlays. The frame drawing proper (view modes,
// boxes, overlays) comes with its own change; this draws the normal view.
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#ifndef GL_SHARED_TEXTURE_PALETTE_EXT
#define GL_SHARED_TEXTURE_PALETTE_EXT 0x81FB
#endif

void GLThread::render()
{
    glPushMatrix();
    widget->rebuild_render_list(renderListDirty.exchange(false));
    applyTransform();
    widget->enableCutPlanes(6);
    if (widget->mainList != 0)
        glCallList(widget->mainList);
    widget->disableCutPlanes();
    glPopMatrix();
}

void GLThread::applyTransform()
{
    glMultMatrixf(widget->modelview.m);
    glTranslatef(float(widget->translation[0]), float(widget->translation[1]), float(widget->translation[2]));
    if (VoxelArray* stack = widget->currentStack())
        glScalef(float(stack->scale[0]), float(stack->scale[1]), float(stack->scale[2]));
    const double angle = widget->stereoPairAngle;
    if (angle != 0.0)
        glRotated(angle, 0, 1, 0);
}

void GLThread::drawAnnotations() {}
void GLThread::drawAxes() {}
void GLThread::drawBoundingBox() {}
void GLThread::drawFrontFaces() {}
void GLThread::drawCropBox() {}
void GLThread::drawGrid() {}
void GLThread::drawSegmentation() {}
void GLThread::drawOrientationLabel() {}
void GLThread::drawScaleBar() {}
void GLThread::drawTimeLabel() {}
void GLThread::drawWatermark() {}
void GLThread::drawTestPattern() {}
void GLThread::drawFrameRate() {}

void GLThread::disablePaletteTexturing()
{
    glDisable(GL_SHARED_TEXTURE_PALETTE_EXT);
    glDisable(widget->textureTarget);
}

void GLThread::enablePaletteTexturing()
{
    glEnable(widget->textureTarget);
    glEnable(GL_SHARED_TEXTURE_PALETTE_EXT);
}
