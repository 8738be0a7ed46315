#pragma once
// For the GUI thread when it deletes what holds GL names (stacks, palettes):
// while a SharedContextScope lives, a context that shares the views' names
// is current, so that the glDelete calls reach the textures and lists that
// the loading thread and the views made. A context of the share group that
// is current already stays; otherwise the share root's context is made
// current and, at the end, the one current before (or none) is restored.
// Every thread that may draw with the names must be stopped first.
//
// Given the widget that draws them (a view whose pass has ended), its own
// context is made current in place of any other: the driver then drops the
// deleted names from the drawing state of the context that used them, at
// once, rather than leaving that state pointing at them until it next
// draws. When the widget's context is not this thread's, the share root's
// is used as without it.

class QGLWidget;
class QOpenGLContext;
class QSurface;

class SharedContextScope
{
public:
    explicit SharedContextScope(QGLWidget* shareRoot, QGLWidget* drawer = nullptr);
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
