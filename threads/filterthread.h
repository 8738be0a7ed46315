#pragma once
// The image-operation thread: flips, inverts or filters every time point of
// the current stack and uploads it again, in the context of its own hidden
// FileWidget (shared with the views). It posts FilterDoneEvent when an
// operation ends, naming the time points it could not do; the application
// then rebuilds the view's render list and draws again.
//
// The GUI thread sets the request while the thread is idle and calls start().
// The thread stays between requests with the widget's context current; it
// hands the context back when it ends (finish()).

#include "threads/workerthread.h"

#include <QString>

struct SampleOperation;
class FileWidget;
class GelkWidget;
class VoxelArray;

enum FilterOperation {
    FlipX = 0,
    FlipY = 1,
    FlipZ = 2,
    Invert = 3,
    MaxFilter = 4,
    MedianFilter = 5,
    MeanFilter = 6,
    MinFilter = 7,
    BackgroundSubtract = 8
};

class FilterThread : public WorkerThread
{
public:
    // GUI thread: makes the hidden widget ("filterstuff") and draws it once.
    FilterThread();
    ~FilterThread() override;

    FileWidget* fileWidget = nullptr;

    // Request (GUI thread, refused while a run is in progress).
    void setOperation(FilterOperation operation);
    void setKernel(int size, int size2);
    void setThreeD(bool threeD);
    void setChannel(int channel);
    void setPercent(int percent);
    FilterOperation operation() const { return m_operation; }
    int kernel() const { return m_kernel; }
    int kernel2() const { return m_kernel2; }
    bool threeD() const { return m_threeD; }
    int channel() const { return m_channel; }
    int percent() const { return m_percent; }

    // GUI thread: takes the current stack, stops the view's drawing and
    // holds off its passes, hands the widget's context to the thread and
    // starts a run. False, starting nothing and holding nothing, while a run
    // is in progress or when no thread could be made for it.
    bool start(Priority priority = InheritPriority);
    // GUI thread: ends the hold on the view's passes and on the stack that
    // start() placed (the application does it when it handles
    // FilterDoneEvent, after merging the new statistics).
    void releaseView();
    // GUI thread: the stack a run holds, from start() until its end has been
    // handled (releaseView), null when none. Its samples and the statistics
    // of its files change under it: no other reader starts on it until then.
    VoxelArray* heldArray() const { return m_heldArray; }

    // The operation as a sentence begins with it: "The flip along X".
    static QString operationName(FilterOperation operation);
    // The progress box's label while it runs: "Median filtering...", as
    // the status bar says it, or "Flipping along X axis", as the flip does.
    static QString progressLabel(FilterOperation operation);
    // The operation on every time point of array, in the calling thread
    // (a GL context sharing with the views must be current). Empty when all
    // went well, else what went wrong, for the user. The files' statistics
    // follow their samples; the stack's channels, which the dialogs read,
    // are left to the GUI thread (VoxelArray::updateChannelStatistics when
    // it handles FilterDoneEvent).
    static QString apply(VoxelArray* array, FilterOperation operation, int kernel, int channel, bool threeD,
                         int percent);
    // The operation as the stack records what was done to its samples.
    static SampleOperation sampleOperation(FilterOperation operation, int kernel, int channel, bool threeD,
                                           int percent);

protected:
    void handle() override;
    void threadStarting() override;
    void threadEnding() override;

private:
    bool refuse(const char* what) const;

    FilterOperation m_operation = FlipX;
    bool m_threeD = false;
    int m_kernel = 1;
    int m_kernel2 = 1;
    int m_channel = 0;
    int m_percent = 100;
    VoxelArray* m_array = nullptr;
    GelkWidget* m_heldView = nullptr; // GUI thread: the view whose passes wait for this run
    VoxelArray* m_heldArray = nullptr; // GUI thread: the stack this run changes
    bool m_current = false; // worker thread: the widget's context is current
};
