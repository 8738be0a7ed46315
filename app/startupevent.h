#pragma once
// Event 1006, no payload: start-up: posted once by main before the event loop; the application then reads the settings and opens the command line.

#include <QEvent>

class StartupEvent : public QEvent
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(1006);
    StartupEvent() : QEvent(Type) {}
};
