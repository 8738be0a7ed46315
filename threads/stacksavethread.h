#pragma once
// Stand-in for the stack export thread: it exists, can be started and waited for,
// and does no work yet.

#include <QThread>

class StackSaveThread : public QThread
{
public:
    StackSaveThread() = default;

protected:
    void run() override;
};
