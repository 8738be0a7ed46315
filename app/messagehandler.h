#pragma once
// The program's message handler: debug lines to standard output, warnings
// to standard error, each with its prefix; a fatal message aborts.

#include <QtGlobal>

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

// While one lives, the debug lines of its thread are written out when it
// ends, or with anything else that flushes standard output before, instead
// of one write each. The loading thread holds those of a time point: a long
// time lapse writes them for every one of its thousands. Whatever is
// written before a stack's upload calls the driver is out before the call.
class HeldDebugLines
{
public:
    HeldDebugLines();
    ~HeldDebugLines();
    HeldDebugLines(const HeldDebugLines&) = delete;
    HeldDebugLines& operator=(const HeldDebugLines&) = delete;
};
