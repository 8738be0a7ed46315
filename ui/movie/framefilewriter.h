#pragma once
// Writes one captured movie frame as a numbered still: PNG at 72 dpi, a
// single-slice TIFF through the image library, or packed RGB bytes.
// Unlike the snapshot outputs these report failure, so that a movie stops
// at the first frame it cannot write. GUI thread.

#include <QImage>
#include <QString>

class FrameFileWriter
{
public:
    static bool writePng(const QImage& image, const QString& fileName, int dpi);
    static bool writeTiff(const QImage& image, const QString& fileName, int dpi);
    // Rows from the top, each pixel red, green, blue; no header.
    static bool writeRaw(const QImage& image, const QString& fileName);
    // Dots per metre of a resolution in dots per inch.
    static int dotsPerMetre(int dpi);
};
