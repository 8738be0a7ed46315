#pragma once
// The frames of a scripted movie, one after another, apart from any widget
// or view: each frame is composed from its time frame's actions, flashing
// channels change every few frames, and every time frame starts from the
// state in which the one before it ended. The dialog sends each frame to the
// view and, when saving, writes it.
//
// GUI thread only (the actions' Timepoints counter is program-wide).

#include "render/view/keyframe.h"

#include <vector>

class TimeFrame;
class VoxelArray;

class MoviePlayback
{
public:
    // Frames of a time frame per second of its length.
    static constexpr int FramesPerSecond = 15;

    // frames: the script; initial: the view's state with its palettes (the
    // palette source, and what the view returns to after the run); unless
    // useOrientation the movie starts unrotated. stack (may be null) sizes
    // single-plane passes. Starts the Timepoints counter again.
    MoviePlayback(const std::vector<TimeFrame*>& frames, const KeyFrame& initial, bool useOrientation,
                  int flashPeriod, const VoxelArray* stack = nullptr);

    // Frames between flash changes for a flash rate in milliseconds:
    // rate * 15 / 1000, truncated, at least 1 (300 ms gives 4).
    static int flashPeriod(int flashRateMs);
    // One flash change: Flash and FlashHidden swap, a Toggle channel swaps
    // its palette and its alternate palette.
    static void flipChannels(KeyFrame& frame);
    // Frames of the whole script: the sum of its time frames' frames.
    static long long totalFrames(const std::vector<TimeFrame*>& frames, const VoxelArray* stack);

    bool atEnd() const { return m_timeFrame >= int(m_frames.size()); }
    // Whether the next frame is the first of its time frame.
    bool startsTimeFrame() const { return m_index == 0; }
    // The time frame and the index inside it of the next frame.
    int timeFrame() const { return m_timeFrame; }
    int index() const { return m_index; }
    // Frames composed so far: the movie number of the next frame.
    int frameNumber() const { return m_number; }

    // Composes the next frame (call only while !atEnd()); the reference holds
    // until the next call.
    KeyFrame& next();

    const KeyFrame& initial() const { return m_initial; }
    // The frame composed last (the view's state before the first frame).
    const KeyFrame& current() const { return m_shown; }

private:
    int framesOf(int t) const;
    // Past time frames that are done (or have no frames): each leaves its
    // end state for the next.
    void settle();

    const std::vector<TimeFrame*>& m_frames;
    const VoxelArray* m_stack;
    int m_flashPeriod;
    KeyFrame m_initial; // O
    KeyFrame m_start;   // A
    KeyFrame m_running; // B
    KeyFrame m_shown;   // the frame next() returned last
    int m_timeFrame = 0;
    int m_index = 0;
    int m_number = 0;
};
