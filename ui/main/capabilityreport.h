#pragma once
// The video-card report's text: which of the program's features the driver
// allows, in plain sentences, one line per feature.

#include <QString>

class CapabilityReport
{
public:
    struct Flags {
        bool palettedTexture = false;
        bool fragmentProgram = false;
        bool pbuffer = false;
        bool texture3D = false;
        bool highBitDepth = false;
    };
    static QString text(const Flags& flags);
};
