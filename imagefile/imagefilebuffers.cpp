// The sample buffer of a stack: owning, replacing and freeing it, and the
// description that goes with it.
#include "imagefile/imagefile.h"

#include "imagefile/imageio.h"
#include "imagefile/threadpool.h"

#include <iostream>
#include <memory>
#include <utility>


namespace {

// Giving a few hundred megabytes back to the system takes tens of
// milliseconds, all of it spent unmapping pages. A large buffer the stack
// has just replaced is freed by a pool thread; the operation that replaced
// it does not wait. The pool frees whatever is still queued before the
// program ends.
constexpr qint64 LaterReleaseBytes = qint64(32) << 20;

// No time point keeps naming a buffer that is gone.
void forgetBuffer(std::vector<unsigned char*>& timePoints, const unsigned char* gone)
{
    for (unsigned char*& b : timePoints)
        if (b == gone)
            b = nullptr;
}

} // namespace

void ImageFile::freeStack()
{
    forgetBuffer(timePointBuffers, m_stack);
    m_samples.reset();
}

void ImageFile::replaceStack(SampleBuffer samples)
{
    if (samples == m_stack) {
        samples.release(); // the stack's own buffer handed back: one owner only
        return;
    }
    forgetBuffer(timePointBuffers, m_stack);
    SampleBuffer old = std::exchange(m_samples, std::move(samples));
    if (m_keeping && !m_kept) {
        m_kept = std::move(old);
        return;
    }
    releaseLater(std::move(old));
}

void ImageFile::releaseLater(SampleBuffer old) const
{
    if (old && sampleCount() * (m_attributes.bitDepth > 8 ? 2 : 1) >= LaterReleaseBytes) {
        // A pool task must be copyable: the block rides in a shared owner.
        auto later = std::make_shared<SampleBuffer>(std::move(old));
        ThreadPool::global().post([later] { later->reset(); });
    }
}

void ImageFile::keepSamples()
{
    releaseLater(std::move(m_kept));
    m_keeping = true;
}

bool ImageFile::restoreKeptSamples()
{
    m_keeping = false;
    if (!m_kept)
        return false;
    forgetBuffer(timePointBuffers, m_stack);
    releaseLater(std::exchange(m_samples, std::move(m_kept)));
    return true;
}

void ImageFile::dropKeptSamples()
{
    m_keeping = false;
    releaseLater(std::move(m_kept));
}

void ImageFile::replaceStack(unsigned char* buffer)
{
    if (buffer == m_stack)
        return;
    replaceStack(SampleBuffer(buffer));
}

void ImageFile::clearTimePointBuffers()
{
    timePointBuffers.clear();
}

void ImageFile::applyLayerStepToDimZ(int step)
{
    double& dimZ = m_attributes.dimZ;
    if (dimZ <= 0.0 || step < 1)
        return;
    const double fileSpacing = layerStep > 0 ? dimZ / layerStep : dimZ;
    dimZ = fileSpacing * step;
}

qint64 ImageFile::sampleCount() const
{
    const qint64 voxels = m_attributes.voxelCount();
    if (m_attributes.x < 0 || m_attributes.y < 0 || m_attributes.z < 0 || m_attributes.channels < 0)
        return 0;
    return voxels * m_attributes.channels;
}

unsigned short* ImageFile::shortStack()
{
    stackToShort();
    return reinterpret_cast<unsigned short*>(m_stack);
}

void ImageFile::deleteStack()
{
    std::cout << "original copy of stack deleted" << std::endl;
    freeStack();
    m_attributes.x = -1;
    m_attributes.y = -1;
    m_attributes.z = -1;
}

QString ImageFile::name() const
{
    if (!io)
        return QStringLiteral("none");
    const QStringList names = io->fileNames();
    if (names.isEmpty())
        return QStringLiteral("Untitled");
    if (names.size() == 1)
        return names.first();
    return names.first() + QStringLiteral(" ... ") + names.last();
}

QVector<QStringList> ImageFile::channelFiles() const
{
    if (!io)
        return {};
    return io->channelFiles();
}

QStringList ImageFile::filePaths() const
{
    if (!io)
        return QStringList() << QStringLiteral("none");
    return io->filePaths();
}

void ImageFile::swapBytes()
{
    if (!io || !m_stack || m_attributes.bitDepth <= 8)
        return;
    swapEndian(m_stack, sampleCount(), 2);
}

