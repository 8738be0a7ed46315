#pragma once
// Multi-page TIFF: one file, one IFD (page) per z slice, uncompressed chunky
// strips of 8 or 16 bits per sample. Every page read is checked against the
// first, the defaults of what a directory leaves out applied, and read in
// its own fill order; of an ImageJ file only the pages its description
// gives are read, those of ImageJ's layout (first directory, samples, other
// directories) where the first directory puts them when the file confirms
// that layout and the other directories are lost or were never written.
// Colour pages of an ImageJ hyperstack are its layers.
// Also reads the Andor private records.
// A file that changed on disk since it was described is not read again.
#include "imagefile/fileidentity.h"
#include "imagefile/formats/tiffbaseio.h"

#include <QDataStream>

class MTiffIO : public TiffBaseIO
{
public:
    MTiffIO(ImageFile* owner, const QStringList& fileNames);
    ~MTiffIO() override;

    // A TIFF file whose first IFD is followed by a second one, or whose
    // first IFD holds an ImageJ description of more than one page.
    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool isValid() override;
    bool readLayers(int first, int last, int step) override;

    // Writes layers 0 .. z - 1 to the first name.
    static QStringList write(const QStringList& fileNames, StackAttributes attributes,
                             unsigned char* stack, bool overwrite);
    // Writes layers first, first + step, ... (n = (last - first + 1) / step).
    static QStringList write(const QStringList& fileNames, StackAttributes attributes,
                             unsigned char* stack, int first, int last, int step, bool overwrite);

private:
    // Appends the Andor records an entry points to: one record, or (counted)
    // a 32-bit count and that many. Records that would run past the end of
    // the file are skipped with a line naming them (label).
    template <typename Record>
    bool readAndorRecords(const TiffEntry& entry, QList<Record>& records, qint64 recordSize, bool counted,
                          const char* label);

    // A page of the stack: a directory of the file, its strips moved `base`
    // bytes on (a page of ImageJ's layout made from the first directory).
    struct Page
    {
        const TiffIFD* directory;
        qint64 base;
    };
    // Page k in file order: the directories read (stkIFD[0]), then the
    // pages made from ImageJ's layout, page k's strips k x m_layoutPageBytes
    // after the first page's.
    Page pageAt(qint64 k) const;
    // Of an ImageJ file whose first link is closed or lost before the pages
    // its description counts (count): the directories ImageJ writes after
    // the samples of every page, read from where its layout puts them when
    // the one there agrees with the second page's place. Appends them to
    // pages (and their offsets to directories, the walk's fault to
    // *chainCut); false, nothing changed, when there is none.
    bool readDirectoriesAfterSamples(QIODevice* device, QVector<TiffIFD>& pages, QVector<qint64>& directories,
                                     QString* chainCut, qint64 count, qint64 rows, qint64 rowBytes, qint64 fileSize);

    QDataStream stream; // on file 0 while the attributes are read
    FileIdentity m_identity; // of file 0 as it was described
    // A hyperstack of an ImageJ description: its pages hold one channel each
    // (colour pages all of them: m_hyperChannels 1), channel fastest, then
    // slice, then time point. 1 x 1 x 1 otherwise.
    // The stack's pages: stkIFD[0]'s directories, then those made from
    // ImageJ's layout, each m_layoutPageBytes after the one before.
    qint64 m_pageCount = 0;
    qint64 m_layoutPageBytes = 0;
    int m_hyperChannels = 1;
    int m_hyperSlices = 1;
    int m_hyperFrames = 1;
    // Why the description's further time points are not read (a file cut
    // inside its directories or samples, pages that end early, a page unlike
    // the first), or pages like the first after an unlike one; empty when
    // all are.
    QString unreadTimePoints;
};
