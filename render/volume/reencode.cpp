// Re-uploading a time point into the textures it already has, after its
// samples were filtered, mirrored or inverted. Texture names, the brick
// layout and the slice lists stay as the first upload made them.
#include "render/volume/voxelarray.h"
#include "imagefile/imagefile.h"

#include <QDebug>
#include <GL/gl.h>
#include <algorithm>
#include <cctype>

bool VoxelArray::restoreSamples(int t)
{
    if (t < 0 || size_t(t) >= files.size() || files[size_t(t)] == nullptr)
        return false;
    ImageFile* file = &*files[size_t(t)];
    if (file->stack() != nullptr)
        return true;
    // The file holds the samples as they were loaded; what is shown has the
    // recorded mirrors and inversion applied on top.
    file->reread();
    if (file->stack() == nullptr)
        return false;
    static const char axes[3] = {'X', 'Y', 'Z'};
    for (int a = 0; a < 3; ++a)
        if (flipped[a])
            file->flip(axes[a]);
    if (inverted)
        file->invert();
    return true;
}

qint64 VoxelArray::firstTextureOfFile(size_t k) const
{
    // The files were uploaded one after the other, each into as many
    // channels' textures as it holds: every channel of a time point, or one
    // channel when the channels come from files of their own.
    const qint64 perChannel = target == GL_TEXTURE_3D ? qint64(m_layout.brickCount()) : qint64(channelOffset(1));
    qint64 channelsBefore = 0;
    for (size_t j = 0; j < k && j < files.size(); ++j)
        channelsBefore += files[j] ? std::max(files[j]->attributes().channels, 1) : std::max(numberOfChannels(), 1);
    return channelsBefore * perChannel;
}

bool VoxelArray::reencode(int t)
{
    if (t < 0 || size_t(t) >= files.size() || files[size_t(t)] == nullptr)
        return false;
    ImageFile* file = &*files[size_t(t)];
    if (!restoreSamples(t)) {
        // Nothing to upload: the textures stay as they were.
        qWarning("Error: the samples of time point %d could not be read again.", t);
        return false;
    }
    const int format = internalFormat();
    const int depth = attributes->bitDepth;
    setReencodeTimePoint(t);
    bool uploaded = false;
    // Every depth the first upload takes: bytes up to 8 bits, words above.
    if (depth >= 1 && depth <= 8)
        uploaded = encode8bit(file, target, format, true);
    else if (depth >= 9 && depth <= 16)
        uploaded = encode16bit(file, target, format, true);
    else
        qWarning("Error: I do not know how to reencode %d bits.", depth);
    if (conserve)
        file->deleteStack();
    return uploaded;
}

bool VoxelArray::invert()
{
    inverted = !inverted;
    bool all = true;
    for (size_t t = 0; t < files.size(); ++t) {
        ImageFile* file = &*files[t];
        if (file == nullptr)
            continue;
        // Freed samples come back with the new state already applied.
        if (file->stack() != nullptr)
            file->invert();
        all = reencode(int(t)) && all;
    }
    return all;
}

bool VoxelArray::flip(char axis)
{
    const char a = char(std::toupper(static_cast<unsigned char>(axis)));
    const int index = a == 'X' ? 0 : a == 'Y' ? 1 : a == 'Z' ? 2 : -1;
    if (index < 0)
        return true;
    flipped[index] = !flipped[index];
    bool all = true;
    for (size_t t = 0; t < files.size(); ++t) {
        ImageFile* file = &*files[t];
        if (file == nullptr)
            continue;
        if (file->stack() != nullptr)
            file->flip(a);
        all = reencode(int(t)) && all;
    }
    return all;
}
