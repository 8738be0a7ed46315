/*
 * Frees the GL objects of a brick and picks the layout for a texture target. The destructor passes
 * its texture names and list names to the two delete functions, which hold a DriverFence around
 * their GL calls. Those names belong to a GL context, so a brick has to be destroyed with that
 * context current.
 */
#include "render/volume/brick.h"
#include "render/rendercaps.h"
#include "render/gl/driverfence.h"
#include "render/gl/glextensions.h"

#include <QDebug>
#include <GL/gl.h>

void deleteTextureNames(const std::vector<GLuint>& names)
{
    if (names.empty())
        return;
    std::vector<GLuint> reversed(names.rbegin(), names.rend());
    const DriverFence fence;
    glDeleteTextures(GLsizei(reversed.size()), reversed.data());
}

void deleteListRuns(const std::vector<GLuint>& lists)
{
    const DriverFence fence;
    size_t i = 0;
    // Each pass deletes one run of consecutive names: 5, 6, 7, 0, 9 becomes a call for three lists
    // from 5 and one for 9, while the 0, which names no list, is passed over.
    while (i < lists.size()) {
        size_t j = i + 1;
        while (j < lists.size() && lists[j] == lists[j - 1] + 1)
            ++j;
        if (lists[i] != 0)
            glDeleteLists(lists[i], GLsizei(j - i));
        i = j;
    }
}

Brick::~Brick()
{
    qDebug("Deleting Brick");
    const double msPerTick = glplatform::secondsPerTick() * 1000.0;
    qint64 start = glplatform::counterTicks();
    deleteTextureNames(textures);
    textures.clear();
    qDebug("deleted textures in %fms", double(glplatform::counterTicks() - start) * msPerTick);
    if (!quadLists.empty()) {
        start = glplatform::counterTicks();
        deleteListRuns(quadLists);
        quadLists.clear();
        qDebug("deleted quads in %fms", double(glplatform::counterTicks() - start) * msPerTick);
    }
}

BrickLayout layoutForTarget(int x, int y, int z, int channels, GLenum target)
{
    const RenderCapabilities& caps = renderCapabilities();
    const bool threeD = target == GL_TEXTURE_3D;
    const BrickLimits limits = brickLimits(caps); // the preferences may change them meanwhile
    const int limit = threeD ? limits.limit3D : limits.limit2D;
    const int driver = threeD ? caps.max3DTextureSize : caps.max2DTextureSize;
    return BrickLayout::padded3(x, y, z, channels, limit, driver);
}
