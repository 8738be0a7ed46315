// Re-uploading a time point into the textures it already has, after its
// samples were filtered, mirrored or inverted, and the record of those
// operations that brings samples read again to what is shown. Texture
// names, the brick layout and the slice lists stay as the first upload
// made them.
#include "render/volume/voxelarray.h"
#include "imagefile/imagefile.h"
#include "imagefile/stackprogressevent.h"

#include <QDebug>
#include <GL/gl.h>
#include <algorithm>
#include <cctype>

namespace {

// The statistics of file's samples as an operation left them. An inversion
// or a flip moves values and samples but makes and loses none: their
// statistics are made from those kept, as a count would give them, where
// that can be done exactly. Otherwise (and for any other change, operation
// null) they are counted over every value the depth holds in one walk of
// the samples. Either way the file's largest sample value is then the
// highest bin filled, whichever way the operation moved it. When they
// cannot be counted (no memory) the largest value stays as it was.
void refreshStatistics(ImageFile& file, const SampleOperation* operation)
{
    if (operation != nullptr) {
        if (operation->kind == SampleOperation::Invert && file.statisticsAfterInversion())
            return;
        if (operation->kind == SampleOperation::Flip && file.statisticsAfterFlip(operation->axis))
            return;
    }
    StackAttributes& a = file.attributes();
    const int before = a.maxValue;
    a.maxValue = -1;
    file.generateStatistics();
    if (a.maxValue == -1)
        a.maxValue = before;
}

} // namespace

bool SampleOperation::operator==(const SampleOperation& o) const
{
    return kind == o.kind && axis == o.axis && kernel == o.kernel && channel == o.channel && threeD == o.threeD
        && percent == o.percent;
}

QString SampleOperation::description() const
{
    switch (kind) {
    case Flip: return QStringLiteral("the flip along %1").arg(QLatin1Char(axis));
    case Invert: return QStringLiteral("the inversion of the intensities");
    case MaxFilter: return QStringLiteral("the maximum filter of size %1").arg(kernel);
    case MedianFilter: return QStringLiteral("the median filter of size %1").arg(kernel);
    case MeanFilter: return QStringLiteral("the mean filter of size %1").arg(kernel);
    case MinFilter: return QStringLiteral("the minimum filter of size %1").arg(kernel);
    case BackgroundSubtract:
        return QStringLiteral("the background subtraction of size %1 at %2%").arg(kernel).arg(percent);
    }
    return QStringLiteral("an image operation");
}

bool SampleOperation::applyTo(ImageFile& file, QString* why) const
{
    // The filters leave the samples as they were when they fail and say why
    // in the stack's messages.
    const int said = file.messages().size();
    switch (kind) {
    case Flip: file.flip(axis); break;
    case Invert: file.invert(); break;
    case MaxFilter: file.maxfilter(kernel, channel, threeD); break;
    case MedianFilter: file.medianfilter(kernel, channel, threeD); break;
    case MeanFilter: file.meanfilter(kernel, channel, threeD); break;
    case MinFilter: file.minfilter(kernel, channel, threeD); break;
    case BackgroundSubtract: file.backgroundSubtract(kernel, channel, percent); break;
    }
    const QStringList fresh = file.messages().mid(said);
    if (fresh.isEmpty())
        return true;
    if (why != nullptr)
        *why = fresh.join(QLatin1Char(' '));
    return false;
}

const std::vector<SampleOperation>& VoxelArray::operationsOn(size_t k) const
{
    static const std::vector<SampleOperation> none;
    return k < m_operations.size() ? m_operations[k] : none;
}

void VoxelArray::recordOperation(size_t k, const SampleOperation& operation)
{
    if (m_operations.size() <= k)
        m_operations.resize(k + 1);
    m_operations[k].push_back(operation);
}

void VoxelArray::toggleOperation(const SampleOperation& operation)
{
    if (m_operations.size() < files.size())
        m_operations.resize(files.size());
    for (std::vector<SampleOperation>& done : m_operations) {
        if (!done.empty() && done.back() == operation)
            done.pop_back();
        else
            done.push_back(operation);
    }
}

bool VoxelArray::replayOperations(size_t k, ImageFile& file, QString* why) const
{
    const StackProgressEvent::Quiet quiet;
    auto cannot = [why](const QString& done, const QString& reason) {
        if (why != nullptr)
            *why = QStringLiteral("%1, done since the stack was loaded, could not be applied again to the samples read "
                                  "from its file (%2)")
                       .arg(done, reason);
        return false;
    };
    if (subsample > 1) {
        const int said = file.messages().size();
        file.subSample(subsample);
        if (file.messages().size() > said)
            return cannot(QStringLiteral("the subsampling by %1").arg(subsample),
                          file.messages().mid(said).join(QLatin1Char(' ')));
    }
    for (const SampleOperation& operation : operationsOn(k)) {
        QString reason;
        if (!operation.applyTo(file, &reason))
            return cannot(operation.description(), reason);
    }
    return true;
}

bool VoxelArray::restoreSamples(int t, QString* why, QString* unread)
{
    if (t < 0 || size_t(t) >= files.size() || files[size_t(t)] == nullptr)
        return false;
    ImageFile* file = &*files[size_t(t)];
    if (file->stack() != nullptr)
        return true;
    // The file holds the samples as they were loaded; what is shown has what
    // was done since on top. The statistics kept are those of what is shown,
    // so the read counts none.
    const int said = file->messages().size();
    file->reread(false);
    if (file->stack() == nullptr) {
        if (unread != nullptr)
            *unread = file->messages().mid(said).join(QLatin1Char(' '));
        return false;
    }
    if (!replayOperations(size_t(t), *file, why)) {
        // Samples that are not what is shown are not worked on.
        file->deleteStack();
        return false;
    }
    return true;
}

bool VoxelArray::flipped(char axis) const
{
    const char a = char(std::toupper(static_cast<unsigned char>(axis)));
    bool odd = false;
    for (const SampleOperation& done : operationsOn(0))
        if (done.kind == SampleOperation::Flip && done.axis == a)
            odd = !odd;
    return odd;
}

bool VoxelArray::inverted() const
{
    bool odd = false;
    for (const SampleOperation& done : operationsOn(0))
        if (done.kind == SampleOperation::Invert)
            odd = !odd;
    return odd;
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
    return reupload(t, false);
}

bool VoxelArray::reupload(int t, bool changed, const SampleOperation* operation)
{
    if (t < 0 || size_t(t) >= files.size() || files[size_t(t)] == nullptr)
        return false;
    ImageFile* file = &*files[size_t(t)];
    m_uploadTouched = false;
    QString why, unread;
    if (!restoreSamples(t, &why, &unread)) {
        // Nothing to upload: the textures stay as they were.
        qWarning("Error: the samples of time point %d could not be read again.", t);
        if (!why.isEmpty())
            m_messages << QStringLiteral("The samples of time point %1 could not be brought back as they are shown: %2.")
                              .arg(timePointNumber(t), why);
        else if (!unread.isEmpty())
            m_messages << QStringLiteral("The samples of time point %1 could not be read again: %2.")
                              .arg(timePointNumber(t), unread);
        else
            m_messages << QStringLiteral("The samples of time point %1 could not be read again.").arg(timePointNumber(t));
        return false;
    }
    const bool uploaded = uploadAgain(t);
    if (uploaded && changed)
        refreshStatistics(*file, operation);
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
        refreshStatistics(*file, nullptr);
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

VoxelArray::ChangeResult VoxelArray::changeEveryFile(const SampleOperation& operation)
{
    m_undoFailures.clear();
    m_messages.clear();
    // Samples in memory are changed here; freed ones come back from the
    // files with the operation already recorded, and so applied.
    auto change = [&operation](ImageFile* file) {
        if (file->stack() != nullptr)
            operation.applyTo(*file, nullptr);
    };
    toggleOperation(operation);
    size_t failed = files.size();
    bool touched = false;
    for (size_t t = 0; t < files.size(); ++t) {
        ImageFile* file = &*files[t];
        if (file == nullptr)
            continue;
        change(file);
        if (!reupload(int(t), true, &operation)) {
            failed = t;
            touched = m_uploadTouched;
            break;
        }
    }
    if (failed == files.size())
        return Changed;
    // The samples go back as they were, and so do the textures changed so
    // far; the upload that failed changed no texture unless it says so.
    toggleOperation(operation);
    const QStringList said = m_messages;
    for (size_t t = 0; t <= failed; ++t) {
        ImageFile* file = &*files[t];
        if (file == nullptr)
            continue;
        change(file);
        // The statistics of the one that failed never followed the change:
        // its samples are counted again.
        if ((t < failed || touched) && !reupload(int(t), true, t < failed ? &operation : nullptr))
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
    SampleOperation inversion;
    inversion.kind = SampleOperation::Invert;
    return changeEveryFile(inversion);
}

VoxelArray::ChangeResult VoxelArray::flip(char axis)
{
    const char a = char(std::toupper(static_cast<unsigned char>(axis)));
    if (a != 'X' && a != 'Y' && a != 'Z')
        return Changed;
    SampleOperation mirror;
    mirror.kind = SampleOperation::Flip;
    mirror.axis = a;
    return changeEveryFile(mirror);
}
