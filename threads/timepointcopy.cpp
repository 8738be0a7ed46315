#include "threads/timepointcopy.h"

#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"

#include <cstring>
#include <new>
#include <utility>

std::unique_ptr<ImageFile> copyTimePoint(const VoxelArray& array, int t, const int* box, QString* why,
                                         QString* unread)
{
    if (t < 0 || size_t(t) >= array.files.size() || array.files[size_t(t)] == nullptr)
        return nullptr;
    ImageFile& held = *array.files[size_t(t)];
    const StackAttributes& a = held.attributes();
    std::unique_ptr<ImageFile> copy;
    if (held.stack() != nullptr) {
        const int whole[6] = {0, a.x - 1, 0, a.y - 1, 0, a.z - 1};
        const int* b = box ? box : whole;
        if (b[0] < 0 || b[1] < b[0] || b[1] >= a.x || b[2] < 0 || b[3] < b[2] || b[3] >= a.y || b[4] < 0
            || b[5] < b[4] || b[5] >= a.z || a.channels <= 0)
            return nullptr;
        const qint64 width = a.bytesPerSample();
        const qint64 X = b[1] - b[0] + 1, Y = b[3] - b[2] + 1, Z = b[5] - b[4] + 1;
        const qint64 run = X * a.channels * width;
        SampleBuffer buffer = SampleBuffer::allocate(run * Y * Z);
        unsigned char* out = buffer.data();
        for (qint64 z = b[4]; z <= b[5]; ++z)
            for (qint64 y = b[2]; y <= b[3]; ++y, out += run)
                std::memcpy(out, held.stack() + held.voxelIndex(b[0], int(y), int(z), 0) * width, size_t(run));
        copy = std::make_unique<ImageFile>(std::move(buffer), int(X), int(Y), int(Z), a.channels, a.bitDepth);
        const StackAttributes sizes = copy->attributes();
        copy->attributes() = a;
        copy->attributes().x = sizes.x;
        copy->attributes().y = sizes.y;
        copy->attributes().z = sizes.z;
        copy->firstLayer = held.firstLayer;
        copy->lastLayer = held.lastLayer;
        copy->layerStep = held.layerStep;
        return copy;
    }
    // Read again from the files, into the copy only; channels kept in
    // files of their own are read from their own files.
    const QVector<QStringList> paths = held.channelFiles();
    // A headerless raw stack cannot be recognised from its files alone.
    if (paths.isEmpty() || held.io == nullptr)
        return nullptr;
    // Through the held stack's reader when it has one to share: the files
    // are not described again for every time point.
    copy = held.atTimePoint(held.fileTimePoint);
    if (!copy)
        copy = std::make_unique<ImageFile>(paths);
    if (copy->io == nullptr)
        return nullptr;
    copy->fileTimePoint = held.fileTimePoint;
    if (held.firstLayer >= 0 && held.lastLayer >= held.firstLayer && held.layerStep >= 1)
        copy->read(held.firstLayer, held.lastLayer, held.layerStep);
    else
        copy->readAll();
    if (copy->stack() == nullptr) {
        if (unread != nullptr)
            *unread = copy->messages().join(QLatin1Char(' '));
        return nullptr;
    }
    // Subsampled as loaded, with everything done since on top.
    if (!array.replayOperations(size_t(t), *copy, why))
        return nullptr;
    // What is read must be what the stack shows (the held file forgot
    // its sizes when it dropped its samples).
    const StackAttributes& c = copy->attributes();
    if (c.x != array.x() || c.y != array.y() || c.z != array.z())
        return nullptr;
    if (box && !copy->crop(box[0], box[1], box[2], box[3], box[4], box[5]))
        return nullptr;
    return copy;
}
