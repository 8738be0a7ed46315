#pragma once
// Stand-in for the stack loading thread: it exists, can be started and waited for,
// and does no work yet.

#include <QThread>
#include <atomic>

class FileThread : public QThread
{
public:
    FileThread() = default;
    // Asks a running load to stop; it ends at its next check. Any thread.
    void cancel() { m_cancelled = true; }
    bool cancelled() const { return m_cancelled; }

protected:
    void run() override;

private:
    std::atomic<bool> m_cancelled{false};
};
