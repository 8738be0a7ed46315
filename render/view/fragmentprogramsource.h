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

    bool operator==(const FragmentProgramSource& o) const
    {
        return bitDepth == o.bitDepth && realBitDepth == o.realBitDepth && channels == o.channels &&
               target == o.target && zCorrection == o.zCorrection && smartBitDepth == o.smartBitDepth;
    }
    bool operator!=(const FragmentProgramSource& o) const { return !(*this == o); }
};
