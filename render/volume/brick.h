#pragma once
// One brick of an uploaded stack: where it sits, for drawing the bricks from
// back to front, and the GL names of its textures and slice lists.

#include "render/scene/vector3.h"
#include "render/volume/bricklayout.h"

#include <vector>

typedef unsigned int GLuint;
typedef unsigned int GLenum;

class Brick
{
public:
    explicit Brick(const Vector3& origin_) : origin(origin_) {}
    ~Brick();
    float distance(const Vector3& p) const { return origin.distance(p); }

    Vector3 origin;
    std::vector<GLuint> textures;
    std::vector<GLuint> quadLists;
};

// Deletes display lists, coalescing runs of consecutive names into one call.
void deleteListRuns(const std::vector<GLuint>& lists);
// Deletes texture names with one call (the given order reversed).
void deleteTextureNames(const std::vector<GLuint>& names);

// The layout the uploads use for a stack on a texture target: 2-D and
// rectangle targets brick by the application's 2-D limit, GL_TEXTURE_3D by
// its 3-D limit, both kept within the driver's largest texture.
BrickLayout layoutForTarget(int x, int y, int z, int channels, GLenum target);
