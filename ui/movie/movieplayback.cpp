/*
 * Composes a scripted movie one frame per call: next() lets the current time frame's actions
 * change a running state and returns a copy of it. settle() follows construction and each composed
 * frame, so the position is already on a frame that exists, or at the end. The script is held by
 * reference and must stay alive and unchanged during the run.
 */
#include "ui/movie/movieplayback.h"

#include "ui/movie/movieaction.h"
#include "ui/movie/timeframe.h"

#include <algorithm>
#include <utility>

MoviePlayback::MoviePlayback(const std::vector<TimeFrame*>& frames, const KeyFrame& initial, bool useOrientation,
                             int flashPeriod, const VoxelArray* stack)
    : m_frames(frames), m_stack(stack), m_flashPeriod(std::max(1, flashPeriod)), m_initial(initial),
      m_running(initial)
{
    m_shown = initial;
    resetOddFrames();
    if (!useOrientation) {
        m_running.xrot = 0;
        m_running.yrot = 0;
        m_running.zrot = 0;
    }
    m_start = m_running;
    settle();
}

int MoviePlayback::flashPeriod(int flashRateMs)
{
    // At least 1, because next() takes the frame number modulo this period: 50 ms would truncate
    // to 0.
    const long long f = (long long)flashRateMs * FramesPerSecond / 1000;
    return int(std::clamp<long long>(f, 1, 1 << 30));
}

void MoviePlayback::flipChannels(KeyFrame& frame)
{
    for (Channel& c : frame.channels)
        flipFlashing(c);
}

long long MoviePlayback::totalFrames(const std::vector<TimeFrame*>& frames, const VoxelArray* stack)
{
    long long n = 0;
    for (const TimeFrame* t : frames)
        if (t)
            n += std::max(0, t->frames(stack));
    return n;
}

int MoviePlayback::framesOf(int t) const
{
    const TimeFrame* f = m_frames[size_t(t)];
    return f ? std::max(0, f->frames(m_stack)) : 0;
}

void MoviePlayback::settle()
{
    // A loop, since null or zero-frame entries can follow one another; an empty time frame still
    // applies its end state.
    while (!atEnd() && m_index >= framesOf(m_timeFrame)) {
        // The time frame is over: the next one starts where its actions end.
        if (TimeFrame* t = m_frames[size_t(m_timeFrame)]) {
            m_running = m_start;
            for (MovieAction& a : t->actions)
                a.applyEnd(m_start, m_running, m_initial);
        }
        m_start = m_running;
        ++m_timeFrame;
        m_index = 0;
    }
}

KeyFrame& MoviePlayback::next()
{
    if (atEnd())
        return m_shown;
    TimeFrame* t = m_frames[size_t(m_timeFrame)];
    const int n = framesOf(m_timeFrame);
    for (MovieAction& a : t->actions)
        a.apply(m_start, m_running, m_initial, m_index, n);
    if (m_number % m_flashPeriod == 0)
        flipChannels(m_running);
    ++m_number;
    ++m_index;
    // Copied before settle(), which may already move the running state on to the next time frame.
    m_shown = m_running;
    settle();
    return m_shown;
}
