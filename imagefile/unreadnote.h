#pragma once
// The note of a stack that keeps the whole time points before one that could
// not be read, inside one file or in a set of files: the one wording the
// load's box shows.
#include <QString>

// "read 3 of 6 time points: " and why.
inline QString timePointsReadNote(qint64 read, qint64 total, const QString& why)
{
    return QStringLiteral("read %1 of %2 time points: %3").arg(read).arg(total).arg(why);
}
