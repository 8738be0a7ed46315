#pragma once
// Waits in the event loop for a state. A test waits for what it checks,
// never for a time: the only limit is a guard against a hang, far beyond
// what a slow or heavily loaded machine takes, so that only a fault
// reaches it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#ifdef QT_TESTLIB_LIB
#include <QTest>
#endif
#include <functional>

namespace testsupport {

// How long any wait of a test may last before it counts as a hang.
constexpr int HangGuardMs = 120000;

// Processes events until done(); false only when the guard ran out.
inline bool waitUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > HangGuardMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Waits in a worker thread, where a test holds it (handling no events),
// until done(); false only when the guard ran out.
inline bool holdUntil(const std::function<bool()>& done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > HangGuardMs)
            return false;
        QThread::msleep(1);
    }
    return true;
}

#ifdef QT_TESTLIB_LIB
// Waits until the window is shown on the screen.
template <class Window>
inline bool waitExposed(Window* window)
{
    return QTest::qWaitForWindowExposed(window, HangGuardMs);
}
#endif

} // namespace testsupport
