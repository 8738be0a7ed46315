#pragma once
// The program's message handler: debug lines to standard output, warnings
// to standard error, each with its prefix; a fatal message aborts.

#include <QtGlobal>

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
