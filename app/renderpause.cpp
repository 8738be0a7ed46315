/*
 * Keeps render passes out for the object's lifetime by holding the application's render mutex, and
 * restarts the view it stopped.
 */
#include "app/renderpause.h"
#include "app/gelkapp.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"

RenderPause::RenderPause(GelkApplication* app) : m_app(app)
{
    GelkWidget* view = app->currentView;
    if (view && view->renderThread && view->renderThread->isRunning()) {
        for (int i = 0; i < 3; ++i)
            m_spin[i] = view->spin[i];
        view->stopRendering();
        m_view = view;
    }
    m_app->renderMutex.lock();
}

RenderPause::~RenderPause()
{
    // Released before startRendering(), since the new pass takes the mutex.
    m_app->renderMutex.unlock();
    if (m_view) {
        for (int i = 0; i < 3; ++i)
            m_view->spin[i] = m_spin[i];
        m_view->startRendering();
    }
}
