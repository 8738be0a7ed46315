#pragma once
// One stack of the main window's Recent Stacks list: its file lists in the
// form of a load request, its channels and its time points.

#include <QStringList>
#include <vector>

struct RecentStackEntry
{
    RecentStackEntry(std::vector<QStringList> fileLists, int channelCount, int timePointCount)
        : files(std::move(fileLists)), channels(channelCount), timePoints(timePointCount)
    {
    }

    // The menu text: every file list joined with ",", the lists run together.
    QString label() const
    {
        QString text;
        for (const QStringList& list : files)
            text += list.join(QLatin1Char(','));
        return text;
    }

    std::vector<QStringList> files;
    int channels = 0;
    int timePoints = 0;
};
