#include "render/view/lostcausethread.h"
#include "render/view/gelkwidget.h"

#include <QFont>

void LostCauseThread::run()
{
    // No render mutex, no flags: the message is all this card shows. It
    // still answers a frame grab, so Copy, snapshots and movies get the
    // message instead of waiting for a frame that never comes.
    beginPass(false);
    initGL();
    while (m_passOpen) {
        startFrame();
        if (resizePending) {
            resizePending = false;
            glViewport(0, 0, width, height);
        }
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor4f(1, 1, 1, 1);
        const QFont font(QStringLiteral("Times"), 24, 75, false);
        widget->renderText3D(-0.6, 0.1, 0, QStringLiteral("Sorry, this video card"), font, 2000);
        widget->renderText3D(-0.6, -0.1, 0, QStringLiteral("is not supported by Gelk"), font, 2000);
        finishFrame();
        endPass();
    }
}

void LostCauseThread::initGL()
{
    initPassState(false);
}
