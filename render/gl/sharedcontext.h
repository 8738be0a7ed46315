#pragma once
// For the GUI thread when it deletes what holds GL names (stacks, palettes):
// while a SharedContextScope lives, a context that shares the views' names
// is current, so that the glDelete calls reach the textures and lists that
// the loading thread and the views made. A context of the share group that
// is current already stays; otherwise the share root's context is made
// current and, at the end, the one current before (or none) is restored.
// Every thread that may draw with the names must be stopped first.

class QGLWidget;
class QOpenGLContext;
class QSurface;

class SharedContextScope
{
public:
    explicit SharedContextScope(QGLWidget* shareRoot);
    ~SharedContextScope();
    SharedContextScope(const SharedContextScope&) = delete;
    SharedContextScope& operator=(const SharedContextScope&) = delete;

    // Whether a context of the share group is current now.
    bool active() const { return m_active; }

private:
    QGLWidget* m_borrowed = nullptr;
    QOpenGLContext* m_previous = nullptr;
    QSurface* m_previousSurface = nullptr;
    bool m_active = false;
};
