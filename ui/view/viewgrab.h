#pragma once
// A picture of the current view through its render thread and the
// program's one grabbed image (the application's captureFrame, whose waits
// give up after `timeoutMs`): the frame is copied out and the grabbed image
// emptied again for the next user. GUI thread.

#include <QImage>
#include <QString>

class ViewGrab
{
public:
    static const int kDefaultTimeoutMs = 5000;

    // The frame, or a null image with errorString() (a warning is written).
    QImage grab(int timeoutMs = kDefaultTimeoutMs);
    QString errorString() const { return m_error; }

private:
    QString m_error;
};
