/*
 * Sets viewport and projection for a frame, with the viewport taken from viewSquare. Because that
 * viewport is square, the perspective can use an aspect ratio of 1.
 */
#include "render/view/viewprojection.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <algorithm>

QRect viewSquare(int width, int height)
{
    // A frame of 800 x 600 gives side 600 and offset 100, so the square starts at (100, 0). A
    // square frame has offset 0 on both axes.
    const int side = std::min(width, height);
    const int offset = (std::max(width, height) - side) / 2;
    return QRect(width > height ? offset : 0, height > width ? offset : 0, side, side);
}

void applyViewProjection(int viewMode, const ProjectionBounds& b, int width, int height)
{
    const QRect square = viewSquare(width, height);
    switch (viewMode) {
    case 0:
    case 4:
        glViewport(square.x(), square.y(), square.width(), square.height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(b.left, b.right, b.bottom, b.top, b.near, b.far);
        break;
    case 1:
        glViewport(square.x(), square.y(), square.width(), square.height());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(60.0, 1.0, 0.1, 10000.0);
        break;
    default:
        break;
    }
    glMatrixMode(GL_MODELVIEW);
}
