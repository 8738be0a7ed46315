#pragma once
#include <qopengl.h>

// What the text of a program depends on.
struct FragmentProgramSource
{
    int bitDepth = 8;     // nominal bit depth of the stack (8, 9..12, 13..16)
    int realBitDepth = 8; // bits its largest sample needs
    int channels = 1;
    GLenum target = GL_TEXTURE_3D;
    bool zCorrection = false;
    bool smartBitDepth = false;
};
