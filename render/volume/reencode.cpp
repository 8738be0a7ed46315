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
    m_uploadTouched = false;
    if (!restoreSamples(t)) {
        // Nothing to upload: the textures stay as they were.
        qWarning("Error: the samples of time point %d could not be read again.", t);
        m_messages << QStringLiteral("The samples of time point %1 could not be read again.").arg(timePointNumber(t));
        return false;
    }
    const bool uploaded = uploadAgain(t);
    if (conserve)
        file->deleteStack();
    return uploaded;
}

bool VoxelArray::uploadAgain(int t)
{
    ImageFile* file = &*files[size_t(t)];
    m_uploadTouched = false;
    const int format = internalFormat();
    const int depth = attributes->bitDepth;
    setReencodeTimePoint(t);
    // Every depth the first upload takes: bytes up to 8 bits, words above.
    if (depth >= 1 && depth <= 8)
        return encode8bit(file, target, format, true);
    if (depth >= 9 && depth <= 16)
        return encode16bit(file, target, format, true);
    qWarning("Error: I do not know how to reencode %d bits.", depth);
    return false;
}

VoxelArray::ChangeResult VoxelArray::uploadChange(int t)
{
    m_undoFailures.clear();
    if (t < 0 || size_t(t) >= files.size() || files[size_t(t)] == nullptr)
        return Undone;
    ImageFile* file = &*files[size_t(t)];
    ChangeResult result = Changed;
    if (uploadAgain(t)) {
        file->dropKeptSamples();
    } else {
        // The samples go back as they were, and so do the textures the
        // failed upload replaced; why it failed stays the reason given.
        const bool touched = m_uploadTouched;
        if (!file->restoreKeptSamples())
            qWarning("Error: time point %d was changed without keeping its samples.", t);
        const QStringList said = m_messages;
        result = touched && !uploadAgain(t) ? NotUndone : Undone;
        if (result == NotUndone)
            m_undoFailures.push_back(size_t(t));
        m_messages = said;
    }
    if (conserve)
        file->deleteStack();
    return result;
}

VoxelArray::ChangeResult VoxelArray::changeEveryFile(const std::function<void()>& toggleFlags,
                                                    const std::function<void(ImageFile*)>& change)
{
    m_undoFailures.clear();
    m_messages.clear();
    toggleFlags();
    size_t failed = files.size();
    bool touched = false;
    for (size_t t = 0; t < files.size(); ++t) {
        ImageFile* file = &*files[t];
        if (file == nullptr)
            continue;
        // Freed samples come back with the new flags already applied.
        if (file->stack() != nullptr)
            change(file);
        if (!reencode(int(t))) {
            failed = t;
            touched = m_uploadTouched;
            break;
        }
    }
    if (failed == files.size())
        return Changed;
    // The samples go back as they were, and so do the textures changed so
    // far; the upload that failed changed no texture unless it says so.
    toggleFlags();
    const QStringList said = m_messages;
    for (size_t t = 0; t <= failed; ++t) {
        ImageFile* file = &*files[t];
        if (file == nullptr)
            continue;
        if (file->stack() != nullptr)
            change(file);
        if ((t < failed || touched) && !reencode(int(t)))
            m_undoFailures.push_back(t);
        else if (t == failed && conserve)
            file->deleteStack();
    }
    // Why the change failed stays the reason given.
    m_messages = said + m_messages;
    m_messages.removeDuplicates();
    return m_undoFailures.empty() ? Undone : NotUndone;
}

VoxelArray::ChangeResult VoxelArray::invert()
{
    return changeEveryFile([this] { inverted = !inverted; }, [](ImageFile* file) { file->invert(); });
}

VoxelArray::ChangeResult VoxelArray::flip(char axis)
{
    const char a = char(std::toupper(static_cast<unsigned char>(axis)));
    const int index = a == 'X' ? 0 : a == 'Y' ? 1 : a == 'Z' ? 2 : -1;
    if (index < 0)
        return Changed;
    return changeEveryFile([this, index] { flipped[index] = !flipped[index]; },
                           [a](ImageFile* file) { file->flip(a); });
}
