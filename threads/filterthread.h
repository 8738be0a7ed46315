#pragma once
// Stand-in for the image-operation thread: it exists, can be started and waited for,
// and does no work yet.

#include <QThread>

class FilterThread : public QThread
{
public:
    FilterThread() = default;

protected:
    void run() override;
};
