#include "threads/timepointcopy.h"

#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"

#include <cstring>
#include <new>

std::unique_ptr<ImageFile> copyTimePoint(const VoxelArray& array, int t)
{
    if (t < 0 || size_t(t) >= array.files.size() || array.files[size_t(t)] == nullptr)
        return nullptr;
    ImageFile& held = *array.files[size_t(t)];
    const StackAttributes& a = held.attributes();
    std::unique_ptr<ImageFile> copy;
    try {
        if (held.stack() != nullptr) {
            const qint64 bytes = held.sampleCount() * a.bytesPerSample();
            if (bytes <= 0)
                return nullptr;
            auto* buffer = new unsigned char[size_t(bytes)];
            std::memcpy(buffer, held.stack(), size_t(bytes));
            copy = std::make_unique<ImageFile>(buffer, a.x, a.y, a.z, a.channels, a.bitDepth);
            copy->attributes() = a;
            copy->firstLayer = held.firstLayer;
            copy->lastLayer = held.lastLayer;
            copy->layerStep = held.layerStep;
            return copy;
        }
        // Read again from the files, into the copy only.
        const QStringList paths = held.filePaths();
        // A headerless raw stack cannot be recognised from its files alone.
        if (paths.isEmpty() || held.io == nullptr)
            return nullptr;
        copy = std::make_unique<ImageFile>(paths);
        if (copy->io == nullptr)
            return nullptr;
        if (held.firstLayer >= 0 && held.lastLayer >= held.firstLayer && held.layerStep >= 1)
            copy->read(held.firstLayer, held.lastLayer, held.layerStep);
        else
            copy->readAll();
        if (copy->stack() == nullptr)
            return nullptr;
        if (array.subsample > 1)
            copy->subSample(array.subsample);
        static const char axes[3] = {'X', 'Y', 'Z'};
        for (int i = 0; i < 3; ++i)
            if (array.flipped[i])
                copy->flip(axes[i]);
        if (array.inverted)
            copy->invert();
        // What is read must be what the stack shows (the held file forgot
        // its sizes when it dropped its samples).
        const StackAttributes& c = copy->attributes();
        if (c.x != array.x() || c.y != array.y() || c.z != array.z())
            return nullptr;
        return copy;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
