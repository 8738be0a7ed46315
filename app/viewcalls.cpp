#include "app/viewcalls.h"

#include <QWidget>

#if __has_include("render/view/gelkwidget.h")
#define GELK_HAVE_VIEW 1
#include "render/view/gelkwidget.h"
#endif

namespace viewcalls {

#ifndef GELK_HAVE_VIEW
// Until the view exists the program runs without one.
GelkWidget* makeView(QWidget*, const char*, GLInfoWidget*, bool) { return nullptr; }
bool hasStereo(GelkWidget*) { return false; }
bool sharing(GelkWidget*) { return false; }
QWidget* widget(GelkWidget*) { return nullptr; }
void stopRendering(GelkWidget*) {}
void startRendering(GelkWidget*) {}
void markRenderListDirty(GelkWidget*) {}
void markProgramDirty(GelkWidget*) {}
void rebuildRenderList(GelkWidget*, bool) {}
void resetView(GelkWidget*) {}
void emitViewState(GelkWidget*) {}
void doneCurrent(GelkWidget*) {}
int renderMode(GelkWidget*) { return -1; }
unsigned textureTarget(GelkWidget*) { return 0; }
void setTextureTarget(GelkWidget*, unsigned) {}
#endif

FragmentProgram* makeFragmentProgram() { return nullptr; }
void setDepthCorrection(FragmentProgram*, bool) {}

} // namespace viewcalls
