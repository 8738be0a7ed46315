#pragma once
// What the view benchmarks share: a share-root GL widget that never draws, a
// view context holding one stack, and a wait for a window to be on screen.
#include "render/view/viewcontext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QWindow>

namespace viewbench {

class OneStack : public ViewContext
{
public:
    VoxelArray* array = nullptr;
    int arrayCount() const override { return array ? 1 : 0; }
    int currentIndex() const override { return array ? 0 : -1; }
    VoxelArray* currentArray() const override { return array; }
};

class ShareRoot : public QGLWidget
{
protected:
    void initializeGL() override {}
};

inline void waitExposed(QWidget* w)
{
    QElapsedTimer t;
    t.start();
    while ((w->windowHandle() == nullptr || !w->windowHandle()->isExposed()) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
}

} // namespace viewbench
