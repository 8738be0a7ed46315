#pragma once
// The statistics thread: per channel, the intensity histogram of the current
// stack's crop box at its displayed time point, within the channel's
// thresholds, with count, sum, lowest and highest value, mode and the plane
// where the highest value first appears. Posts StatisticsDoneEvent to the
// application when a run ends without being stopped.
//
// The results stay in the object after a run; the GUI thread reads them only
// between runs (it stops and waits for the thread before it starts the next).

#include <QThread>
#include <QtGlobal>
#include <atomic>
#include <vector>

class VoxelArray;

class StatisticsThread : public QThread
{
public:
    StatisticsThread() = default;
    // Asks a running computation to stop. Any thread.
    void stop() { running = false; }
    // GUI thread, before start(): the stack to measure. Also arms the run
    // flag here, not in run(): a stop() that follows start() before the new
    // thread has begun must not be undone by it (the caller would then wait
    // for a whole pass).
    void setArray(VoxelArray* array)
    {
        m_array = array;
        running = true;
    }
    bool showBrightestPlane = true;

    std::vector<std::vector<quint64>> histograms;
    std::vector<quint64> counts;
    std::vector<quint64> sums;
    std::vector<int> lowest;
    std::vector<int> highest;
    std::vector<int> modes;
    std::vector<int> brightestPlanes;

protected:
    void run() override;

private:
    std::atomic<bool> running{false};
    VoxelArray* m_array = nullptr;
};
