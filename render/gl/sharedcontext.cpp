/*
 * Makes a suitable GL context current for the life of a scope, trying the drawer's context, then a
 * sharing one that is already current, then the share root's. The constructor records what it
 * switched to, and the destructor undoes the switch only if there was one.
 */
#include "render/gl/sharedcontext.h"

#include <QGLWidget>
#include <QOpenGLContext>
#include <QThread>

namespace {

QOpenGLContext* handleOf(QGLWidget* widget)
{
    return widget != nullptr && widget->isValid() && widget->context() != nullptr
               ? widget->context()->contextHandle()
               : nullptr;
}

} // namespace

SharedContextScope::SharedContextScope(QGLWidget* shareRoot, QGLWidget* drawer)
{
    QOpenGLContext* root = handleOf(shareRoot);
    // Saved before any makeCurrent below, which would replace it. These are plain pointers, so the
    // earlier context and surface must outlive the scope.
    m_previous = QOpenGLContext::currentContext();
    m_previousSurface = m_previous != nullptr ? m_previous->surface() : nullptr;
    // Only the thread that owns a context may make it current.
    QOpenGLContext* own = handleOf(drawer);
    if (own != nullptr && own->thread() == QThread::currentThread()) {
        if (m_previous == own) {
            m_active = true;
            return;
        }
        drawer->makeCurrent();
        // QGLWidget::makeCurrent returns nothing, so success is read from the current context.
        // Otherwise the later choices are tried.
        if (QOpenGLContext::currentContext() == own) {
            m_borrowed = drawer;
            m_active = true;
            return;
        }
    }
    if (m_previous != nullptr && root != nullptr && QOpenGLContext::areSharing(m_previous, root)) {
        m_active = true;
        return;
    }
    // Nothing is current that would serve, so active() stays false; callers have to ask it before
    // deleting names.
    if (root == nullptr || root->thread() != QThread::currentThread())
        return;
    shareRoot->makeCurrent();
    m_borrowed = shareRoot;
    m_active = QOpenGLContext::currentContext() == root;
}

SharedContextScope::~SharedContextScope()
{
    if (m_borrowed == nullptr)
        return;
    if (m_previous != nullptr && m_previousSurface != nullptr)
        m_previous->makeCurrent(m_previousSurface);
    else
        m_borrowed->doneCurrent();
}
