#include "app/messagehandler.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

void messageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    const QByteArray text = message.toLocal8Bit();
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        std::fprintf(stdout, "Debug: %s\n", text.constData());
        // Flushed at once, so that pipes and an abort lose nothing.
        std::fflush(stdout);
        break;
    case QtWarningMsg:
    case QtCriticalMsg:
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
