#pragma once
// One stack of the main window's Recent Stacks list: its file lists in the
// form of a load request, its channels and its time points.

#include <QStringList>
#include <QtGlobal>
#include <vector>

struct RecentStackEntry
{
    RecentStackEntry(std::vector<QStringList> fileLists, int channelCount, int timePointCount)
        : files(std::move(fileLists)), channels(channelCount), timePoints(timePointCount)
    {
    }

    // The longest menu text: as long as a path can be. The text of a stack
    // of thousands of files took the menu seconds to measure, and a minute
    // on a busy machine.
    static constexpr int MaxLabelLength = 4096;
    // What the settings give an entry, as characters of its file names (one
    // more for each name): a time series of single-page TIFF slices named
    // by long paths stays within it. What all entries together name is
    // bounded too.
    static constexpr qint64 MaxNamesText = qint64(4) << 20;
    static constexpr qint64 MaxAllNamesText = qint64(16) << 20;

    // The characters the file names take, one more for each name.
    static qint64 namesText(const QStringList& names)
    {
        qint64 length = names.size();
        for (const QString& name : names)
            length += name.size();
        return length;
    }

    // The menu text: every file list joined with ",", the lists run
    // together; one longer than MaxLabelLength gives the first file and how
    // many more the entry opens ("/data/s_C001.tif + 299 files").
    QString label() const
    {
        qint64 length = 0, count = 0;
        const QString* first = nullptr;
        for (const QStringList& list : files) {
            if (first == nullptr && !list.isEmpty())
                first = &list.front();
            length += namesText(list) - (list.isEmpty() ? 0 : 1);
            count += list.size();
        }
        if (length > MaxLabelLength && first != nullptr)
            return *first + QStringLiteral(" + %1 %2").arg(count - 1).arg(count == 2 ? "file" : "files");
        QString text;
        for (const QStringList& list : files)
            text += list.join(QLatin1Char(','));
        return text;
    }

    std::vector<QStringList> files;
    int channels = 0;
    int timePoints = 0;
};
