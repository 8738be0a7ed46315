#pragma once
// How a folder of numbered single-slice TIFF files becomes the file lists
// of a stack. The numbers of a name are its digit fields; the user says
// which field counts time points, which z slices and which channels.
//
// - The folder filter: the picked name with the digits of every chosen
//   field as "?" (any one character) and every space as "*" (any run of
//   characters); every other character stands for itself, case-sensitive.
// - Each chosen field is known in every name by its place among the name's
//   numbers (its maximal runs of the digits 0-9, counted from the left),
//   not by its characters' positions in the picked name: t1_z1 and t10_z1
//   hold the time and slice numbers in the same runs.
// - Time points: the names of one time number, whatever its width (t1 and
//   t01 are one time point), in the order the listing first gives each
//   number; within a time point the names keep the listing's order.
// - Channels: within a time point, the names of one channel number.
// A number missing from the chosen fields is a member missing from the set:
// its name is put in its place, for the load to name it. Lists of unequal
// length that remain are refused: a series with a missing file would
// otherwise shift slices into the wrong time point or channel.

#include <QString>
#include <QStringList>
#include <vector>

class TiffSeriesGrouping
{
public:
    // A digit field of the picked name; length 0 stands for no such field.
    struct Field
    {
        int start = 0;
        int length = 0;
        bool chosen() const { return length > 0; }
    };

    Field time, slice, channel;
    // The name the fields were picked in (their starts are its
    // characters'); empty: the first name of the listing group() is given.
    QString picked;

    // `name` with the characters of the field replaced by "?".
    static QString wildcard(const QString& name, const Field& field);
    // The folder filter of the picked name (see above).
    QString folderFilter(const QString& name) const;
    // True when the whole name matches the filter.
    static bool matchesFilter(const QString& filter, const QString& name);
    // The entries of the folder whose names match, sorted by name without
    // regard to case: also folders and files that cannot be read, so that
    // each keeps its place in the series and the load names it.
    static QStringList listFolder(const QString& folder, const QString& filter);
    // The same for the picked name: also the names whose chosen fields hold
    // numbers of another width (t1 ... t12 beside t01).
    QStringList listSeries(const QString& folder, const QString& name) const;
    // The set of the listing (in name order, as listFolder and listSeries
    // give it) counted by the chosen fields of `name` (the
    // picked name), every member missing from their numbers in its place
    // (numberedset); the names it leaves out are added to *leftOut, and
    // what its names vary in beside the chosen fields to *varyingNote.
    QStringList withMissingMembers(const QStringList& listing, const QString& name,
                                   QStringList* leftOut = nullptr, QString* varyingNote = nullptr) const;
    // Sorts names without regard to case (ties in their case-sensitive order).
    static void sortNames(QStringList& names);

    // Groups the listing by the numbers of the chosen fields. `folder` is
    // put before every name with the platform's separator. False, with
    // errorString(), when the lists are of unequal length or the listing is
    // empty.
    bool group(const QStringList& listing, const QString& folder);

    // The lists after group(): per time point, or per time point and
    // channel (the channels of the first time point, then the second ...).
    std::vector<QStringList> lists;
    int timePoints = 0;
    // Channel lists per time point; 0 without a channel field.
    int channelsPerTimePoint = 0;

    QString errorString() const { return m_error; }

private:
    QString m_error;
};
