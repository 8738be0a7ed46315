#pragma once
// Descriptions of files kept for their next use: a dialog that needs a
// file's sizes for its fields, its memory figure and its checks, and a load
// that reads the file afterwards, describe it once. A description is served
// again while every file it was made of is still the file described (same
// file, size, modification and change times); a file replaced or rewritten
// since is described anew.
//
// One thread at a time: the one that holds the keeper. A description handed
// on (to a loading thread) stays whole when the keeper drops it.
#include "imagefile/fileidentity.h"

#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <memory>
#include <vector>

class ImageFile;

class DescribedFiles
{
public:
    // The stack `files` make together, described (samples unread): the one
    // made before while its files are unchanged, else made now. Never null.
    // Files read as channels of their own are kept described one by one as
    // well, and the stack they make reads through those descriptions.
    std::shared_ptr<ImageFile> of(const QStringList& files);
    // The description held for exactly `files` while they are unchanged;
    // null when there is none (nothing is described here).
    std::shared_ptr<ImageFile> held(const QStringList& files) const;
    // Those of `files`, as named there, that are no longer the files
    // described (rewritten, replaced, cut or gone) when a description of
    // exactly `files` was made: what was shown of them is not what they hold
    // now. Empty when nothing changed or no such description is kept.
    QStringList changed(const QStringList& files) const;
    // Lets go of every description (a handed-on one lives on with its taker).
    void clear();

    // How many descriptions are kept at most: the newest are.
    static constexpr size_t Kept = 8;

    // How many times, in this process, a format reader has described the
    // files it was made for (files read as channels of their own count once
    // each): what tells a road that describes a file twice.
    static qint64 descriptionsMade();
    // Called by the library as each reader describes its files.
    static void noteDescription();

private:
    struct Entry
    {
        QStringList key; // the files' cleaned absolute paths
        QVector<FileIdentity> identities;
        std::shared_ptr<ImageFile> description;
    };
    static QVector<FileIdentity> identitiesOf(const QStringList& files);
    // The files named as one whichever way they were written.
    static QStringList keyOf(const QStringList& files);
    std::vector<Entry> m_entries; // oldest first
};
