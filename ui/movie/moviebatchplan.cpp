#include "ui/movie/moviebatchplan.h"

#include "render/view/keyframe.h"

#include <QDebug>

bool MovieBatchPlan::build(const std::vector<TimeFrame*>& frames, int startTimepoint, int stacks,
                           const VoxelArray* stack, const std::function<bool()>& running)
{
    m_perStack.assign(size_t(std::max(stacks, 0)), {});
    m_total = 0;
    resetOddFrames();
    if (stacks < 1)
        return true;
    // Only the time point matters here: key frames without palettes. The
    // time points follow the regular movie's: each time frame starts where
    // the one before it ended.
    KeyFrame start;
    start.timepoint = startTimepoint;
    KeyFrame out = start;
    int frame = 0;
    // What the actions of a time frame make of the time point, in their order.
    const auto step = [&](TimeFrame& t, int k, int n) {
        for (MovieAction& a : t.actions) {
            if (a.type() == ActionTimepoints) {
                if (k < n)
                    a.apply(start, out, start, k, n);
                else
                    a.applyEnd(start, out, start);
            } else if (a.type() == ActionCustom && !a.keyframes.empty()) {
                // A recorded key frame carries its own time point; the end state is the last one.
                const size_t i = k < n ? size_t(k) : a.keyframes.size() - 1;
                if (i < a.keyframes.size() && a.keyframes[i])
                    out.timepoint = a.keyframes[i]->timepoint;
            }
        }
    };
    for (size_t t = 0; t < frames.size(); ++t) {
        TimeFrame* timeFrame = frames[t];
        if (!timeFrame)
            continue;
        const int n = timeFrame->frames(stack);
        start = out;
        for (int k = 0; k < n; ++k, ++frame) {
            if (running && !running())
                return false;
            step(*timeFrame, k, n);
            const int p = ((out.timepoint % stacks) + stacks) % stacks;
            m_perStack[size_t(p)].push_back({frame, k, int(t)});
            qDebug("Frame %d timepoint %d", frame, p);
        }
        // The end state, from which the next time frame starts.
        out = start;
        step(*timeFrame, n, n);
    }
    m_total = frame;
    return true;
}
