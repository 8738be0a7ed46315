/*
 * Passes the application's requests on to a view or a fragment program, testing the pointer first,
 * so that callers may hold a null one. A query without a view gives a fixed value instead, such as
 * false, -1 or 0. makeView gives a view its frame room before handing it out, and later calls act
 * on that object, with no state kept here.
 */
#include "app/viewcalls.h"
#include "app/addressspace.h"

#include "render/gl/glinfowidget.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"

#include <QWidget>

namespace viewcalls {

GelkWidget* makeView(QWidget* parent, const char* name, GLInfoWidget* share, bool stereo)
{
    GelkWidget* view = nullptr;
    if (!stereo) {
        view = new GelkWidget(parent, name, share);
    } else {
        // defaultFormat returns a copy, so asking for stereo here does not change the format of
        // views made later without it.
        QGLFormat format = QGLFormat::defaultFormat();
        format.setStereo(true);
        view = new GelkWidget(format, parent, name, share);
    }
    view->setFrameRoom(addressspace::frameRoom());
    return view;
}
bool hasStereo(GelkWidget* view) { return view && view->format().stereo(); }
bool sharing(GelkWidget* view) { return view && view->isSharing(); }
QWidget* widget(GelkWidget* view) { return view; }
void stopRendering(GelkWidget* view)
{
    if (view)
        view->stopRendering();
}
void releaseDeletedTextures(GelkWidget* view)
{
    if (view)
        view->releaseDeletedTextures();
}
void dropStackLists(GelkWidget* view)
{
    if (view)
        view->dropStackLists();
}
QGLWidget* drawer(GelkWidget* view)
{
    return view;
}
void startRendering(GelkWidget* view)
{
    if (view)
        view->startRendering();
}
void holdPasses(GelkWidget* view)
{
    if (view)
        view->holdPasses();
}
void releasePasses(GelkWidget* view)
{
    if (view)
        view->releasePasses();
}
void markRenderListDirty(GelkWidget* view)
{
    // The render thread is tested as well as the view. Only the flag is set: this call itself
    // starts no pass and rebuilds no list.
    if (view && view->renderThread)
        view->renderThread->renderListDirty = true;
}
void markProgramDirty(GelkWidget* view)
{
    if (view && view->renderThread)
        view->renderThread->programDirty = true;
}
void rebuildRenderList(GelkWidget* view, bool force)
{
    if (view)
        view->rebuild_render_list(force);
}
void resetView(GelkWidget* view)
{
    if (view)
        view->resetView();
}
void emitViewState(GelkWidget* view)
{
    if (view)
        view->emitViewState();
}
int renderMode(GelkWidget* view) { return view ? view->renderMode : -1; }
unsigned textureTarget(GelkWidget* view) { return view ? unsigned(view->textureTarget.load()) : 0u; }
// An atomic load, which lets another thread ask while the view is drawing; the view must stay
// alive during the call.
int drawnOrientation(GelkWidget* view) { return view ? view->drawnOrientation.load() : 0; }
// Without a view this is the slice set of orientation 0, not a separate value for "no view".
int drawnSliceSet(GelkWidget* view) { return VoxelArray::sliceSetFor(drawnOrientation(view)); }
void setTextureTarget(GelkWidget* view, unsigned target)
{
    if (view)
        view->setTextureTarget(GLenum(target));
}

FragmentProgram* makeFragmentProgram() { return new FragmentProgram(); }

void setDepthCorrection(FragmentProgram* program, bool on)
{
    if (program)
        program->setZCorrection(on);
}

} // namespace viewcalls
