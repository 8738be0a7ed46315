#pragma once
// Waits in the event loop for a condition, with a limit that only a fault
// (not a slow machine) reaches.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

namespace testsupport {

// Processes events until done() or msec pass; false on time-out.
inline bool waitUntil(const std::function<bool()>& done, int msec = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > msec)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

} // namespace testsupport
