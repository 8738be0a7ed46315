#pragma once
// Counts the steps of one upload and posts its percentage. Runs in the
// uploading thread; posting is safe across threads.
//
// The percentages of every upload share one mailbox: a step stores the
// latest and posts an UploadStepEvent only when none is waiting, so the
// queue holds at most one however many steps an upload (or a thousand of
// them on the GUI thread) takes before the events are delivered.
#include "render/volume/progressevent.h"

class UploadProgress
{
public:
    explicit UploadProgress(long long steps) : m_steps(steps > 0 ? steps : 1) {}
    void step();
    long long posted() const { return m_count; }

private:
    long long m_steps;
    long long m_count = 0;
    int m_percent = -1;
};

// The waiting event of the mailbox: progress() is the percentage when it was
// posted, latest() the newest since. Delivered or dropped, it frees the
// mailbox for the next step.
class UploadStepEvent : public ProgressEvent
{
public:
    explicit UploadStepEvent(int percent);
    ~UploadStepEvent() override;
    // The newest percentage of any upload; frees the mailbox, so a step
    // after this posts again.
    int latest();

private:
    bool m_taken = false;
};
