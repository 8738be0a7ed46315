/*
 * Encodes one image as a PNG, raw or TIFF file. The three writers are independent and refuse a
 * null image. They work on copies, so the caller's image keeps its format and resolution, and
 * failure is reported only through the result.
 */
#include "ui/movie/framefilewriter.h"
#include "imagefile/imagefile.h"

#include <QFile>
#include <cmath>
#include <new>

int FrameFileWriter::dotsPerMetre(int dpi)
{
    // Adding 0.5 before floor rounds to the nearest whole number: 72 dpi gives 2834.65, stored as
    // 2835.
    return int(std::floor(dpi * 39.3700787 + 0.5));
}

bool FrameFileWriter::writePng(const QImage& image, const QString& fileName, int dpi)
{
    if (image.isNull())
        return false;
    QImage out = image;
    out.setDotsPerMeterX(dotsPerMetre(dpi));
    out.setDotsPerMeterY(dotsPerMetre(dpi));
    return out.save(fileName, "PNG", 100);
}

bool FrameFileWriter::writeRaw(const QImage& image, const QString& fileName)
{
    if (image.isNull())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QImage pads scan lines to 4 bytes, so rows are written singly without padding: a width of 5
    // writes 15 of 16 bytes.
    const qint64 row = qint64(rgb.width()) * 3;
    for (int y = 0; y < rgb.height(); ++y)
        if (f.write(reinterpret_cast<const char*>(rgb.constScanLine(y)), row) != row)
            return false;
    // QFile buffers, so a full disk may show only here.
    return f.flush();
}

bool FrameFileWriter::writeTiff(const QImage& image, const QString& fileName, int dpi)
{
    // dpi divides below, hence the lower limit.
    if (image.isNull() || dpi < 1)
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const int w = rgb.width(), h = rgb.height();
    const bool grey = image.allGray();
    const int channels = grey ? 1 : 3;
    unsigned char* buffer = new (std::nothrow) unsigned char[size_t(w) * size_t(h) * size_t(channels)];
    if (buffer == nullptr) {
        qWarning("Could not allocate memory for the TIFF frame");
        return false;
    }
    for (int y = 0; y < h; ++y) {
        const unsigned char* line = rgb.constScanLine(y);
        unsigned char* out = buffer + size_t(y) * size_t(w) * size_t(channels);
        // In a grey image the three bytes are equal, so one is enough.
        if (grey)
            for (int x = 0; x < w; ++x)
                out[x] = line[3 * x + 2];
        else
            std::copy(line, line + size_t(w) * 3, out);
    }
    ImageFile stack(buffer, w, h, 1, channels, 8);
    // Micrometres per pixel, from 25400 to the inch: 72 dpi gives about 352.8.
    stack.attributes().dimY = 25400.0 / dpi;
    stack.attributes().dimX = stack.attributes().dimY;
    return stack.write(QStringList{fileName}, TIFF, true) && QFile::exists(fileName);
}
