#pragma once
// A picture of a view through its render thread and the program's one
// grabbed image: wait until nobody else uses the image, ask the thread for
// its next frame, wait for it, take a copy and empty the image again. Each
// wait polls every 50 milliseconds and gives up after `timeoutMs` (a render
// thread that never answers, such as the one for unsupported cards, must not
// hold the user interface). GUI thread.

#include <QImage>
#include <QString>

class GelkWidget;

class ViewGrab
{
public:
    static const int kDefaultTimeoutMs = 5000;

    // The frame, or a null image with errorString() (a warning is written).
    QImage grab(GelkWidget* view, int timeoutMs = kDefaultTimeoutMs);
    QString errorString() const { return m_error; }

private:
    QString m_error;
};
