/*
 * Reads headerless raw stacks into an ImageFile and dumps stacks to disk as bare samples. As the
 * file describes nothing, the sizes travel through the owner: the constructor stores them in its
 * attributes, and the reading methods take them from there together with headerOffset. A read
 * checks its arguments, the sizes and the file length before it gives the owner a new buffer and
 * fills it. Reading reports failures as messages to the owner, while the static writers return
 * them as a list that is empty on success.
 */
#include "imagefile/formats/unknownio.h"

#include "imagefile/checkedsize.h"
#include "imagefile/imagefile.h"
#include "imagefile/replacingfile.h"

#include <iostream>
#include <new>

UnknownIO::UnknownIO() = default;

// The sizes replace the owner's attributes as a whole, so whatever those held before is gone.
// Without an owner the sizes are not kept.
UnknownIO::UnknownIO(ImageFile* owner_, const QStringList& names, int offset, int x, int y, int z,
                     int channels, int bitDepth)
    : ImageIO(owner_, names), headerOffset(offset)
{
    StackAttributes a;
    a.fileX = x;
    a.fileY = y;
    a.fileZ = z;
    a.channels = channels;
    a.bitDepth = bitDepth;
    if (owner)
        owner->attributes() = a;
}

// Raw samples carry no signature to test, so existence is all that can be asked.
bool UnknownIO::canRead(const QString& fileName)
{
    return QFileInfo::exists(fileName);
}

StackAttributes UnknownIO::readAttributes()
{
    return owner ? owner->attributes() : StackAttributes();
}

bool UnknownIO::isValid()
{
    return !fileInfos.empty() && canRead(fileInfos.front()->filePath());
}

bool UnknownIO::readAll()
{
    // With a fileZ of 0 the last layer is -1, which readLayers refuses as illogical; a missing
    // owner is refused there before the range is looked at.
    return readLayers(0, (owner ? owner->attributes().fileZ : 0) - 1, 1);
}

bool UnknownIO::readLayers(int first, int last, int step)
{
    if (!owner)
        return false;
    if (files.empty()) {
        owner->addMessage(QStringLiteral("Unable to open file: "));
        return false;
    }
    QFile& file = *files.front();
    const QString name = file.fileName();
    if (step < 1 || first < 0 || last < first) {
        owner->addMessage(QStringLiteral("Illogical arguments to readLayers"));
        return false;
    }
    const StackAttributes a = owner->attributes();
    // Computed in 64 bits, so the difference cannot overflow an int. Layers 0 to 9 with step 2
    // give 10 / 2 = 5 layers.
    const qint64 n = (qint64(last) - first + 1) / step;
    // Bytes of one layer; sizes given by the user are checked like a header.
    const qint64 layerBytes = checkedProduct({a.bytesPerSample(), a.fileX, a.fileY, a.channels});
    const qint64 size = checkedProduct({layerBytes, n});
    const bool sizesOk = a.fileX > 0 && a.fileY > 0 && a.channels > 0 && a.bitDepth > 0
        && a.bitDepth <= 16 && layerBytes >= 0 && size >= 0;
    if (!sizesOk) {
        owner->addMessage(QStringLiteral("Invalid raw stack sizes: %1 x %2, %3 channels, %4 bits")
                              .arg(a.fileX).arg(a.fileY).arg(a.channels).arg(a.bitDepth));
        return false;
    }

    if (!file.open(QIODevice::ReadOnly)) {
        owner->addMessage(QStringLiteral("Unable to open file: ") + name);
        return false;
    }
    // The last layer read must end inside the file; a short file is refused
    // before anything is allocated.
    const qint64 lastLayer = first + (n - 1) * step;
    if (headerOffset < 0) {
        file.close();
        owner->addMessage(QStringLiteral("Unable to seek in file: ") + name);
        return false;
    }
    // With a header of 512 bytes and layers of 10000 bytes, layers 2 to 7 with step 3 mean layers
    // 2 and 5, so the file needs 512 + 6 * 10000 = 60512 bytes.
    if (!fitsInFile(headerOffset, lastLayer + 1, layerBytes, file.size())) {
        file.close();
        owner->addMessage(QStringLiteral("Unable to read in file: ") + name);
        return false;
    }

    // The old stack goes before the new one is allocated, so that both need not fit in memory at
    // once. If the allocation fails, the owner is left without a stack.
    owner->replaceStack(nullptr);
    SampleBuffer samples = SampleBuffer::tryAllocate(size);
    if (!samples) {
        file.close();
        owner->addMessage(noMemoryMessage());
        return false;
    }
    // The address is taken before the move, because samples gives up its buffer to the owner
    // there.
    unsigned char* buffer = samples.data();
    owner->replaceStack(std::move(samples));

    bool ok = true;
    if (step == 1) {
        if (!file.seek(headerOffset + first * layerBytes)) {
            owner->addMessage(QStringLiteral("Unable to seek in file: ") + name);
            ok = false;
        } else if (file.read(reinterpret_cast<char*>(buffer), size) != size) {
            owner->addMessage(QStringLiteral("Unable to read in file: ") + name);
            ok = false;
        }
    } else {
        // Layers lie step apart in the file but are packed without gaps in the buffer: k counts
        // the layers read, layer is the position in the file.
        for (qint64 k = 0; k < n && ok; ++k) {
            const qint64 layer = first + k * step;
            if (!file.seek(headerOffset + layer * layerBytes)) {
                owner->addMessage(QStringLiteral("Unable to seek in file: ") + name);
                ok = false;
            } else if (file.read(reinterpret_cast<char*>(buffer + k * layerBytes), layerBytes)
                       != layerBytes) {
                owner->addMessage(QStringLiteral("Unable to read in file: ") + name);
                ok = false;
            }
        }
    }
    file.close();
    return ok;
}

QStringList UnknownIO::write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, bool overwrite)
{
    return write(fileNames, attributes, stack, 0, attributes.z - 1, 1, overwrite);
}

// The layer range is ignored: the byte count comes from the x, y and z of the attributes, so the
// whole stack is written.
QStringList UnknownIO::write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, int, int, int, bool overwrite)
{
    QStringList complaints;
    if (fileNames.isEmpty()) {
        complaints << QStringLiteral("Must write with at least one filename");
        return complaints;
    }
    const QString name = fileNames.first();
    if (!overwrite && QFileInfo::exists(name)) {
        complaints << QStringLiteral("File exists");
        return complaints;
    }
    const qint64 bytes = checkedProduct({attributes.bytesPerSample(), attributes.x, attributes.y,
                                         attributes.z, attributes.channels});
    if (!stack || bytes < 0) {
        complaints << QStringLiteral("No image to write");
        return complaints;
    }
    // Written beside the file, which is replaced only once all of it is stored.
    ReplacingFile file(name);
    if (!file.open())
        complaints << QStringLiteral("Unable to open file: ") + name;
    else if (file.write(reinterpret_cast<const char*>(stack), bytes) != bytes)
        complaints << QStringLiteral("Unable to write in file: ") + name;
    else if (file.commit())
        return complaints;
    // Reached by each failure after the file object was made. A failed commit adds no line of its
    // own, only the reason that failure() gives.
    file.discard();
    complaints << file.failure();
    return complaints;
}
