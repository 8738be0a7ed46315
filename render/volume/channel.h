#pragma once
// How one channel of a loaded stack is shown: its statistics, whether and how
// it is drawn, its palettes, thresholds and depth curve.

#include "imagefile/channelstatistics.h"
#include "render/volume/zcurve.h"

#include <utility>

enum ChannelState : signed char {
    On = 0,
    Off = 1,
    Flash = 2,
    FlashHidden = 3,
    Cycle = 4,
    CycleHidden = 5,
    Toggle = 6
};

// A channel is drawn exactly when its state is even.
inline bool isDrawn(signed char state) { return state % 2 == 0; }

class Channel
{
public:
    ChannelStatistics statistics;
    signed char state = On;
    int alternatePalette = 0;
    int palette = 0;       // index into the application's palette list
    int thresholdMin = 0;
    int thresholdMax = 255;
    ZCurve zCurve;
};

// One flash step: a flashing channel is shown or hidden in turn, a toggling
// one swaps its two palettes; other states stay.
inline void flipFlashing(Channel& c)
{
    if (c.state == Flash)
        c.state = FlashHidden;
    else if (c.state == FlashHidden)
        c.state = Flash;
    else if (c.state == Toggle)
        std::swap(c.palette, c.alternatePalette);
}
