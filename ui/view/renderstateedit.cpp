#include "ui/view/renderstateedit.h"

#include "app/gelkapp.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"

#include <QMutexLocker>

bool RenderStateEdit::apply(GelkWidget* view, const std::function<void()>& change)
{
    GelkApplication* app = application();
    if (app == nullptr)
        return false;
    // A pass holds the mutex until it ends; a spinning one would never end
    // by itself.
    if (view != nullptr && view->renderThread != nullptr && view->renderThread->isRunning())
        view->requestStop();
    QMutexLocker lock(&app->renderMutex);
    change();
    return true;
}
