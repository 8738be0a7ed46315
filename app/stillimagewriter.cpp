#include "app/stillimagewriter.h"

#include "imagefile/imagefile.h"
#include "imagefile/replacingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryFile>

#include <cmath>
#include <new>
#include <sys/stat.h>

namespace {

// The mode a new file gets here: read and write for all, less the umask.
// Read from the process status, which leaves the umask untouched; setting
// it to read it back would change it for every thread meanwhile.
mode_t newFileMode()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine();
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(0666 & ~mask);
            }
        }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mode_t(0666 & ~mask);
}

} // namespace

int StillImageWriter::dotsPerMetre(int dpi)
{
    return int(std::floor(dpi * 39.3700787 + 0.5));
}

double StillImageWriter::micrometresPerDot(int dpi)
{
    return 25400.0 / dpi;
}

bool StillImageWriter::writesGreyTiff(const QImage& image, bool boundingBoxShown)
{
    return !boundingBoxShown && image.allGray();
}

QRect StillImageWriter::printTarget(int W, int H)
{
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
    QImage image = source;
    const int dpm = dotsPerMetre(std::max(dpi, 1));
    image.setDotsPerMeterX(dpm);
    image.setDotsPerMeterY(dpm);
    ReplacingFile file(fileName);
    if (!file.open())
        return fail(file.failure());
    QImageWriter writer(&file, "PNG");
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
    const QImage rgb = image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                           ? image
                           : image.convertToFormat(QImage::Format_RGB32);
    unsigned char* bytes = new (std::nothrow) unsigned char[size_t(w) * size_t(h) * 3];
    if (bytes == nullptr) {
        qWarning("Could not allocate memory for raw snapshot");
        return fail(QStringLiteral("Could not allocate memory for raw snapshot %1").arg(fileName));
    }
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        unsigned char* out = bytes + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            out[3 * x] = uchar(qRed(line[x]));
            out[3 * x + 1] = uchar(qGreen(line[x]));
            out[3 * x + 2] = uchar(qBlue(line[x]));
        }
    }
    const qint64 size = qint64(w) * h * 3;
    ReplacingFile file(fileName);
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
    const bool grey = writesGreyTiff(image, boundingBoxShown);
    const int channels = grey ? 1 : 3;
    unsigned char* bytes = new (std::nothrow) unsigned char[size_t(w) * size_t(h) * size_t(channels)];
    if (bytes == nullptr) {
        qWarning("Could not allocate mmeory for tif snapshot");
        return fail(QStringLiteral("Could not allocate memory for the TIFF snapshot %1").arg(fileName));
    }
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        unsigned char* out = bytes + size_t(y) * size_t(w) * size_t(channels);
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
    ImageFile file(bytes, w, h, 1, channels, 8); // adopts the bytes
    file.attributes().dimY = micrometresPerDot(std::max(dpi, 1));
    file.attributes().dimX = file.attributes().dimY;

    // Written beside the target and renamed over it once complete.
    const QFileInfo target(fileName);
    QTemporaryFile reserve(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.tif").arg(target.completeBaseName())));
    reserve.setAutoRemove(false);
    if (!reserve.open())
        return fail(QStringLiteral("Cannot write %1: %2").arg(fileName, reserve.errorString()));
    const QString temporary = reserve.fileName();
    reserve.close();
    if (!file.write(QStringList{temporary}, TIFF, 8, true) || !QFileInfo(temporary).size()) {
        QFile::remove(temporary);
        const QString why = file.messages().isEmpty() ? QStringLiteral("the TIFF writer failed")
                                                      : file.messages().join(QStringLiteral("; "));
        return fail(QStringLiteral("Cannot write %1: %2").arg(fileName, why));
    }
    // The temporary file was made private: the snapshot takes the mode of
    // any new file, as the PNG and raw snapshots do.
    ::chmod(QFile::encodeName(temporary).constData(), newFileMode());
    if (QFileInfo::exists(fileName) && !QFile::remove(fileName)) {
        QFile::remove(temporary);
        return fail(QStringLiteral("Cannot replace %1.").arg(fileName));
    }
    if (!QFile::rename(temporary, fileName)) {
        QFile::remove(temporary);
        return fail(QStringLiteral("Cannot write %1.").arg(fileName));
    }
    return true;
}

bool StillImageWriter::paint(const QImage& image, QPainter& painter, int pageWidth, int pageHeight)
{
    m_error.clear();
    if (image.isNull())
        return fail(QStringLiteral("No image was captured, so nothing was printed."));
    qDebug("width %d, height %d", pageWidth, pageHeight);
    painter.drawImage(printTarget(pageWidth, pageHeight), image);
    return true;
}
