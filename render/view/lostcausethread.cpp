#include "render/view/lostcausethread.h"
#include "render/view/gelkwidget.h"

#include <QFont>

void LostCauseThread::run()
{
    // No render mutex, no flags: the message is all this card shows.
    widget->makeCurrent();
    m_passOpen = true;
    ++m_passes;
    initGL();
    while (m_passOpen) {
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
        widget->swapBuffers();
        ++m_frames;
        endPass(false);
    }
}

void LostCauseThread::initGL()
{
    widget->qglClearColor(widget->backgroundColor.get());
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    const GLfloat emission[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, emission);
    glEnable(widget->textureTarget);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
