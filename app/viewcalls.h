#pragma once
// What the application asks of its views and of the fragment-program holder,
// in one place: each call does nothing for a null view. GUI thread.

class GelkWidget;
class GLInfoWidget;
class QGLWidget;
class FragmentProgram;
class QWidget;

namespace viewcalls {

// Makes a view with the main window as parent, sharing with the first
// context; with stereo the format asks for stereo buffers. Null on failure.
GelkWidget* makeView(QWidget* parent, const char* name, GLInfoWidget* share, bool stereo);
// True when the view's context really has stereo buffers.
bool hasStereo(GelkWidget* view);
bool sharing(GelkWidget* view);
QWidget* widget(GelkWidget* view);

void stopRendering(GelkWidget* view);
void startRendering(GelkWidget* view);
void releaseDeletedTextures(GelkWidget* view);
void dropStackLists(GelkWidget* view);
// The view as the widget whose context draws; null for no view.
QGLWidget* drawer(GelkWidget* view);
// While held, the view starts no pass; the last release starts one when it was asked for meanwhile.
void holdPasses(GelkWidget* view);
void releasePasses(GelkWidget* view);
void markRenderListDirty(GelkWidget* view);
void markProgramDirty(GelkWidget* view);
void rebuildRenderList(GelkWidget* view, bool force);
void resetView(GelkWidget* view);
void emitViewState(GelkWidget* view);
// The view's render mode; -1 without a view.
int renderMode(GelkWidget* view);
unsigned textureTarget(GelkWidget* view);
// The orientation (0 to 5) the view last drew from; 0 without a view. Any thread.
int drawnOrientation(GelkWidget* view);
// The slice set (0 rows, 1 columns, 2 slices) of that orientation: the one a
// load makes first, and the one its memory estimate counts for time points
// not shown. Any thread.
int drawnSliceSet(GelkWidget* view);
void setTextureTarget(GelkWidget* view, unsigned target);

FragmentProgram* makeFragmentProgram();
void setDepthCorrection(FragmentProgram* program, bool on);

} // namespace viewcalls
