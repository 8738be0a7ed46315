/*
 * Turns the samples of a stack's files into GL textures and keeps the flat list of their names in
 * order: time point by time point, then channel, slice set, slice and brick. A load calls encode
 * once per time point; m_encodedCount says which one is next, and the first call also makes the
 * layout and the draw lists. For 2-D textures a load may leave slice sets out: their entries stay
 * 0, m_madeSets records what exists, and makeSliceSet fills the gaps from the samples later. Both
 * ways, and re-uploads, end in uploadBlocks. copyChannels merges the files' statistics into the
 * stack's channels.
 */
#include "render/volume/voxelarray.h"
#include "render/rendercaps.h"
#include "render/gl/driverfence.h"
#include "render/gl/glextensions.h"
#include "imagefile/imagefile.h"
#include "render/volume/texelwalker.h"
#include "render/volume/uploadprogress.h"
#include "render/volume/progressevent.h"
#include "render/gl/textureupload.h"

#include <QCoreApplication>
#include <QOpenGLContext>

#include <QDebug>
#include <GL/gl.h>
#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Below this many bytes of texture the other slice sets cost too little to
// leave for later.
std::atomic<qint64> deferThreshold{qint64(64) << 20};

// A slice set of one time point below this many bytes is made without
// progress events.
constexpr qint64 QuietSetBytes = qint64(4) << 20;

// Takes ownership of the event: Qt's queue deletes it after delivery, and without an application
// object it is deleted here, so a caller must not touch it afterwards.
void postProgress(ProgressEvent* event)
{
    if (QCoreApplication* receiver = QCoreApplication::instance())
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

double msSince(qint64 start)
{
    return double(glplatform::counterTicks() - start) * glplatform::secondsPerTick() * 1000.0;
}

int currentRenderMode()
{
    return renderCapabilities().chooseRenderMode();
}

// Uploads one time point's file and appends its texture names. When the
// file gives none, every texture of the stack is deleted too (a stack with a
// time point missing would draw the wrong one) and messages says why.
bool appendFileTextures(ImageFile* file, GLenum target, int format, std::vector<GLuint>& textures,
                        QStringList& messages)
{
    // An unusable file and an upload that gives no names look the same here: the list has not
    // grown. Comparing sizes covers both without a separate check for a null file.
    const size_t before = textures.size();
    const std::vector<GLuint> names = file ? file->encode(target, format) : std::vector<GLuint>();
    textures.insert(textures.end(), names.begin(), names.end());
    if (textures.size() != before)
        return true;
    deleteTextureNames(textures);
    textures.clear();
    qWarning("failed to generate texmaps");
    messages << QStringLiteral("failed to generate texmaps");
    if (file)
        messages << file->messages();
    return false;
}

bool usesFragmentPrograms()
{
    return RenderCapabilities::drawsWithFragmentPrograms(currentRenderMode());
}

} // namespace

namespace {

// Source of the arrays' serial numbers. The constructor increments before it reads, so the first
// array gets 1, and arrays made in different threads still get different numbers.
std::atomic<quint64> lastSerial{0};

} // namespace

VoxelArray::VoxelArray(bool conserve_)
    : attributes(std::make_unique<StackAttributes>()), timeLabels(QStringLiteral("00:00:00")), conserve(conserve_),
      m_serial(++lastSerial)
{
    // The multitexture entry points are looked up only for render modes that draw with fragment
    // programs; in other modes nothing is assigned here.
    if (usesFragmentPrograms()) {
        multiTexCoord2f = glplatform::proc<MultiTexCoord2fFn>("glMultiTexCoord2fARB");
        multiTexCoord3f = glplatform::proc<MultiTexCoord3fFn>("glMultiTexCoord3fARB");
    }
}

// Makes a stack of one channel with the given size and no files. Negative sizes become 0, and the
// crop box is set last because it is derived from the sizes.
VoxelArray::VoxelArray(int x_, int y_, int z_, bool conserve_)
    : VoxelArray(conserve_)
{
    channels.resize(1);
    attributes->x = std::max(x_, 0);
    attributes->y = std::max(y_, 0);
    attributes->z = std::max(z_, 0);
    resetCropBox();
}

// Needs a current GL context to free textures and lists; without one it can only warn. The warning
// comes first because it uses name(), which reads the files, and the counts of lists that are
// cleared further down.
VoxelArray::~VoxelArray()
{
    qDebug("Deleting VoxelArray");
    if (QOpenGLContext::currentContext() == nullptr && (!textures.empty() || !quadLists.empty()))
        qWarning("Stack %s: no current GL context, its %d textures and %d slice lists are not freed",
                 qPrintable(name()), int(textures.size()), int(quadLists.size()));
    qint64 start = glplatform::counterTicks();
    deleteTextureNames(textures);
    textures.clear();
    qDebug("deleted textures in %fms", msSince(start));
    start = glplatform::counterTicks();
    if (!quadLists.empty()) {
        deleteListRuns(quadLists);
        quadLists.clear();
        qDebug("deleted quads in %fms", msSince(start));
        start = glplatform::counterTicks();
    }
    deleteBoundingBox();
    attributes.reset();
    // The count is taken before the files go, as the message that prints it comes after clear().
    const int fileCount = int(files.size());
    files.clear();
    qDebug("deleted %d ImageFiles in %fms", fileCount, msSince(start));
    channels.clear();
    timeStamps.clear();
    qDebug().noquote() << QStringLiteral("deleting ImageFile objects ") + QString::number(msSince(start), 'g', 6);
    qDebug("Deleted textures and quads");
    bricks.clear();
}

// A list name of 0 stands for no list. Setting the names back to 0 lets this run again, or a new
// box be made, without deleting a name that GL may have given out anew.
void VoxelArray::deleteBoundingBox()
{
    const DriverFence fence;
    if (boundingBoxList != 0)
        glDeleteLists(boundingBoxList, 1);
    boundingBoxList = 0;
    for (GLuint& list : faceLists) {
        if (list != 0)
            glDeleteLists(list, 1);
        list = 0;
    }
}

// The first file answers for the whole stack; without one the result is 0, as in step().
int VoxelArray::fileZ() const
{
    return files.empty() || files[0] == nullptr ? 0 : files[0]->attributes().fileZ;
}

int VoxelArray::step() const
{
    return files.empty() || files[0] == nullptr ? 0 : files[0]->layerStep;
}

void VoxelArray::setNumberOfChannels(int n)
{
    channels.resize(size_t(std::max(n, 0)));
}

// Every label starts again as 00:00:00, also those set before. encode puts the real time in when a
// file carries a valid timestamp.
void VoxelArray::setNumberOfTimePoints(int n)
{
    m_timePoints = std::max(n, 0);
    timeLabels.clear();
    for (int i = 0; i < m_timePoints; ++i)
        timeLabels << QStringLiteral("00:00:00");
}

// Only shortens the stack; a larger or equal n changes nothing. With 10 time points planned and 4
// uploaded, keepTimePoints(4) makes the stack complete at once. No further encode call would then
// reach the last time point, so the closing work is done here.
void VoxelArray::keepTimePoints(int n)
{
    n = std::max(n, 0);
    if (n >= m_timePoints)
        return;
    m_timePoints = n;
    while (timeLabels.size() > n)
        timeLabels.removeLast();
    if (m_madeSets.size() > size_t(n))
        m_madeSets.resize(size_t(n));
    if (n > 0 && m_encodedCount >= n)
        finishUpload();
}

// Wraps past the end, so that playing on from the last time point starts over: of 5 time points, 7
// gives 2. A negative t gives the last one whatever its size, so -3 gives 4 and not 2. With no
// time points the result is -1 or 0, which avoids a division by zero.
void VoxelArray::setCurrentTimePoint(int t)
{
    if (m_timePoints <= 0) {
        m_currentTimePoint = t < 0 ? -1 : 0;
        return;
    }
    m_currentTimePoint = t < 0 ? m_timePoints - 1 : t % m_timePoints;
}

int VoxelArray::realBitDepth() const
{
    // Without a known maximum the declared depth stands; otherwise as many
    // bits as the largest sample needs, so no sample is above the range.
    if (attributes->maxValue <= 0)
        return attributes->bitDepth;
    // For example a 16-bit file whose largest sample is 4095 counts as 12 bits, and one that
    // reaches 4096 as 13.
    return bitLength(unsigned(attributes->maxValue));
}

QString VoxelArray::name() const
{
    if (files.empty())
        return QStringLiteral("none");
    if (files.size() == 1)
        return files.front()->name();
    return files.front()->name() + QStringLiteral(" ... ") + files.back()->name();
}

// Estimates the bytes of textures and samples from the sizes, without asking the driver. One 8-bit
// channel of 100 x 100 x 50 pads to 128 x 128 x 64: as a 3-D texture that is 1048576 bytes, as 2-D
// textures 819200 for each of the three sets. The samples add 500000 unless conserve frees them.
// The factors are 64 bits wide so that the products of large stacks do not overflow.
quint64 VoxelArray::memoryUsage() const
{
    const quint64 b = attributes->bitDepth < 9 ? 1 : 2;
    const quint64 C = channels.size();
    const quint64 T = quint64(std::max(m_timePoints, 0));
    const quint64 x = quint64(std::max(attributes->x, 0));
    const quint64 y = quint64(std::max(attributes->y, 0));
    const quint64 z = quint64(std::max(attributes->z, 0));
    const quint64 px = quint64(nextPowerOfTwo(int(x))), py = quint64(nextPowerOfTwo(int(y)));
    const quint64 pz = quint64(nextPowerOfTwo(int(z)));
    const quint64 samples = conserve ? 0 : x * y * z * C * b * T;
    // The sets each time point has: of one uploaded, those its load made
    // and those made since as the view turned to them or showed it; of one
    // still to come, those its load will make.
    quint64 texels = px * py * pz * T;
    if (target == GL_TEXTURE_2D) {
        const quint64 perSet[3] = {px * pz * y, py * pz * x, px * py * z};
        texels = 0;
        for (quint64 t = 0; t < T; ++t) {
            const unsigned sets = t < m_madeSets.size() ? m_madeSets[size_t(t)] : sliceSetsAtLoad(int(t));
            for (int set = 0; set < 3; ++set)
                texels += (sets & (1u << set)) ? perSet[set] : 0;
        }
    }
    return texels * C * b + samples + 152 * T + 88 * T * C;
}

// Compares counts only. For 2-D it asks for at least one texture entry and one draw list per slice
// of the three axes. Entries of sets left for later count too, since they take their place in the
// list with the name 0, so true does not mean that every set can be drawn. A target other than 2-D
// or 3-D has nothing to wait for.
bool VoxelArray::isEncoded() const
{
    const size_t x = size_t(std::max(attributes->x, 0)), y = size_t(std::max(attributes->y, 0));
    if (target == GL_TEXTURE_2D)
        return textures.size() >= x + y + size_t(std::max(attributes->z, 0)) &&
               quadLists.size() >= x + y + size_t(std::max(attributes->z, 0));
    if (target == GL_TEXTURE_3D)
        return !textures.empty() && quadLists.size() >= x + y + size_t(std::max(finalZ(), 0));
    return true;
}

void VoxelArray::deleteStacks()
{
    for (const std::unique_ptr<ImageFile>& file : files)
        if (file)
            file->deleteStack();
}

// Fills the stack's channels from the files' statistics in one of three ways. A single file gives
// its channels directly; one file per channel gives channel c from file c; otherwise the
// histograms of all time points are added up per channel. Thresholds are set anew on the way, so a
// caller that wants to keep a user's window must save it first, as updateChannelStatistics does.
// Returns false, with nothing changed, when there are no files or no channels.
bool VoxelArray::copyChannels()
{
    const size_t F = files.size();
    const size_t C = channels.size();
    if (F == 0 || C == 0)
        return false;
    // Gives null for a missing file or a channel the file has no statistics for. The direct cases
    // below then leave that channel as it was, and the merge adds nothing.
    auto statisticsOf = [](const std::unique_ptr<ImageFile>& file, int c) -> const ChannelStatistics* {
        if (file == nullptr || c < 0 || size_t(c) >= file->statisticsList().size())
            return nullptr;
        return &file->statisticsList()[size_t(c)];
    };
    // What any of the files declares holds for the stack, whichever file
    // its description came from: time points and channel files take one
    // range, as one file of them all would.
    int declared = -1;
    for (const std::unique_ptr<ImageFile>& file : files)
        if (file)
            declared = std::max(declared, file->attributes().declaredMaxValue);
    attributes->declaredMaxValue = declared;
    if (attributes->maxValue >= 0)
        attributes->maxValue = attributes->maxValueOver(attributes->maxValue);
    // Copies one channel's statistics and opens its window over their full range. maxValue can
    // only rise here; updateChannelStatistics works it out again when it has to fall.
    auto take = [this](Channel& channel, const ChannelStatistics& s) {
        channel.statistics = s;
        // The stack's channel keeps its histogram in full for the palette
        // editor; its time points keep theirs compact.
        channel.statistics.histogram = s.fullHistogram();
        channel.statistics.compactHistogram = SliceHistogram();
        if (attributes->maxValue < int(s.max))
            attributes->maxValue = s.max;
        channel.thresholdMin = s.min;
        channel.thresholdMax = s.max;
    };
    if (F == 1) {
        qDebug("About to copy %d channels %d file scenario", int(C), int(F));
        for (size_t c = 0; c < C; ++c)
            if (const ChannelStatistics* s = statisticsOf(files[0], int(c)))
                take(channels[c], *s);
        return true;
    }
    // Files that hold every channel are time points, however many there are.
    const bool filesHoldChannels = files[0] && files[0]->attributes().channels >= 2;
    // Equal counts alone do not settle the case. Three files for three channels are channel files
    // if each holds one channel, but three time points if they hold several; taking those for
    // channel files would show only time point c in channel c.
    if (F == C && !filesHoldChannels) {
        qDebug("About to copy 1 channel per file scenario");
        for (size_t c = 0; c < C; ++c)
            if (const ChannelStatistics* s = statisticsOf(files[c], 0))
                take(channels[c], *s);
        return true;
    }
    int overallMax = -1;
    // The clamp keeps the histogram between 2 and 65536 bins, whatever depth the attributes hold,
    // and the shift below within range.
    const int depth = std::clamp(attributes->bitDepth, 1, 16);
    const bool multiChannelFiles = int(F) == m_timePoints && filesHoldChannels;
    if (!multiChannelFiles)
        qDebug("multi channel, multi timepoint, 1 ch per file");
    for (size_t c = 0; c < C; ++c) {
        ChannelStatistics::Histogram bins(1 << depth, 0);
        auto add = [&](const ChannelStatistics* s) {
            if (s == nullptr)
                return;
            // The file's histogram may be longer or shorter than the stack's. Bins past the
            // shorter of the two are skipped, so nothing is written beyond the end of bins.
            const int n = std::min(bins.size(), s->bins());
            s->forEachFilledBin([&](int i, quint64 count) {
                if (i < n)
                    bins[i] += count;
            });
            overallMax = std::max(overallMax, int(s->max));
        };
        // The per-slice mean, deviation, skew and kurtosis are those of the first time point; only
        // the counts are summed over time.
        const ChannelStatistics* slices = nullptr;
        if (multiChannelFiles) {
            slices = statisticsOf(files[0], int(c));
            for (size_t f = 0; f < F; ++f)
                add(statisticsOf(files[f], int(c)));
        } else {
            slices = c < F ? statisticsOf(files[c], 0) : nullptr;
            // Single-channel files come in the order of time points, with the channels side by
            // side within each. With 2 channels and 6 files, channel 1 takes files 1, 3 and 5.
            for (size_t k = 0; k + c < F; k += C) {
                qDebug("adding file %d of %d", int(k + c), int(F));
                add(statisticsOf(files[k + c], 0));
            }
        }
        // Takes the place of the first time point's statistics when there are none. It has to live
        // as long as the reference below, which may be bound to it.
        const ChannelStatistics empty;
        const ChannelStatistics& from = slices ? *slices : empty;
        ChannelStatistics merged(bins, from.sliceMean, from.sliceSdev, from.sliceSkew, from.sliceKurtosis, nullptr);
        channels[c].statistics = merged;
        channels[c].thresholdMin = merged.min;
        channels[c].thresholdMax = merged.max;
    }
    // Assigned rather than raised as in take, because overallMax has already been gathered over
    // the files of every channel.
    attributes->maxValue = attributes->maxValueOver(overallMax);
    return true;
}

// Takes the statistics over again after the samples have changed, while keeping the windows a user
// has set. Windows and maxValue are saved first because copyChannels overwrites both.
void VoxelArray::updateChannelStatistics()
{
    // A window is the user's when it no longer spans the statistics it was
    // set from.
    struct Window
    {
        bool set;
        int low, high;
    };
    std::vector<Window> windows;
    for (const Channel& channel : channels)
        windows.push_back({channel.thresholdMin != int(channel.statistics.min)
                               || channel.thresholdMax != int(channel.statistics.max),
                           channel.thresholdMin, channel.thresholdMax});
    const int before = attributes->maxValue;
    if (!copyChannels())
        return;
    // The largest value follows the samples down as well as up, never below
    // what the file declares, as at the load: an inversion done again, or
    // a flip, gives the view of the load back. Without any counts it stays
    // as it was.
    int largest = -1;
    for (const Channel& channel : channels)
        if (!channel.statistics.histogram.isEmpty())
            largest = std::max(largest, int(channel.statistics.max));
    attributes->maxValue = largest >= 0 ? attributes->maxValueOver(largest) : before;
    // A window equal to the old range follows the new one: 0 to 255 over samples of 0 to 255
    // becomes 10 to 200 if the samples now span that. A window of 20 to 100 over the same samples
    // was narrowed by hand and is put back.
    for (size_t c = 0; c < channels.size() && c < windows.size(); ++c)
        if (windows[c].set) {
            channels[c].thresholdMin = windows[c].low;
            channels[c].thresholdMax = windows[c].high;
        }
}

// Chosen by render mode first and depth second: paletted textures take 8-bit indices at any depth,
// the fragment modes take 16-bit luminance from 9 bits up. Other modes give 0.
int VoxelArray::internalFormat() const
{
    switch (currentRenderMode()) {
    case RenderPalettedTextures:
        return GL_COLOR_INDEX8_EXT;
    case RenderFloatBuffer:
    case RenderArbFragment:
        return attributes->bitDepth > 8 ? GL_LUMINANCE16 : GL_LUMINANCE8;
    default:
        return 0;
    }
}

// Number of texture entries before channel c within a time point, for 2-D slice sets. Each slice
// is cut into the bricks of its two axes. With 2 x 1 x 1 bricks and 100 x 80 x 50 voxels that is
// 100 for the columns, 2 * 80 for the rows and 2 * 50 for the slices, so channel 1 starts at 360.
// The product is formed in 64 bits before it is narrowed.
unsigned VoxelArray::channelOffset(unsigned c) const
{
    const qint64 B[3] = {bricksPerAxis[0], bricksPerAxis[1], bricksPerAxis[2]};
    return unsigned(qint64(c) * (B[1] * B[2] * x() + B[0] * B[2] * y() + B[0] * B[1] * finalZ()));
}

// With 360 entries per channel and 3 channels, time point 2 starts at 2160. This holds because
// uploadBlocks reserves the entries of all three sets even when it makes one; makeSliceSet and
// giveBackSliceSets find their textures by it.
unsigned VoxelArray::timePointOffset(unsigned t) const
{
    return unsigned(qint64(t) * qint64(channels.size()) * qint64(channelOffset(1)));
}

// Call this before a re-upload: it points the cursor at the time point's first texture, and
// uploadTimePoint then moves it on with each file it replaces.
void VoxelArray::setReencodeTimePoint(int t)
{
    m_reencodeTimePoint = std::max(t, 0);
    m_reencodeCursor = size_t(firstTextureOfFile(size_t(m_reencodeTimePoint)));
}

// Counts entries, not live textures, so sets left for later are included. The result depends on
// m_layout and means nothing until prepareLayout has run.
qint64 VoxelArray::expectedTextureCount() const
{
    const qint64 C = std::max(numberOfChannels(), 1);
    const qint64 perChannel = target == GL_TEXTURE_3D ? m_layout.brickCount() : m_layout.textures2DPerChannel(z());
    return qint64(m_timePoints) * C * perChannel;
}

// Bounds come in pairs, low then high, for x, y and z, and both ends are inclusive: a width of 100
// gives 0 to 99. The z bound follows finalZ(), not z().
void VoxelArray::resetCropBox()
{
    cropBox[0] = 0;
    cropBox[1] = x() - 1;
    cropBox[2] = 0;
    cropBox[3] = y() - 1;
    cropBox[4] = 0;
    cropBox[5] = finalZ() - 1;
}

// Sets the texture layout and makes what drawing needs besides the textures: brick records on
// request, draw lists if there are none, and the bounding box. Returns false only when the lists
// were not completed, and then the bounding box has not been made.
bool VoxelArray::prepareLayout(GLenum target_, int zSlices, bool makeBrickRecords,
                               const std::function<bool()>& stop)
{
    m_layout = layoutForTarget(x(), y(), z(), std::max(numberOfChannels(), 1), target_);
    for (int a = 0; a < 3; ++a) {
        paddedSize[a] = m_layout.padded[a];
        bricksPerAxis[a] = m_layout.bricks[a];
    }
    // One record per brick, x running fastest, then y, then z. The position is the brick's low
    // corner in a cube that starts at -1: two bricks along an axis lie at -1 and -0.5.
    if (makeBrickRecords) {
        bricks.clear();
        const int* B = bricksPerAxis;
        for (int iz = 0; iz < B[2]; ++iz)
            for (int iy = 0; iy < B[1]; ++iy)
                for (int ix = 0; ix < B[0]; ++ix)
                    bricks.push_back(std::make_unique<Brick>(Vector3(float(ix) / B[0] - 1.0f, float(iy) / B[1] - 1.0f,
                                                       float(iz) / B[2] - 1.0f)));
    }
    // Lists that exist already are kept, so calling this again for the same stack does not build
    // them twice.
    if (quadLists.empty()) {
        // The load (the caller that can stop) shows its lists being made.
        const bool report = stop != nullptr;
        if (!(target_ == GL_TEXTURE_3D ? make3DQuads(zSlices, stop, report) : make2DQuads(stop, report)))
            return false;
    }
    makeBoundingBox();
    return true;
}

// Uploads the next time point and returns; the caller repeats it until all are done. On failure
// m_encodedCount stays, so it still names the time point that could not be uploaded, and messages
// tell why where a reason was recorded.
bool VoxelArray::encode(GLenum target_, int zSlices, const std::function<bool()>& stop)
{
    target = target_;
    std::fputs("better encode\n", stdout);
    m_messages.clear();
    const int format = internalFormat();
    if (x() < 1 || y() < 1 || z() < 1 || bitDepth() < 1) {
        qWarning("dimensions not valid or stack not read.");
        return false;
    }
    // m_encodedCount is tested first because the expected count comes from the layout, which the
    // first call has yet to make. In the middle of a load the list is shorter than expected, so
    // the call goes on.
    if (m_encodedCount > 0 && m_timePoints > 0 && qint64(textures.size()) >= expectedTextureCount()) {
        qWarning("Warning: array already encoded the stack.  Nothing to do.");
        return true;
    }
    if (bitDepth() > 16) {
        qWarning("Error: I do not know how to encode %d bits.", bitDepth());
        m_messages << QStringLiteral("Error: I do not know how to encode %1 bits.").arg(bitDepth());
        return false;
    }
    if (size_t(m_encodedCount) >= files.size() || files[size_t(m_encodedCount)] == nullptr) {
        m_messages << QStringLiteral("Time point %1 has no stack to upload.").arg(timePointNumber(m_encodedCount));
        qWarning().noquote() << m_messages.back();
        return false;
    }
    // Only the first time point prepares the stack. The list must be empty before it, as encode
    // appends at the end of textures and the later offsets assume that time point 0 starts at
    // entry 0.
    if (m_encodedCount == 0) {
        // What is written so far is out before the driver is called.
        std::fflush(stdout);
        if (!prepareLayout(target, zSlices, true, stop)) {
            m_messages << QStringLiteral("The upload was stopped.");
            qWarning().noquote() << m_messages.back();
            return false;
        }
        deleteTextureNames(textures);
        textures.clear();
        m_madeSets.clear();
    }
    ImageFile* file = files[size_t(m_encodedCount)].get();
    const QDateTime stamp = file->attributes().timestamp;
    qDebug().noquote() << QStringLiteral("timing info ") + (stamp.isValid() ? stamp.toString(QStringLiteral("hh:mm:ss")) : QString());
    if (stamp.isValid()) {
        // timeStamps grows only for files with a valid time, so its index need not be the time
        // point. timeLabels does go by time point and keeps its default where a file has no time.
        timeStamps.push_back(stamp);
        const QString label = stamp.toString(QStringLiteral("hh:mm:ss"));
        if (m_encodedCount < timeLabels.size())
            timeLabels[m_encodedCount] = label;
        qDebug().noquote() << QStringLiteral("timing info ") + label;
    }
    const unsigned sets = sliceSetsAtLoad(m_encodedCount);
    // The steps of a small time point's upload in a long time-lapse move the
    // load's progress by less than the box shows: each would only have the
    // GUI thread draw the box again between two uploads.
    const bool report = m_timePoints <= 100 || sliceSetBytes(sets) / m_timePoints >= QuietSetBytes;
    size_t end = 0;
    if (!uploadBlocks(file, target, format, bitDepth() <= 8 ? 1 : 2, textures.size(), sets, false, stop, &end, report))
        return false;
    if (m_madeSets.size() <= size_t(m_encodedCount))
        m_madeSets.resize(size_t(m_encodedCount) + 1, AllSliceSets);
    m_madeSets[size_t(m_encodedCount)] = static_cast<unsigned char>(sets);
    // The samples go as soon as their textures exist. For that reason sliceSetsAtLoad asks for all
    // three sets when conserve is on: nothing would be left in memory to make the others from.
    if (conserve)
        file->deleteStack();
    ++m_encodedCount;
    if (m_encodedCount >= m_timePoints)
        finishUpload();
    return true;
}

// Closes a load. It has to run in the thread that uploaded, since the work buffer it frees is kept
// per thread. Statistics are copied only if channel 0 has no histogram yet, so windows set during
// the load are not reset.
void VoxelArray::finishUpload()
{
    releaseEncodeBuffers();
    if (!channels.empty() && channels[0].statistics.histogram.isEmpty())
        copyChannels();
    resetCropBox();
}

// The two depths differ only in the bytes per sample they pass on. uploadBlocks refuses a file
// whose own depth does not match, so calling the wrong one fails with a message and uploads
// nothing.
bool VoxelArray::encode8bit(ImageFile* file, GLenum target_, int format, bool reencode)
{
    return uploadTimePoint(file, target_, format, reencode, 1);
}

bool VoxelArray::encode16bit(ImageFile* file, GLenum target_, int format, bool reencode)
{
    return uploadTimePoint(file, target_, format, reencode, 2);
}

// Without reencode the file's textures are appended. With it they replace those at
// m_reencodeCursor, keeping their names, so that whatever refers to them stays valid.
bool VoxelArray::uploadTimePoint(ImageFile* file, GLenum target_, int format, bool reencode, int bytes, unsigned sets)
{
    if (reencode) {
        // Only the sets that exist are replaced; the others are made later
        // from the samples as they are then.
        size_t end = m_reencodeCursor;
        const unsigned made = target_ == GL_TEXTURE_3D || size_t(m_reencodeTimePoint) >= m_madeSets.size()
                                  ? AllSliceSets
                                  : m_madeSets[size_t(m_reencodeTimePoint)];
        if (!uploadBlocks(file, target_, format, bytes, m_reencodeCursor, made, true, nullptr, &end))
            return false;
        // The cursor moves only after success. The channel files of one time point can thus be
        // replaced by calls in a row, each going on where the last one ended.
        m_reencodeCursor = end;
        return true;
    }
    size_t end = 0;
    return uploadBlocks(file, target_, format, bytes, textures.size(), sets, false, nullptr, &end);
}

// Common end of every upload that walks the samples: it checks the file against the stack, works
// out which entry each texture belongs to, then lets walkTextures build the blocks while the sink
// uploads them. base is the first entry of the file's textures. With replace the existing names
// are reused, otherwise new ones are stored. On failure the textures made by this call are deleted
// and the list gets its old length back; *end, the entry after the file's last, is to be used only
// on success.
bool VoxelArray::uploadBlocks(ImageFile* file, GLenum target_, int format, int bytes, size_t base, unsigned sets,
                              bool replace, const std::function<bool()>& stop, size_t* end, bool report)
{
    // A time point's file holds every channel, or one channel when the
    // channels come from files of their own; its sizes must be the stack's.
    BrickLayout l = m_layout;
    const StackAttributes& fa = file->attributes();
    const int fileBytes = fa.bitDepth > 8 ? 2 : 1;
    l.channels = fa.channels;
    if (fa.x != x() || fa.y != y() || fa.z != z() || fa.channels < 1 || fa.channels > std::max(numberOfChannels(), 1) ||
        fileBytes != bytes || file->stack() == nullptr || file->sampleCount() != qint64(x()) * y() * z() * fa.channels) {
        m_messages << QStringLiteral("The samples of %1 do not match the stack (%2 x %3 x %4, %5 channels, %6 bits).")
                          .arg(file->name(), QString::number(x()), QString::number(y()), QString::number(z()),
                               QString::number(numberOfChannels()), QString::number(bitDepth()));
        qWarning().noquote() << m_messages.back();
        return false;
    }
    qDebug("x %d y %d z %d", x(), y(), z());
    qDebug("xpad %d ypad %d zpad %d", l.offset[0], l.offset[1], l.offset[2]);

    const bool threeD = target_ == GL_TEXTURE_3D;
    if (threeD)
        sets = AllSliceSets;
    // The entry of every texture the walk hands out, in its order: channel by
    // channel, the requested sets, slice by slice, brick by brick.
    const qint64 perChannel = threeD ? l.brickCount() : l.textures2DPerChannel(z());
    // The walk hands out blocks without saying which they are, so their order is the only link to
    // the entries. This list must follow the walk's order exactly, or textures end up in the wrong
    // slices.
    std::vector<size_t> places;
    for (int c = 0; c < fa.channels; ++c) {
        const size_t channelBase = base + size_t(qint64(c) * perChannel);
        if (threeD) {
            for (qint64 k = 0; k < perChannel; ++k)
                places.push_back(channelBase + size_t(k));
            continue;
        }
        // Slices per set, indexed by set number: there are y rows, x columns and z slices. With
        // one brick, 4 x 3 x 2 voxels and two channels, each channel has 9 entries; asking for the
        // slices alone gives places 7 and 8, then 16 and 17.
        const qint64 slices[3] = {y(), x(), z()};
        for (int set = 0; set < 3; ++set)
            if (sets & (1u << set)) {
                const size_t first = channelBase + size_t(l.setStart(set, z()));
                const qint64 count = slices[set] * l.texturesPerSlice(set);
                for (qint64 k = 0; k < count; ++k)
                    places.push_back(first + size_t(k));
            }
    }
    *end = base + size_t(qint64(fa.channels) * perChannel);
    const size_t before = textures.size();
    // A re-upload may not make the list grow: it would find entries without a texture to replace.
    if (replace && *end > before) {
        m_messages << QStringLiteral("The stack has fewer textures than a re-upload needs.");
        qWarning().noquote() << m_messages.back();
        return false;
    }
    // New entries are 0, which GL does not use as the name of a texture, so they mark what has not
    // been made. When a set is added to a time point already in the list, the entries exist and
    // nothing grows.
    if (*end > before)
        textures.resize(*end, 0);

    EncodeRequest request;
    request.layout = l;
    request.samples = file->stack();
    request.bytesPerSample = bytes;
    request.threeD = threeD;
    request.hilo = bytes == 2 && format == GL_HILO16_NV;
    request.sets = sets;
    UploadProgress progress(threeD ? l.progressSteps3D() : l.progressSteps2D(sets));
    request.progress = report ? &progress : nullptr;

    std::vector<size_t> madeAt;
    size_t next = 0;
    bool stopped = false;
    bool driverRefused = false;
    // Called by the walker for each block; false ends the walk. The two flags remember why, since
    // the walker itself only reports SinkFailed. The stop function is asked before each texture,
    // so a load can be stopped between two blocks but not inside one.
    auto sink = [&](const void* texels, int w, int h, int d) {
        if (stop && stop()) {
            stopped = true;
            return false;
        }
        // More blocks than places would mean that walk and layout disagree; the upload then fails
        // instead of writing past the list.
        if (next >= places.size())
            return false;
        const size_t at = places[next++];
        const GLuint name = replace ? textures[at] : 0;
        // Set before the driver is called, so that a replacement that fails counts as well: the
        // old texels may be gone by then.
        m_uploadTouched = m_uploadTouched || replace;
        GLuint result;
        if (threeD)
            result = bytes == 1 ? makeTexmap3D8bit(texels, format, w, h, d, name)
                                : makeTexmap3D16bit(texels, format, w, h, d, name);
        else
            result = bytes == 1 ? makeTexmap2D8bit(texels, format, w, h, name)
                                : makeTexmap2D16bit(texels, format, w, h, name);
        if (result == 0) {
            // The driver had no memory for it (a replaced texture then
            // holds undefined texels until it is uploaded again).
            driverRefused = true;
            return false;
        }
        // Only textures created here are noted. Replaced ones existed before this call and must
        // survive when it is undone.
        if (!replace) {
            textures[at] = result;
            madeAt.push_back(at);
        }
        return true;
    };
    // What is written so far is out before the driver is called.
    std::fflush(stdout);
    const EncodeResult result = walkTextures(request, sink);
    if (result != EncodeResult::Done) {
        if (result == EncodeResult::OutOfMemory)
            m_messages << QStringLiteral("Could not allocate memory for slice");
        else if (stopped)
            m_messages << QStringLiteral("The upload was stopped.");
        else if (driverRefused)
            m_messages << QStringLiteral("Could not allocate memory for texture");
        else
            m_messages << QStringLiteral("The samples could not be uploaded.");
        qWarning().noquote() << m_messages.back();
        // Nothing half made stays behind.
        std::vector<GLuint> made;
        // The entries are set to 0 as well as deleted, because shortening the list does not reach
        // them when a set was being added to a time point in the middle of it.
        for (size_t at : madeAt) {
            made.push_back(textures[at]);
            textures[at] = 0;
        }
        deleteTextureNames(made);
        if (textures.size() > before)
            textures.resize(before);
        return false;
    }
    const char* depth = bytes == 1 ? "8bit" : "16bit";
    if (threeD) {
        qDebug("Done encoding %s 3D", depth);
    } else {
        if (bytes == 2)
            qDebug("x %d y %d z %d stacksize %d", x(), y(), z(), int(textures.size()));
        qDebug("*** Done encoding %s 2D ***", depth);
    }
    return true;
}

// Texture bytes of the given sets over all channels and all time points; callers that want one
// time point divide by m_timePoints. Each slice takes its padded size: 50 slices of a stack padded
// to 128 x 128 come to 819200 bytes for one 8-bit channel at one time point.
qint64 VoxelArray::sliceSetBytes(unsigned sets) const
{
    // Before the first upload laid the stack out, the layout it will have.
    const BrickLayout l = m_layout.valid() ? m_layout
                                           : layoutForTarget(x(), y(), z(), std::max(numberOfChannels(), 1),
                                                             GL_TEXTURE_2D);
    const qint64 b = bitDepth() > 8 ? 2 : 1;
    const qint64 texels = ((sets & RowSet) ? qint64(y()) * l.padded[0] * l.padded[2] : 0) +
                          ((sets & ColumnSet) ? qint64(x()) * l.padded[1] * l.padded[2] : 0) +
                          ((sets & SliceSet) ? qint64(z()) * l.padded[0] * l.padded[1] : 0);
    return texels * b * std::max(numberOfChannels(), 1) * std::max(m_timePoints, 1);
}

// Gathers what the rule below needs to know about time point t. With a single time point none is
// hidden. The size of the other sets is worked out only where it decides; in the remaining cases
// the rule returns before it looks at the 0.
unsigned VoxelArray::sliceSetsAtLoad(int t) const
{
    const bool apart = t >= 0 && size_t(t) < files.size() && files[size_t(t)] &&
                       files[size_t(t)]->attributes().channels != numberOfChannels();
    const bool hidden = m_timePoints > 1 && t != currentTimePoint();
    const bool counted = !hidden && m_firstSet >= 0 && m_firstSet <= 2;
    const qint64 others = counted ? sliceSetBytes(AllSliceSets & ~(1u << m_firstSet)) : 0;
    return sliceSetsAtLoad(target == GL_TEXTURE_3D, m_firstSet, conserve, apart, hidden, others);
}

// The rule itself, kept free of the array's state: the result depends only on the arguments and
// the threshold. It returns a mask of sets, whereas firstSet is a set number.
unsigned VoxelArray::sliceSetsAtLoad(bool threeD, int firstSet, bool conserve, bool channelsApart, bool hidden,
                                     qint64 otherSetsBytes)
{
    // Only the set the view draws first, when the others can be made from
    // the samples later (they stay in memory, and the file holds every
    // channel) and are worth leaving: they are large, or they belong to a
    // time point nobody looks at yet.
    if (threeD || firstSet < 0 || firstSet > 2 || conserve || channelsApart)
        return AllSliceSets;
    const unsigned first = 1u << firstSet;
    if (hidden)
        return first;
    // The threshold itself already defers. At 64 MiB and first set 2, others of 50 MiB give 7, all
    // sets, and others of exactly 64 MiB give 4, the slices alone.
    return otherSetsBytes >= deferBytes() ? first : AllSliceSets;
}

// Any number outside 0 to 2 is stored as -1, for no known view, and every set is then made at the
// load.
void VoxelArray::setFirstSliceSet(int set)
{
    m_firstSet = set >= 0 && set <= 2 ? set : -1;
}

// Gives the set's number, not its bit; callers of the mask functions shift 1 by it.
int VoxelArray::sliceSetFor(int orientation)
{
    // Looking along z draws the slices, along x the columns, along y the rows.
    switch (orientation) {
    case 0:
    case 1:
        return 2;
    case 2:
    case 3:
        return 1;
    default:
        return 0;
    }
}

// True also where there is nothing to make: with 3-D textures, for a set number out of range, and
// for a time point without a record. makeSliceSet therefore returns at once in those cases, and
// its later code can index m_madeSets without a check.
bool VoxelArray::sliceSetMade(int t, int set) const
{
    if (target == GL_TEXTURE_3D || t < 0 || size_t(t) >= m_madeSets.size() || set < 0 || set > 2)
        return true;
    return (m_madeSets[size_t(t)] & (1u << set)) != 0;
}

// Makes one set that the load left out or that was given back, in the entries kept for it. It
// reads the samples again if they have been freed, uploads just this set for every channel, and
// reports through progress events because it may take a while. Returns true if the set exists
// afterwards or there was nothing to make.
bool VoxelArray::makeSliceSet(int t, int set, const std::function<bool()>& stop)
{
    if (sliceSetMade(t, set))
        return true;
    m_messages.clear();
    if (size_t(t) >= files.size() || files[size_t(t)] == nullptr) {
        m_messages << QStringLiteral("Time point %1 has no stack to upload.").arg(timePointNumber(t));
        m_setFailure = m_messages.back();
        return false;
    }
    // Samples freed since the upload come back as they are shown.
    const bool restored = files[size_t(t)]->stack() == nullptr;
    if (!restoreSamples(t)) {
        m_messages << QStringLiteral("The samples of time point %1 could not be read again.").arg(timePointNumber(t));
        qWarning().noquote() << m_messages.back();
        m_setFailure = m_messages.back();
        return false;
    }
    ImageFile* file = files[size_t(t)].get();
    qDebug("making slice set %d of time point %d", set, t);
    static const char* const names[3] = {"rows", "columns", "slices"};
    // A small set (one time point of a time-lapse played on another axis)
    // is made quicker than a progress box could show. A try after a set
    // could not be made shows none either: the box's coming and going
    // would draw the view again, and that frame would try again, round and
    // round for as long as the memory is short.
    const bool report =
        m_setFailure.isEmpty() && sliceSetBytes(1u << set) / std::max(m_timePoints, 1) >= QuietSetBytes;
    if (report)
        postProgress(new ProgressEvent(QStringLiteral("Making the %1 of %2").arg(QLatin1String(names[set]), name()), 0,
                                       100, false));
    size_t end = 0;
    bool stopped = false;
    // replace is false although the entries exist: they hold 0, so new textures are made and their
    // names stored. The assignment inside the lambda is meant; it keeps the answer of stop so that
    // a stopped upload is not reported as a failure.
    const bool made = uploadBlocks(file, target, internalFormat(), bitDepth() > 8 ? 2 : 1, timePointOffset(unsigned(t)),
                                   1u << set, false, [&] { return stopped = stop && stop(); }, &end, report);
    // A set that could not be made is said, not drawn blank in silence.
    // The view asks for it again at every frame until it is made: the same
    // reason is said once, not once a frame.
    const QString failure = made || stopped ? QString()
                                            : QStringLiteral("The %1 of %2 could not be made: %3")
                                                  .arg(QLatin1String(names[set]), name(), m_messages.join(QLatin1Char(' ')));
    const bool said = !failure.isEmpty() && failure == m_setFailure;
    // A progress message begun above needs its closing event in every case, after success with an
    // empty text. Without one begun, an event goes out only for a failure not yet told.
    if (report || (!failure.isEmpty() && !said))
        postProgress(new ProgressEvent(said ? QString() : failure, 100, 100, true));
    // Success clears the remembered failure, so the next set shows progress again. A stop says
    // nothing about whether the set can be made and leaves it as it was.
    if (!stopped)
        m_setFailure = failure;
    releaseEncodeBuffers();
    // Frees only what this call read back, and only with conserve; otherwise the samples stay and
    // another set can be made without reading the file.
    if (restored && conserve)
        file->deleteStack();
    // The bit is set last and only on success. Set earlier, it would pass a set whose entries are
    // still 0 as made, and the view would not ask for it again.
    if (made)
        m_madeSets[size_t(t)] |= static_cast<unsigned char>(1u << set);
    return made;
}

// Deletes the slice sets that go beyond those in made, one mask per time point, and returns about
// how many bytes that gives back. Time points past the end of either list are left alone. The
// entries stay in place with the name 0, so the offsets of all other textures hold.
qint64 VoxelArray::giveBackSliceSets(const std::vector<unsigned char>& made)
{
    if (target == GL_TEXTURE_3D || !m_layout.valid())
        return 0;
    const qint64 perChannel = m_layout.textures2DPerChannel(z());
    const qint64 slices[3] = {y(), x(), z()};
    const int C = std::max(numberOfChannels(), 1);
    std::vector<GLuint> doomed;
    qint64 bytes = 0;
    for (size_t t = 0; t < m_madeSets.size() && t < made.size(); ++t) {
        // The sets that exist now but are not in made. With all three present (7) and the slices
        // (4) to be kept, this is 3: rows and columns go, and the record below becomes 4.
        const unsigned extra = m_madeSets[t] & ~unsigned(made[t]) & AllSliceSets;
        if (extra == 0)
            continue;
        const qint64 base = timePointOffset(unsigned(t));
        for (int set = 0; set < 3; ++set) {
            if ((extra & (1u << set)) == 0)
                continue;
            const qint64 count = slices[set] * m_layout.texturesPerSlice(set);
            for (int c = 0; c < C; ++c) {
                const qint64 first = base + c * perChannel + m_layout.setStart(set, z());
                for (qint64 k = first; k < first + count && k < qint64(textures.size()); ++k) {
                    if (textures[size_t(k)] != 0)
                        doomed.push_back(textures[size_t(k)]);
                    // Cleared at once, so that no entry keeps a name deleted below, and
                    // makeSliceSet finds it empty when the set is wanted again.
                    textures[size_t(k)] = 0;
                }
            }
            bytes += sliceSetBytes(1u << set) / std::max(m_timePoints, 1);
        }
        m_madeSets[t] = static_cast<unsigned char>(m_madeSets[t] & ~extra);
    }
    deleteTextureNames(doomed);
    return bytes;
}

// The threshold is one value for all arrays of the program, and atomic so that a thread that loads
// can read it while another sets it.
qint64 VoxelArray::deferBytes()
{
    return deferThreshold.load();
}

// A value of 0 defers the other sets of every stack that allows it, as no size is below 0;
// changing it does not touch textures already made.
void VoxelArray::setDeferBytes(qint64 bytes)
{
    deferThreshold.store(bytes);
}

// Uploads every time point in one call, through each file's own encode. It neither reads nor
// advances m_encodedCount. m_madeSets is left empty, which sliceSetMade takes to mean that every
// set exists. If one file fails, the textures of the earlier ones are deleted with it.
bool VoxelArray::encodeAll(GLenum target_, int zSlices)
{
    target = target_;
    const int format = internalFormat();
    qDebug("started encode");
    m_messages.clear();
    if (x() < 1 || y() < 1 || z() < 1 || bitDepth() < 1) {
        qWarning("dimensions not valid or stack not read.");
        return false;
    }
    if (!textures.empty() && m_timePoints > 0 && qint64(textures.size()) >= expectedTextureCount()) {
        qWarning("Warning: array already encoded the stack.  Nothing to do.");
        return true;
    }
    // Called without a stop function, so the draw lists are made without progress and cannot be
    // interrupted; the brick records are left as they are.
    prepareLayout(target, zSlices, false);
    deleteTextureNames(textures);
    textures.clear();
    m_madeSets.clear();
    for (const std::unique_ptr<ImageFile>& owned : files) {
        ImageFile* file = owned.get();
        if (!appendFileTextures(file, target, format, textures, m_messages))
            return false;
        file->textures.clear(); // the names are the array's now
        if (!channels.empty() && channels[0].statistics.histogram.isEmpty())
            copyChannels();
        if (conserve && file)
            file->deleteStack();
    }
    resetCropBox();
    return true;
}

// Uploads one time point per call, as encode does and with the same counter, but through the
// file's own encode, and copies the statistics before the first upload instead of after the last.
// It cannot be stopped and makes no record of slice sets.
bool VoxelArray::encodeWithStatistics(GLenum target_, int zSlices)
{
    target = target_;
    const int format = internalFormat();
    m_messages.clear();
    if (x() < 1 || y() < 1 || z() < 1 || bitDepth() < 1) {
        qWarning("Error: dimensions not valid or stack not read.");
        return false;
    }
    if (quadLists.empty())
        prepareLayout(target, zSlices, false);
    if (!channels.empty() && channels[0].statistics.histogram.isEmpty()) {
        copyChannels();
        qDebug("Done generating statistics");
    }
    if (m_encodedCount == 0) {
        deleteTextureNames(textures);
        textures.clear();
        m_madeSets.clear();
        resetCropBox();
    }
    // Being past the last file counts as success, so a caller may call once too often without
    // harm.
    if (size_t(m_encodedCount) >= files.size())
        return true;
    qDebug("encoding..........%d", m_encodedCount);
    ImageFile* file = files[size_t(m_encodedCount)].get();
    if (!appendFileTextures(file, target, format, textures, m_messages))
        return false;
    file->textures.clear();
    if (conserve) {
        qDebug("Conserving memory");
        file->deleteStack();
    }
    ++m_encodedCount;
    qDebug("*** stack size %d", int(textures.size()));
    return true;
}
