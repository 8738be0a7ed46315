#pragma once
// The note of a stack that keeps the whole time points before one that could
// not be read, inside one file or in a set of files: the one wording the
// load's box shows.
#include <QFileInfo>
#include <QString>
#include <QStringList>

// "read 3 of 6 time points: " and why.
inline QString timePointsReadNote(qint64 read, qint64 total, const QString& why)
{
    return QStringLiteral("read %1 of %2 time points: %3").arg(read).arg(total).arg(why);
}

// "left out 2 files beside the set: a_t01 copy.tif, thumb.tif": the files
// a set of numbered files leaves out (names without folder; the first 20).
// `beside`: what they were left out beside ("the set", "it").
inline QString leftOutNote(const QStringList& names, const QString& beside = QStringLiteral("the set"))
{
    constexpr int Shown = 20;
    QStringList shown;
    for (int i = 0; i < names.size() && i < Shown; ++i)
        shown << QFileInfo(names[i]).fileName();
    QString list = shown.join(QStringLiteral(", "));
    if (names.size() > Shown)
        list += QStringLiteral(" and %1 more").arg(names.size() - Shown);
    return QStringLiteral("left out %1 %2 beside %3: %4")
        .arg(names.size())
        .arg(names.size() == 1 ? QStringLiteral("file") : QStringLiteral("files"))
        .arg(beside, list);
}
