#pragma once
// Headerless raw stacks: the user states where the samples begin and the
// sizes; the file is one block of interleaved samples in host byte order.
// Also the writer of last resort for formats without a writer of their own.
#include "imagefile/imageio.h"

class UnknownIO : public ImageIO
{
public:
    UnknownIO();
    UnknownIO(ImageFile* owner, const QStringList& fileNames, int headerOffset, int x, int y,
              int z, int channels, int bitDepth);

    // True when the file exists.
    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool isValid() override;
    bool readLayers(int first, int last, int step) override;
    bool readAll() override;

    // Raw dump of every sample, no header. Only the first name is used.
    static QStringList write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, bool overwrite);
    static QStringList write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, int first, int last, int step, bool overwrite);

    int headerOffset = 0; // byte position of the first sample
};
