#pragma once
// VFF volume files: a text header of key=value lines, ended by a line that
// starts with a form feed, followed by the samples of the whole volume (one
// channel, 8-bit, or 16-bit big-endian signed). The samples are the last
// fileX * fileY * fileZ * bytes of the file. A file that changed on disk
// since its header was read is not read again.
#include "imagefile/fileidentity.h"
#include "imagefile/imageio.h"

class VffIO : public ImageIO
{
public:
    VffIO();
    VffIO(ImageFile* owner, const QStringList& fileNames);
    ~VffIO() override;

    // A file whose header is a valid VFF header with sizes and bits: Whole
    // when it ends in its form-feed line and 8- or 16-bit samples of those
    // sizes follow it, else Damaged. canRead: either.
    static FileClaim claim(const QString& fileName);
    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool isValid() override;
    bool readLayers(int first, int last, int step) override;

    // Writes nothing: VFF stacks are saved raw.
    static QStringList write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, bool overwrite);

private:
    bool fail(const QString& message);

    qint64 headerBytes = 0;   // bytes up to and including the form-feed line
    double fileDimZ = -1.0;   // slice spacing as the header gives it
    FileIdentity identity;    // of the file as its header was read
};
