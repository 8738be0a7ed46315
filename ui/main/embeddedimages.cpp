/*
 * Turns compressed picture records into QImages and keeps those requested through the factory for
 * reuse. embeddedPixmap asks the single factory, whose data method looks in its store first and on
 * a miss decodes through findEmbeddedImage. playerImage goes straight to decode, so its pictures
 * are neither stored nor counted. The factory is made during static initialisation, before main,
 * and lasts until cleanupEmbeddedImages, which also runs at exit.
 */
#include "ui/main/embeddedimages.h"

#include <QByteArray>
#include <QGuiApplication>
#include <atomic>
#include <cstring>

namespace {

std::atomic<int> g_decodes{0};
EmbeddedImageFactory* g_factory = nullptr;

// Makes the factory while the program starts and removes it at exit.
struct EmbeddedImagesRegistrar
{
    EmbeddedImagesRegistrar() { initEmbeddedImages(); }
    ~EmbeddedImagesRegistrar() { cleanupEmbeddedImages(); }
} g_registrar;

QImage decode(const EmbeddedImage& record)
{
    if (record.width <= 0 || record.height <= 0 || record.depth != 32)
        return QImage();
    // A failed decompression gives an empty array, which the size check below rejects.
    const QByteArray pixels = qUncompress(record.data, int(record.compressedSize));
    // Rows of width * 4 bytes (already a multiple of 4).
    const qint64 bytesPerLine = qint64(record.width) * 4;
    // A 16 x 16 record must give exactly 64 * 16 = 1024 bytes; with fewer, the loops below would
    // read past the end.
    if (pixels.size() != bytesPerLine * record.height)
        return QImage();
    QImage image(record.width, record.height, record.alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    for (int y = 0; y < record.height; ++y) {
        const uchar* from = reinterpret_cast<const uchar*>(pixels.constData()) + y * bytesPerLine;
        uchar* to = image.scanLine(y);
        for (int x = 0; x < record.width; ++x, from += 4) {
            // Stored blue, green, red, alpha: one 0xAARRGGBB, low byte first.
            const QRgb v = qRgba(from[2], from[1], from[0], record.alpha ? from[3] : 0xff);
            // Stored bytes 10 20 30 80 (hex) give 0x80302010 with alpha and 0xff302010 without.
            std::memcpy(to + x * 4, &v, 4);
        }
    }
    return image;
}

} // namespace

QImage findEmbeddedImage(const QString& name)
{
    if (name.isEmpty())
        return QImage();
    const QByteArray wanted = name.toUtf8();
    for (const EmbeddedImage* r = embeddedImages; r->data != nullptr; ++r) {
        if (r->name != nullptr && wanted == r->name) {
            // Counted before decoding, so a record that fails to decode counts too.
            ++g_decodes;
            return decode(*r);
        }
    }
    return QImage();
}

QImage playerImage(int index)
{
    if (index < 0 || index > 3)
        return QImage();
    return decode(embeddedPlayerImages[index]);
}

int embeddedImageDecodeCount()
{
    return g_decodes;
}

EmbeddedImageFactory::~EmbeddedImageFactory() = default;

// The pointer leads into the store: use it before the next request, since an insert may move the
// entries, and not after cleanupEmbeddedImages.
const QImage* EmbeddedImageFactory::data(const QString& name) const
{
    if (name.isNull())
        return nullptr;
    auto it = m_store.constFind(name);
    if (it == m_store.constEnd()) {
        const QImage image = findEmbeddedImage(name);
        if (image.isNull())
            return nullptr;
        it = m_store.insert(name, image);
    }
    return &it.value();
}

void initEmbeddedImages()
{
    if (g_factory == nullptr)
        g_factory = new EmbeddedImageFactory;
}

void cleanupEmbeddedImages()
{
    delete g_factory;
    g_factory = nullptr;
}

EmbeddedImageFactory* embeddedImageFactory()
{
    return g_factory;
}

QPixmap embeddedPixmap(const QString& name)
{
    // The cast of a null instance gives null, so this also covers a call before the application
    // object exists.
    if (g_factory == nullptr || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr)
        return QPixmap();
    const QImage* image = g_factory->data(name);
    return image ? QPixmap::fromImage(*image) : QPixmap();
}
