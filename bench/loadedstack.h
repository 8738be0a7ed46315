#pragma once
// One stack opened in Kalvern: its maximum-intensity projection and the
// channel that stands for it.
#include "imagefile/imagefile.h"

class LoadedStack
{
public:
    LoadedStack(ImageFile* file, int channel = 0);
    ~LoadedStack();
    LoadedStack(const LoadedStack&) = delete;
    LoadedStack& operator=(const LoadedStack&) = delete;

    // The statistics of `channel` in the projection.
    ChannelStatistics& statistics();

    ImageFile* file;    // owned; holds one slice, all channels
    long curveKey = 0;  // key of the stack's curve in the plot, 0 before the first redraw
    int channel;
};
