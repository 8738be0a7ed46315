/*
 * Writes a captured image as PNG, raw RGB bytes or TIFF, or paints it on a page. The three file
 * writers begin with refuseEmpty(), which also clears the last error, and send their output
 * through a ReplacingFile that is opened, written and then committed, or discarded when writing
 * fails. Raw and TIFF first pack the pixels into a buffer without row padding. Failures return
 * false and leave their reason in m_error.
 */
#include "app/stillimagewriter.h"

#include "imagefile/formats/tiffio.h"
#include "imagefile/replacingfile.h"
#include "imagefile/stackattributes.h"

#include <QImageWriter>
#include <QPainter>

#include <cmath>
#include <memory>
#include <new>

int StillImageWriter::dotsPerMetre(int dpi)
{
    // Adding 0.5 before floor rounds to the nearest whole number: 300 dpi is 11811.02 dots per
    // metre, stored as 11811.
    return int(std::floor(dpi * 39.3700787 + 0.5));
}

double StillImageWriter::micrometresPerDot(int dpi)
{
    // An inch is 25400 micrometres, so 300 dpi gives about 84.67. The divisor must not be 0;
    // writeTiff() raises dpi to at least 1 before calling.
    return 25400.0 / dpi;
}

bool StillImageWriter::writesGreyTiff(const QImage& image, bool boundingBoxShown)
{
    // A single channel is enough only when red, green and blue agree in each pixel. With the
    // bounding box shown the file stays RGB, even if the picture happens to be grey.
    return !boundingBoxShown && image.allGray();
}

QRect StillImageWriter::printTarget(int W, int H)
{
    // The largest square that fits, centred along the longer side: a page of 800 by 600 gives side
    // 600 and offset 100, so x runs from 100 to 699.
    const int side = std::min(W, H);
    const int offset = (std::max(W, H) - side) / 2;
    return W > H ? QRect(offset, 0, side, side) : QRect(0, offset, side, side);
}

bool StillImageWriter::fail(const QString& text)
{
    m_error = text;
    return false;
}

bool StillImageWriter::refuseEmpty(const QImage& image, const QString& fileName)
{
    m_error.clear();
    if (image.isNull())
        return fail(QStringLiteral("No image was captured, so %1 was not written.").arg(fileName));
    if (fileName.trimmed().isEmpty())
        return fail(QStringLiteral("The image has no file name to be written to."));
    return true;
}

bool StillImageWriter::writePng(const QImage& source, const QString& fileName, int dpi)
{
    if (!refuseEmpty(source, fileName))
        return false;
    // The resolution is set on a copy, as the caller's image is const.
    QImage image = source;
    const int dpm = dotsPerMetre(std::max(dpi, 1));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    ReplacingFile file(fileName);
    if (!file.open())
        return fail(file.failure());
    QImageWriter writer(&file, "PNG");
    // PNG is lossless, so the quality affects the compression and not the pixels.
    writer.setQuality(100);
    if (!writer.write(image)) {
        file.discard();
        // A refused write is the file's reason; the image writer only knows
        // that its device failed.
        return fail(ReplacingFile::failure(fileName, file.reason().isEmpty() ? writer.errorString() : file.reason()));
    }
    if (!file.commit())
        return fail(file.failure());
    return true;
}

bool StillImageWriter::writeRaw(const QImage& image, const QString& fileName)
{
    if (!refuseEmpty(image, fileName))
        return false;
    const int w = image.width(), h = image.height();
    // The loop below reads each pixel as a 32-bit QRgb, so other formats are converted first.
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    // The product is taken in size_t because a large image could overflow an int.
    unsigned char* bytes = new (std::nothrow) unsigned char[size_t(w) * size_t(h) * 3];
    if (bytes == nullptr) {
        qWarning("Could not allocate memory for raw snapshot");
        return fail(QStringLiteral("Could not allocate memory for raw snapshot %1").arg(fileName));
    }
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // Rows follow each other without padding: in an image 2 pixels wide, row 1 starts at byte
        // 6.
        unsigned char* out = bytes + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = uchar(qRed(line[x]));
            out[3 * x + 1] = uchar(qGreen(line[x]));
            out[3 * x + 2] = uchar(qBlue(line[x]));
        }
    }
    const qint64 size = qint64(w) * h * 3;
    ReplacingFile file(fileName);
    // A short write counts as a failure. The buffer is no longer needed after this, so it is freed
    // before either way out.
    bool ok = file.open() && file.write(reinterpret_cast<const char*>(bytes), size) == size;
    delete[] bytes;
    if (!ok || !file.commit()) {
        file.discard();
        return fail(file.failure());
    }
    return true;
}

bool StillImageWriter::writeTiff(const QImage& source, const QString& fileName, int dpi, bool boundingBoxShown)
{
    if (!refuseEmpty(source, fileName))
        return false;
    const QImage image = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                             ? source
                             : source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width(), h = image.height();
    // Decided on the converted image, whose pixels are the ones packed below.
    const bool grey = writesGreyTiff(image, boundingBoxShown);
    const int channels = grey ? 1 : 3;
    const size_t count = size_t(w) * size_t(h) * size_t(channels);
    const std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[count]);
    if (!bytes) {
        qWarning("Could not allocate mmeory for tif snapshot");
        return fail(QStringLiteral("Could not allocate memory for the TIFF snapshot %1").arg(fileName));
    }
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        unsigned char* out = bytes.get() + size_t(y) * size_t(w) * size_t(channels);
        if (grey) {
            for (int x = 0; x < w; ++x)
                out[x] = uchar(qBlue(line[x]));
        } else {
            for (int x = 0; x < w; ++x) {
                out[3 * x] = uchar(qRed(line[x]));
                out[3 * x + 1] = uchar(qGreen(line[x]));
                out[3 * x + 2] = uchar(qBlue(line[x]));
            }
        }
    }
    if (!grey)
        qDebug("dpi %d %f", dpi, micrometresPerDot(std::max(dpi, 1)));
    StackAttributes attributes;
    attributes.x = w;
    attributes.y = h;
    attributes.z = 1;
    attributes.channels = channels;
    attributes.bitDepth = 8;
    // The resolution is passed on as the pixel size in micrometres, the same both ways because the
    // dots are square.
    attributes.dimY = micrometresPerDot(std::max(dpi, 1));
    attributes.dimX = attributes.dimY;

    ReplacingFile file(fileName);
    if (!file.open())
        return fail(file.failure());
    const QString failure = TiffIO::writePage(file, attributes, bytes.get());
    if (!failure.isEmpty()) {
        file.discard();
        // The file's own reason, when it has one, is preferred to the TIFF writer's text.
        return fail(ReplacingFile::failure(fileName, file.reason().isEmpty() ? failure : file.reason()));
    }
    if (!file.commit())
        return fail(file.failure());
    return true;
}

bool StillImageWriter::paint(const QImage& image, QPainter& painter, int pageWidth, int pageHeight)
{
    m_error.clear();
    if (image.isNull())
        return fail(QStringLiteral("No image was captured, so nothing was printed."));
    qDebug("width %d, height %d", pageWidth, pageHeight);
    // The image is scaled to fill the square, so one that is not square is stretched.
    painter.drawImage(printTarget(pageWidth, pageHeight), image);
    return true;
}
