#pragma once
// The statistics thread: per channel, the intensity histogram over the crop
// box of the current time point of one stack, with the count, sum, lowest
// and highest value, mode and the plane where the highest value first
// appears. The statistics dialog restarts it (stop, wait, setArray, start)
// and reads the results when it posts StatisticsDoneEvent; a stopped run
// posts nothing. The results stay here until the next run. The thread stays
// between runs, so a restart costs no new thread.

#include "threads/workerthread.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <vector>

class VoxelArray;

class StatisticsThread : public WorkerThread
{
public:
    StatisticsThread() = default;
    ~StatisticsThread() override;

    // GUI thread, before start(): the stack to measure. Arms the run, so
    // that a stop() from here on ends it.
    void setArray(VoxelArray* array)
    {
        m_array = array;
        m_running = true;
    }
    // Any thread: the run stops at its next check.
    void stop() { m_running = false; }
    // Any thread: the run in hand has been asked to stop.
    bool stopping() const { return !m_running; }

    // Measures array now, in the calling thread (the run's work; armed by
    // setArray, stopped by stop). Empty, or why the samples shown could not
    // be measured, for the user.
    QString measure(VoxelArray* array);
    // sums / counts, 0 for a channel without counted voxels.
    double mean(int channel) const;

    bool showBrightestPlane = true;
    std::vector<std::vector<quint64>> histograms;
    std::vector<quint64> counts;
    std::vector<quint64> sums;
    std::vector<int> lowest;
    std::vector<int> highest;
    std::vector<int> modes;
    std::vector<int> brightestPlanes;

protected:
    void handle() override;

private:
    // Empties the results of every channel: no histogram, `count` counted
    // voxels, `low` as the lowest value seen.
    void clearResults(size_t channels, quint64 count, int low);

    VoxelArray* m_array = nullptr;
    std::atomic<bool> m_running{false};
};
