#pragma once
// Stand-in for the statistics thread: it exists, can be started and waited for,
// and does no work yet.

#include <QThread>
#include <atomic>

class VoxelArray;

class StatisticsThread : public QThread
{
public:
    StatisticsThread() = default;
    // Asks a running computation to stop. Any thread.
    void stop() { m_stopped = true; }
    // GUI thread, before start(): the stack to measure.
    void setArray(VoxelArray* array) { m_array = array; }
    bool showBrightestPlane = false;

protected:
    void run() override;

private:
    std::atomic<bool> m_stopped{false};
    VoxelArray* m_array = nullptr;
};
