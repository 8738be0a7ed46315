#include "render/gl/sharedcontext.h"

#include <QGLWidget>
#include <QOpenGLContext>
#include <QThread>

SharedContextScope::SharedContextScope(QGLWidget* shareRoot)
{
    QOpenGLContext* root = shareRoot != nullptr && shareRoot->isValid() && shareRoot->context() != nullptr
                               ? shareRoot->context()->contextHandle()
                               : nullptr;
    m_previous = QOpenGLContext::currentContext();
    if (m_previous != nullptr && root != nullptr && QOpenGLContext::areSharing(m_previous, root)) {
        m_active = true;
        return;
    }
    // Only the thread that owns the root may make it current.
    if (root == nullptr || root->thread() != QThread::currentThread())
        return;
    m_previousSurface = m_previous != nullptr ? m_previous->surface() : nullptr;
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
