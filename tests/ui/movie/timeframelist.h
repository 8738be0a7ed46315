#pragma once
// A row of time frames as the movie maker keeps them (owned pointers), freed
// at the end of the test.
#include "ui/movie/timeframe.h"

#include <vector>

struct TimeFrameList {
    std::vector<TimeFrame*> frames;
    TimeFrameList() = default;
    TimeFrameList(const TimeFrameList&) = delete;
    TimeFrameList& operator=(const TimeFrameList&) = delete;
    ~TimeFrameList()
    {
        for (TimeFrame* t : frames)
            delete t;
    }
    // Appends a time frame of the given seconds.
    TimeFrame& add(int seconds)
    {
        frames.push_back(new TimeFrame(seconds));
        return *frames.back();
    }
};
