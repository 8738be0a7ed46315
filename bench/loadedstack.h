#pragma once
// One stack opened in Kalvern: its maximum-intensity projection and the
// channel that stands for it.
#include "imagefile/imagefile.h"

#include <QString>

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

// Bytes opening a stack of these attributes takes: every slice's samples,
// their projection and its statistics, and what the read and the
// projection work with.
double openingBytes(const StackAttributes& a);
// The sentence that refuses to open the stack of `name` when it takes more
// than `available` bytes; empty when it fits.
QString openingRefusal(const QString& name, const StackAttributes& a, double available);
