// Merging single-channel stacks into the channels of one stack, and the
// voxel-wise maximum of two stacks.
#include "imagefile/imagefile.h"

#include "imagefile/channelfilesio.h"

#include "imagefile/formats/bioradio.h"
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/imageio.h"
#include "imagefile/formats/metamorphio.h"
#include "imagefile/formats/mtiffio.h"
#include "imagefile/formats/tiffio.h"
#include "imagefile/formats/zeissio.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <new>

namespace {

// The reader that reads a merged stack again, over the files of every input
// in input order (channels[i] the files of input i); null for formats whose
// files cannot hold one channel each.
ImageIO* mergedReader(ImageFileType type, ImageFile* owner, const QVector<QStringList>& channels)
{
    // A MetaMorph or multi-page TIFF file, or a series of single-page TIFF
    // files, holds a whole stack: each input's files are read again as one
    // channel.
    if (channels.size() > 1 && (type == METAMORPH || type == MTIFF || type == TIFF))
        return new ChannelFilesIO(owner, channels);
    QStringList paths;
    for (const QStringList& files : channels)
        paths += files;
    switch (type) {
    case BIORAD: return new BioradIO(owner, paths);
    case DELTAVISION: return new DeltaVisionIO(owner, paths);
    case METAMORPH: return new MetaMorphIO(owner, paths);
    case MTIFF: return new MTiffIO(owner, paths);
    case TIFF: return new TiffIO(owner, paths);
    case ZEISS: return new ZeissIO(owner, paths);
    default: return nullptr;
    }
}

} // namespace

bool ImageFile::mergeStacks(std::vector<ImageFile*> stacks)
{
    if (stacks.empty()) {
        std::cout << "No stacks to merge" << std::endl;
        return false;
    }

    if (stacks.size() == 1) {
        ImageFile* input = stacks.front();
        if (!input || !input->stack()) {
            std::cout << "Stack " << 0 << " is empty!\t" << std::endl;
            return false;
        }
        const qint64 bytes = input->sampleCount() * input->attributes().bytesPerSample();
        SampleBuffer copy = SampleBuffer::tryAllocate(bytes);
        if (!copy) {
            addMessage(QStringLiteral("Could not allocate resource for single channel merge"));
            return false;
        }
        std::memcpy(copy.data(), input->stack(), size_t(bytes));
        m_attributes = input->attributes();
        replaceStack(std::move(copy));
        return true;
    }

    // Everything is checked before the target changes.
    for (size_t i = 0; i < stacks.size(); ++i) {
        ImageFile* input = stacks[i];
        if (input && input->attributes().channels != 1) {
            std::cout << "Can't merge stacks with multiple channels!" << std::endl;
            return false;
        }
        if (!input || !input->stack()) {
            std::cout << "Stack " << i << " is empty!\t" << std::endl;
            return false;
        }
    }
    const StackAttributes& first = stacks.front()->attributes();
    QVector<QStringList> paths;
    for (size_t i = 0; i < stacks.size(); ++i) {
        ImageFile* input = stacks[i];
        if (i > 0 && input->attributes() != first) {
            std::cout << "attribute mismatch! aborting merge" << std::endl;
            return false;
        }
        // Full paths, so that the new reader finds the files from any directory.
        if (input->io)
            paths.append(input->io->filePaths());
    }

    StackAttributes merged = first;
    merged.channels = int(stacks.size());
    // The statistics have one bin per value up to maxValue: the merged
    // stack's is the largest of the inputs', unknown when one of them is.
    for (ImageFile* input : stacks)
        combineLargestValues(merged, input->attributes());
    const qint64 voxels = first.voxelCount();
    const int bytesPerSample = first.bytesPerSample();
    SampleBuffer buffer = SampleBuffer::tryAllocate(voxels * merged.channels * bytesPerSample);
    std::unique_ptr<ImageIO> reader;
    if (buffer) {
        try {
            reader.reset(mergedReader(first.fileType, this, paths));
        } catch (const std::bad_alloc&) {
        }
    }
    if (!buffer || !reader) {
        addMessage(QStringLiteral("Could not allocate resource for single channel merge"));
        return false;
    }

    // The new reader's constructor described the files; the merged stack
    // keeps the inputs' description with one channel per input.
    dropReader();
    io = reader.release();
    m_attributes = merged;
    firstLayer = stacks.front()->firstLayer;
    lastLayer = stacks.front()->lastLayer;
    layerStep = stacks.front()->layerStep;

    std::vector<unsigned char*> channels;
    for (ImageFile* input : stacks)
        channels.push_back(input->stack());
    mergeChannels(channels.data(), buffer.data(), m_attributes);
    replaceStack(std::move(buffer));
    generateStatistics();
    return true;
}

bool ImageFile::maximum(ImageFile* other)
{
    if (!other || !m_stack || !other->stack())
        return false;
    const StackAttributes& a = m_attributes;
    const StackAttributes& b = other->attributes();
    // Equal channel counts too: otherwise the loop would run past the other buffer.
    if (a.x < 0 || a.y < 0 || a.z < 0 || a.x != b.x || a.y != b.y || a.z != b.z || a.bitDepth != b.bitDepth
        || a.channels != b.channels)
        return false;
    const qint64 count = sampleCount();
    if (a.bitDepth <= 8) {
        const unsigned char* theirs = other->stack();
        for (qint64 i = 0; i < count; ++i)
            m_stack[i] = std::max(m_stack[i], theirs[i]);
    } else {
        unsigned short* mine = reinterpret_cast<unsigned short*>(m_stack);
        const unsigned short* theirs = other->shortStack();
        for (qint64 i = 0; i < count; ++i)
            mine[i] = std::max(mine[i], theirs[i]);
    }
    return true;
}
