#include "app/messagehandler.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

namespace {

// How many HeldDebugLines of this thread live.
thread_local int heldDebugLines = 0;

} // namespace

HeldDebugLines::HeldDebugLines()
{
    ++heldDebugLines;
}

HeldDebugLines::~HeldDebugLines()
{
    if (--heldDebugLines == 0)
        std::fflush(stdout);
}

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toLocal8Bit();
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        std::fprintf(stdout, "Debug: %s\n", text.constData());
        // Flushed at once, so that pipes and an abort lose nothing; held
        // lines a little later (a fatal message flushes them first).
        if (heldDebugLines == 0)
            std::fflush(stdout);
        break;
    case QtWarningMsg:
    case QtCriticalMsg:
        // After the debug lines held before it, as it came.
        if (heldDebugLines > 0)
            std::fflush(stdout);
        std::fprintf(stderr, "Warning: %s\n", text.constData());
        std::fflush(stderr);
        break;
    case QtFatalMsg:
        std::fflush(stdout);
        std::fprintf(stderr, "Fatal: %s\n", text.constData());
        std::fflush(stderr);
        std::abort();
    }
}
