#pragma once
// Bio-Rad PIC stacks: one channel per file, a 76-byte little-endian header,
// the samples, then an optional chain of 96-byte notes that carry the voxel
// size among other things. A file that changed on disk since it was
// described is not read again.
#include "imagefile/fileidentity.h"
#include "imagefile/imageio.h"

class QFileDevice;

class BioradIO : public ImageIO
{
public:
    BioradIO();
    // File c is channel c. Sets the owner's attributes from the headers.
    BioradIO(ImageFile* owner, const QStringList& fileNames);
    ~BioradIO() override;

    // A file whose 76 bytes are a plausible PIC header: the file id, sizes
    // of at least one, a sample format of one or two bytes, and no TIFF
    // signature in the place of the sizes. Whole when the file holds every
    // sample the header counts; else Damaged, so that the reader refuses it
    // with its figures when no other reader takes it whole.
    static FileClaim claim(const QString& fileName);
    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool isValid() override;
    bool readLayers(int first, int last, int step) override;
    bool readAll() override;
    bool readLayer(int n);

    // Writes every section; one file per channel. Every file is written
    // beside its name and the old files are replaced only when all of them
    // were written: a failure leaves the old files and no new one.
    static QStringList write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, bool overwrite);
    static QStringList write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, int first, int last, int step, bool overwrite);

    // The files a write to fileNames of a stack of `channels` channels
    // makes: with one name and several channels, the name without a final
    // ".pic" and "_c00.pic", "_c01.pic", ...; else name c for channel c; a
    // name not ending in ".pic" gets it appended (case-sensitive).
    static QStringList outputNames(const QStringList& fileNames, int channels);

    // Text of one axis note, as written: "AXIS_n 001 0.000000e+00 <size> microns" and
    // its padding; the size with six decimals and a three-digit exponent.
    static QByteArray axisNoteText(int axis, double size);
    // Size found in an axis note ("... <number> microns"), or -1.0.
    static double parseAxisNote(const QString& note);

private:
    static bool writeHeader(QFileDevice* file, const StackAttributes& attributes, int sections);
    static bool writeBody(QFileDevice* file, unsigned char* channel, const StackAttributes& attributes,
                          int first, int last, int step);
    static bool writeNotes(QFileDevice* file, const StackAttributes& attributes);
    void parseNotes(StackAttributes& attributes);
    QString readOneChannel(unsigned char* out, qint64 first, qint64 sections, qint64 step, qint64 sliceBytes);
    QString readChannels(unsigned char* out, qint64 first, qint64 sections, qint64 step, qint64 sliceBytes,
                         int channels);

    bool described = false; // readAttributes found every channel file sound
    QVector<FileIdentity> m_identities; // of each channel file as it was described
};
