#pragma once
// The frame plan of a batch movie over a series of stacks: which frames of
// the scripted movie show which stack of the series, worked out before any
// stack is loaded so that each is read once. A frame shows the stack of
// the time point its time frame's Timepoints action (or the key frame of a
// leading Custom action) gives it, modulo the length of the series.
//
// GUI thread only: the Timepoints actions count frames in oddFrames.

#include "ui/movie/timeframe.h"

#include <functional>
#include <vector>

class VoxelArray;

class MovieBatchPlan
{
public:
    struct Entry {
        int frame = 0;     // number in the whole movie
        int index = 0;     // frame inside its time frame
        int timeFrame = 0; // column of the time frame
    };

    // Plans frames of frames for stacks stacks, starting from the time point
    // startTimepoint; stack sizes the frame counts (null: none loaded).
    // Stops early, returning false, when running() turns false. oddFrames
    // is reset first and left where the plan ends.
    bool build(const std::vector<TimeFrame*>& frames, int startTimepoint, int stacks, const VoxelArray* stack,
               const std::function<bool()>& running);

    // One list per stack, in increasing frame number.
    const std::vector<std::vector<Entry>>& perStack() const { return m_perStack; }
    // Frames of the whole movie: the sum of the time frames' frame counts.
    int total() const { return m_total; }

private:
    std::vector<std::vector<Entry>> m_perStack;
    int m_total = 0;
};
