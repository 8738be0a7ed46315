// The volume: its record and bookkeeping, and the upload of its time points
// into texture bricks checked texel by texel against what the driver holds.
#include "tests/render/glcontext.h"
#include "imagefile/imagefile.h"
#include "render/volume/progressevent.h"
#include "render/volume/uploadprogress.h"
#include "render/volume/texelwalker.h"
#include "tests/support/testpaths.h"
#include "render/gl/textureupload.h"
#include "render/volume/voxelarray.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>
#include <GL/gl.h>
#include <cstring>
#include <functional>

using gltest::GLTest;
using gltest::MessageCatcher;
using gltest::ScopedLimits;
using gltest::ScopedRenderMode;

namespace {

// A stack whose every sample is a known function of its place.
ImageFile* makeStack(int X, int Y, int Z, int C, int bits, int seed = 0)
{
    const qint64 n = qint64(X) * Y * Z * C;
    // The largest value that fits the depth: 255 for 8 bits, 4095 for 12, and 1 for a single bit.
    const int maxValue = (1 << bits) - 1;
    // Values run from 1 to maxValue, never 0, so padding cannot pass for a sample. The seed shifts
    // the sequence, by 977 % 255 = 212 for seed 1 at 8 bits, which tells time points apart. With
    // one bit every sample is 1.
    auto value = [&](qint64 i) { return int((i * 2654435761u + seed * 977u) % unsigned(maxValue)) + 1; };
    unsigned char* buffer;
    if (bits <= 8) {
        buffer = new unsigned char[size_t(n)];
        for (qint64 i = 0; i < n; ++i)
            buffer[i] = quint8(value(i));
    } else {
        // Any depth above 8 bits takes a whole 16-bit word per sample, so a 9-bit stack is laid
        // out like a 16-bit one.
        auto* words = new quint16[size_t(n)];
        for (qint64 i = 0; i < n; ++i)
            words[i] = quint16(value(i));
        buffer = reinterpret_cast<unsigned char*>(words);
    }
    auto* file = new ImageFile(buffer, X, Y, Z, C, bits);
    // The histograms and extremes must exist before the file goes into an array, because
    // copyChannels() reads them from the files.
    file->generateStatistics();
    return file;
}

// Loads files into a new array the way the loading thread does.
VoxelArray* makeArray(const std::vector<ImageFile*>& files, int channels, bool conserve = false)
{
    auto* array = new VoxelArray(conserve);
    array->setNumberOfChannels(channels);
    // Counts one time point per file. Tests in which several files share a time point correct the
    // number afterwards.
    array->setNumberOfTimePoints(int(files.size()));
    for (ImageFile* f : files)
        array->files.emplace_back(f);
    *array->attributes = files.front()->attributes();
    return array;
}

// What the walker builds for one time point: the texel blocks in order.
std::vector<std::vector<quint16>> expectedBlocks(ImageFile* file, const BrickLayout& layout, bool threeD)
{
    // The expected texels come from walkTextures itself, so these tests check placement and
    // transfer to the driver, not the walker's own arithmetic. The file must still hold its
    // samples, which rules this out after a conserving upload.
    EncodeRequest r;
    r.layout = layout;
    r.samples = file->stack();
    r.bytesPerSample = file->attributes().bitDepth > 8 ? 2 : 1;
    r.threeD = threeD;
    std::vector<std::vector<quint16>> blocks;
    walkTextures(r, [&](const void* t, int w, int h, int d) {
        const size_t n = size_t(w) * h * d;
        std::vector<quint16> b(n);
        for (size_t i = 0; i < n; ++i)
            b[i] = r.bytesPerSample == 1 ? static_cast<const quint8*>(t)[i] : static_cast<const quint16*>(t)[i];
        blocks.push_back(std::move(b));
        return true;
    });
    return blocks;
}

struct Held
{
    int w = 0, h = 0, d = 0;
    std::vector<quint16> texels;
};

Held readTexture(GLenum target, GLuint name, bool words)
{
    Held held;
    glBindTexture(target, name);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &held.w);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &held.h);
    // A 2-D texture has no depth to ask for; 1 keeps the texel count right.
    held.d = 1;
    if (target == GL_TEXTURE_3D)
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_DEPTH, &held.d);
    const size_t n = size_t(held.w) * held.h * held.d;
    held.texels.resize(n);
    // By default GL pads each row it returns to a multiple of four bytes. Images of bytes less
    // than four texels wide would then overrun the buffer and not line up with the expected block.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    if (words) {
        glGetTexImage(target, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, held.texels.data());
    } else {
        // Bytes are read as bytes and then widened, so the values compare directly with the
        // walker's blocks without any rescaling.
        std::vector<quint8> bytes(n);
        glGetTexImage(target, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
        std::copy(bytes.begin(), bytes.end(), held.texels.begin());
    }
    glBindTexture(target, 0);
    return held;
}

// Every texture of time point t (file t) equals the walker's blocks of its file.
void expectTexturesHoldTimePoint(VoxelArray* array, int t, size_t first)
{
    const bool threeD = array->target == GL_TEXTURE_3D;
    ImageFile* file = array->files[size_t(t)].get();
    BrickLayout layout = array->layout();
    // A copy whose channel count is that of the file, not of the array. When each channel has its
    // own file, the array's layout says two channels, but the walk must read only the one that is
    // there.
    layout.channels = file->attributes().channels;
    const auto blocks = expectedBlocks(file, layout, threeD);
    // Checked before indexing, so a short texture list fails here instead of being read past its
    // end.
    ASSERT_LE(first + blocks.size(), array->textures.size());
    const bool words = file->attributes().bitDepth > 8;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const Held held = readTexture(threeD ? GL_TEXTURE_3D : GL_TEXTURE_2D, array->textures[first + b], words);
        ASSERT_EQ(held.texels, blocks[b]) << "time point " << t << " texture " << b;
    }
}

// Counts the progress events of the uploads made while it lives. Events that
// earlier uploads posted and nobody delivered yet are dropped first: they
// are not this upload's steps.
class ProgressCounter : public QObject
{
public:
    ProgressCounter()
    {
        QCoreApplication::removePostedEvents(nullptr, ProgressEvent::Type);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ProgressCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
    std::vector<int> take()
    {
        // Delivers whatever is still waiting first, so the result covers all steps posted up to
        // now. The swap then leaves an empty list for the next call.
        QCoreApplication::sendPostedEvents(nullptr, ProgressEvent::Type);
        std::vector<int> v;
        v.swap(values);
        return v;
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == ProgressEvent::Type) {
            auto* step = dynamic_cast<UploadStepEvent*>(e);
            values.push_back(step ? step->latest() : static_cast<ProgressEvent*>(e)->progress());
        }
        // Only listens: returning false lets the application object receive the event as well.
        return false;
    }

private:
    std::vector<int> values;
};

// The next texture names the driver will give out, then handed back.
std::vector<GLuint> peekNames(int n)
{
    std::vector<GLuint> names(static_cast<size_t>(n));
    // Generating reserves names without making textures; glIsTexture stays false for a name until
    // it is first bound.
    glGenTextures(n, names.data());
    glDeleteTextures(n, names.data());
    return names;
}

} // namespace

// Runs each test with a current context and render mode 2. Tests that need another mode set up a
// ScopedRenderMode of their own inside the body.
class VoxelArrayTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // Made after the base class has set up its side, and held by the fixture so that the mode
        // lasts for the whole test body.
        mode.reset(new ScopedRenderMode(2));
    }
    std::unique_ptr<ScopedRenderMode> mode;
};

// ------------------------------------------------------------- the record

TEST_F(VoxelArrayTest, NewArrayAndTimePointBookkeeping)
{
    VoxelArray array(false);
    EXPECT_EQ(array.numberOfChannels(), 0);
    EXPECT_EQ(array.numberOfTimePoints(), 0);
    // One label exists even while there are no time points.
    EXPECT_EQ(array.timeLabels, QStringList{"00:00:00"});
    EXPECT_EQ(array.name(), QString("none"));
    EXPECT_EQ(array.fileZ(), 0);
    EXPECT_EQ(array.step(), 0);
    EXPECT_NE(array.multiTexCoord2f, nullptr); // looked up for fragment-program modes
    array.setCurrentTimePoint(3);              // no time points: must not fail
    EXPECT_EQ(array.currentTimePoint(), 0);
    array.setNumberOfTimePoints(5);
    EXPECT_EQ(array.timeLabels.size(), 5);
    // Each pair is the time point asked for and the one expected of five. Numbers wrap round in
    // both directions: 7 becomes 7 - 5 = 2, 5 becomes 0 and -1 becomes the last, 4.
    const int moves[][2] = {{-1, 4}, {7, 2}, {5, 0}, {4, 4}, {0, 0}};
    for (auto& m : moves) {
        array.setCurrentTimePoint(m[0]);
        EXPECT_EQ(array.currentTimePoint(), m[1]) << m[0];
    }
    array.setNumberOfChannels(3);
    array.channels[1].palette = 7;
    // Shrinking from three channels to two must keep the settings of the channels that remain,
    // here the palette of channel 1.
    array.setNumberOfChannels(2);
    EXPECT_EQ(array.channels[1].palette, 7);
    EXPECT_EQ(array.channels[0].thresholdMax, 255);
    EXPECT_TRUE(isDrawn(Toggle));
    EXPECT_FALSE(isDrawn(FlashHidden));

    // A negative size counts as 0. The crop box holds last indices rather than sizes, so 4 along x
    // gives 3, and 3 along z gives 2.
    VoxelArray sized(4, -2, 3, true);
    EXPECT_EQ(sized.numberOfChannels(), 1);
    EXPECT_EQ(sized.y(), 0);
    EXPECT_EQ(sized.cropBox[1], 3);
    EXPECT_EQ(sized.cropBox[5], 2);
}

TEST_F(VoxelArrayTest, NoEntryPointsOutsideFragmentProgramModes)
{
    // The mode must be chosen before the array is constructed, because the pointers are tested
    // straight after construction.
    ScopedRenderMode paletted(0);
    VoxelArray array(false);
    EXPECT_EQ(array.multiTexCoord2f, nullptr);
    EXPECT_EQ(array.multiTexCoord3f, nullptr);
}

TEST_F(VoxelArrayTest, RealBitDepthHoldsTheLargestSample)
{
    VoxelArray array(false);
    array.attributes->bitDepth = 16;
    // A maximum of -1 means no largest sample is known, so the nominal 16 bits are returned.
    // Otherwise it is the fewest bits that hold the value, never below the 8 seen for 255: 4095
    // fits 12 bits, 4096 needs 13.
    const int rows[][2] = {{-1, 16}, {255, 8}, {256, 9}, {362, 9}, {1000, 10}, {4095, 12}, {4096, 13}, {65535, 16}};
    for (auto& r : rows) {
        array.attributes->maxValue = r[0];
        EXPECT_EQ(array.realBitDepth(), r[1]) << r[0];
    }
}

TEST_F(VoxelArrayTest, MemoryEstimateIn64Bits)
{
    VoxelArray array(true);
    array.attributes->x = 100;
    array.attributes->y = 50;
    array.attributes->z = 10;
    array.attributes->bitDepth = 8;
    array.setNumberOfChannels(1);
    array.setNumberOfTimePoints(1);
    array.target = GL_TEXTURE_2D;
    // The size pads to 128 x 64 x 16. Rows take 50 * 128 * 16 = 102400 bytes, columns 100 * 16 *
    // 64 = 102400 and slices 10 * 128 * 64 = 81920. Together with 152 and 88 that makes 286960.
    // The array conserves memory, so samples are not counted.
    EXPECT_EQ(array.memoryUsage(), 286960u);
    array.target = GL_TEXTURE_3D;
    EXPECT_EQ(array.memoryUsage(), 128u * 64 * 16 + 152 + 88);

    // 2048 x 2048 x 1000, two 16-bit channels, ten time points, samples kept:
    // far beyond 32 bits.
    VoxelArray big(false);
    big.attributes->x = 2048;
    big.attributes->y = 2048;
    big.attributes->z = 1000;
    big.attributes->bitDepth = 16;
    big.setNumberOfChannels(2);
    big.setNumberOfTimePoints(10);
    big.target = GL_TEXTURE_3D;
    // The texels use the padded depth of 1024, the samples the real depth of 1000. The ull suffix
    // makes the whole product 64-bit; in 32 bits it would wrap.
    const quint64 texels = 2048ull * 2048 * 1024 * 2 * 2 * 10;
    const quint64 samples = 2048ull * 2048 * 1000 * 2 * 2 * 10;
    // The fixed parts grow with the data: 152 for each time point and 88 for each channel of each
    // time point.
    EXPECT_EQ(big.memoryUsage(), texels + samples + 152 * 10 + 88 * 10 * 2);
}

TEST_F(VoxelArrayTest, NamesOfOneAndSeveralFiles)
{
    QTemporaryDir dir;
    std::vector<ImageFile*> files;
    for (const char* name : {"a.raw", "b.raw", "c.raw"}) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(8, '\1'));
        f.close();
        files.push_back(new ImageFile(QStringList{f.fileName()}, 0, 2, 2, 2, 1, 8));
    }
    VoxelArray array(false);
    array.files.emplace_back(files[0]);
    EXPECT_EQ(array.name(), files[0]->name());
    array.files.emplace_back(files[1]);
    array.files.emplace_back(files[2]);
    // Only the first and last names appear; the middle file is left out.
    EXPECT_EQ(array.name(), files[0]->name() + " ... " + files[2]->name());
}

TEST_F(VoxelArrayTest, StatisticsMergeByFileLayout)
{
    // One file with three channels.
    {
        std::unique_ptr<VoxelArray> a(makeArray({makeStack(4, 4, 2, 3, 8)}, 3));
        a->attributes->maxValue = -1;
        ASSERT_TRUE(a->copyChannels());
        for (int c = 0; c < 3; ++c) {
            const ChannelStatistics& s = a->files[0]->statistics(c);
            EXPECT_EQ(a->channels[size_t(c)].thresholdMin, s.min);
            EXPECT_EQ(a->channels[size_t(c)].thresholdMax, s.max);
            EXPECT_EQ(a->channels[size_t(c)].statistics.histogram, s.histogram);
        }
    }
    // Two channels in six one-channel files (three time points).
    {
        std::vector<ImageFile*> files;
        for (int i = 0; i < 6; ++i)
            files.push_back(makeStack(3, 3, 2, 1, 8, i));
        std::unique_ptr<VoxelArray> a(makeArray(files, 2));
        // makeArray counted six time points, one per file. With two channels the six files make
        // three, and the channel of a file follows from its index: 0, 2 and 4 belong to channel 0,
        // the odd ones to channel 1.
        a->setNumberOfTimePoints(3);
        ASSERT_TRUE(a->copyChannels());
        for (int c = 0; c < 2; ++c) {
            // A channel's histogram is the bin-by-bin sum over its files at all time points. The
            // raw pointers in files stay usable because the array keeps the objects alive.
            ChannelStatistics::Histogram sum(256, 0);
            for (int f = c; f < 6; f += 2)
                for (int i = 0; i < 256; ++i)
                    sum[i] += files[size_t(f)]->statistics(0).histogram[i];
            EXPECT_EQ(a->channels[size_t(c)].statistics.histogram, sum) << c;
        }
    }
    VoxelArray empty(false);
    // Without files there is nothing to merge, and that is reported as failure.
    EXPECT_FALSE(empty.copyChannels());
}

// ------------------------------------------------------------ the upload

TEST_F(VoxelArrayTest, TwoDimensionalUploadOfOneTimePoint)
{
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(100, 50, 10, 1, 8)}, 1));
    ProgressCounter progress;
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    // Each axis grows to the next power of two: 100 to 128, 50 to 64 and 10 to 16. All of them
    // stay below the limit, so a single brick is enough.
    EXPECT_EQ(a->paddedSize[0], 128);
    EXPECT_EQ(a->paddedSize[1], 64);
    EXPECT_EQ(a->paddedSize[2], 16);
    EXPECT_EQ(a->bricks.size(), 1u);
    // 50 rows, 100 columns and 10 slices. Rows therefore start at texture 0, columns at 50 and
    // slices at 150, the names read back below.
    ASSERT_EQ(a->textures.size(), 160u);
    EXPECT_EQ(a->quadLists.size(), 160u);
    // With one channel and one time point, the next channel and the next time point would both
    // start right after these 160 textures.
    EXPECT_EQ(a->timePointOffset(1), 160u);
    EXPECT_EQ(a->channelOffset(1), 160u);
    const Held row = readTexture(GL_TEXTURE_2D, a->textures[0], false);
    EXPECT_EQ(row.w, 128);
    EXPECT_EQ(row.h, 16);
    const Held column = readTexture(GL_TEXTURE_2D, a->textures[50], false);
    EXPECT_EQ(column.w, 16);
    EXPECT_EQ(column.h, 64);
    const Held slice = readTexture(GL_TEXTURE_2D, a->textures[150], false);
    EXPECT_EQ(slice.w, 128);
    EXPECT_EQ(slice.h, 64);
    // Voxel (0, 0, 0) at u = ox, v = oz of row 0; image row 0 at v = Sy - 1 - oy of slice 0.
    ImageFile* file = a->files[0].get();
    EXPECT_EQ(row.texels[3 * 128 + 14], *file->byteVoxel(0, 0, 0, 0));
    EXPECT_EQ(slice.texels[size_t(64 - 1 - 7) * 128 + 14], *file->byteVoxel(0, 0, 0, 0));
    expectTexturesHoldTimePoint(a.get(), 0, 0);
    const std::vector<int> steps = progress.take();
    // Not taken while the upload ran, its 160 steps wait as one event.
    EXPECT_EQ(steps, std::vector<int>({100}));
    // The upload opens the crop box to the full stack, again as last indices and without the
    // padding.
    EXPECT_EQ(a->cropBox[1], 99);
    EXPECT_EQ(a->cropBox[3], 49);
    EXPECT_EQ(a->cropBox[5], 9);
    EXPECT_TRUE(a->isEncoded());
    EXPECT_FALSE(a->channels[0].statistics.histogram.isEmpty());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Asked again: nothing more is made.
    MessageCatcher catcher;
    // A call with nothing left to do counts as success and only warns.
    EXPECT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    EXPECT_EQ(a->textures.size(), 160u);
    EXPECT_TRUE(catcher.contains("Warning: array already encoded the stack.  Nothing to do."));
}

TEST_F(VoxelArrayTest, SeveralChannelsAndTimePointsIn2DAnd3D)
{
    struct Row { GLenum target; int bits; int limit; };
    const Row rows[] = {{GL_TEXTURE_2D, 8, 1024}, {GL_TEXTURE_2D, 16, 8}, {GL_TEXTURE_3D, 16, 512}, {GL_TEXTURE_3D, 8, 8}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "target " << r.target << " bits " << r.bits << " limit " << r.limit);
        ScopedLimits limits(r.limit, r.limit);
        std::vector<ImageFile*> files;
        for (int t = 0; t < 3; ++t)
            files.push_back(makeStack(13, 9, 6, 2, r.bits, t));
        std::unique_ptr<VoxelArray> a(makeArray(files, 2));
        // Each call uploads the next time point only, so three files need three calls.
        for (int t = 0; t < 3; ++t)
            ASSERT_TRUE(a->encode(r.target, -1));
        EXPECT_EQ(a->encodedCount(), 3);
        const BrickLayout& l = a->layout();
        EXPECT_EQ(a->bricks.size(), size_t(l.brickCount()));
        for (int t = 0; t < 3; ++t) {
            // timePointOffset() counts 2-D textures. For 3-D the start is worked out by hand: two
            // channels of brickCount() textures for each earlier time point.
            const size_t first = r.target == GL_TEXTURE_3D ? size_t(t * 2 * l.brickCount()) : a->timePointOffset(unsigned(t));
            expectTexturesHoldTimePoint(a.get(), t, first);
        }
        const size_t perTime = r.target == GL_TEXTURE_3D ? size_t(2 * l.brickCount()) : size_t(a->timePointOffset(1));
        EXPECT_EQ(a->textures.size(), 3 * perTime);
        // The quad lists describe positions, not contents, so one channel's worth serves all
        // channels and time points. The number is the same for both targets.
        EXPECT_EQ(a->quadLists.size(), size_t(l.textures2DPerChannel(6)));
        if (r.limit == 8) {
            // With edges of at most 8, the 13 voxels along x pad to 16 and need two bricks, while
            // the 6 along z pad to 8 and need one.
            EXPECT_EQ(a->bricksPerAxis[0], 2);
            EXPECT_EQ(a->bricksPerAxis[2], 1);
        }
    }
}

TEST_F(VoxelArrayTest, ChannelsFromFilesOfTheirOwn)
{
    // Two one-channel files make the two channels of one time point.
    std::vector<ImageFile*> files = {makeStack(9, 7, 5, 1, 8, 1), makeStack(9, 7, 5, 1, 8, 2)};
    std::unique_ptr<VoxelArray> a(makeArray(files, 2));
    // makeArray took the two files for two time points; here they are two channels of a single
    // one.
    a->setNumberOfTimePoints(1);
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    EXPECT_EQ(a->textures.size(), size_t(2 * (9 + 7 + 5)));
    // The first number picks the file, not the time: file 1 holds channel 1, so its textures begin
    // at channelOffset(1). encode() has to be called once per file to get there.
    expectTexturesHoldTimePoint(a.get(), 1, a->channelOffset(1));
    MessageCatcher catcher;
    EXPECT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    EXPECT_TRUE(catcher.contains("Warning: array already encoded the stack.  Nothing to do."));

    // A file with more channels than the stack has is refused.
    std::unique_ptr<VoxelArray> b(makeArray({makeStack(4, 4, 2, 3, 8)}, 2));
    EXPECT_FALSE(b->encode(GL_TEXTURE_2D, -1));
    EXPECT_TRUE(b->textures.empty());
}

TEST_F(VoxelArrayTest, EveryDepthUpTo16BitsIsUploaded)
{
    // Depths between the common ones used to be refused while the load went on.
    for (int bits : {1, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}) {
        SCOPED_TRACE(bits);
        std::unique_ptr<VoxelArray> a(makeArray({makeStack(5, 4, 3, 1, bits)}, 1));
        ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
        // 5 columns + 4 rows + 3 slices.
        EXPECT_EQ(a->textures.size(), 12u);
        expectTexturesHoldTimePoint(a.get(), 0, 0);
    }
    std::unique_ptr<VoxelArray> deep(makeArray({makeStack(5, 4, 3, 1, 16)}, 1));
    // The depth is raised on the array while the file still says 16, so the refusal must come from
    // the array's own attributes.
    deep->attributes->bitDepth = 17;
    MessageCatcher catcher;
    EXPECT_FALSE(deep->encode(GL_TEXTURE_2D, -1));
    EXPECT_TRUE(deep->textures.empty());
    EXPECT_TRUE(catcher.contains("Error: I do not know how to encode 17 bits."));
    EXPECT_EQ(deep->encodedCount(), 0);
}

TEST_F(VoxelArrayTest, FailedWorkBufferLeavesNoTexturesAndFails)
{
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(64, 64, 4, 1, 8)}, 1));
    // The upload makes one texture for each of the 64 rows before the column batch fails. Knowing
    // their names beforehand lets the test look for leftovers that the array no longer lists.
    const std::vector<GLuint> next = peekNames(64);
    setEncodeBufferLimit(1000); // rows fit, the column batch does not
    MessageCatcher catcher;
    const bool ok = a->encode(GL_TEXTURE_2D, -1);
    // Put back at once, so that the retry below and later tests have their memory again.
    setEncodeBufferLimit(0);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(a->textures.empty());
    // The failed time point is not counted as done, which is what allows the next encode() to try
    // the same one again.
    EXPECT_EQ(a->encodedCount(), 0);
    EXPECT_TRUE(a->messages().contains("Could not allocate memory for slice"));
    EXPECT_TRUE(catcher.contains("Could not allocate memory for slice"));
    for (GLuint name : next)
        EXPECT_FALSE(glIsTexture(name)) << name;
    // With memory back, the same time point uploads.
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    expectTexturesHoldTimePoint(a.get(), 0, 0);
}

TEST_F(VoxelArrayTest, MismatchedOrMissingSamplesAreRefused)
{
    // The array takes its size from the first file, so the second, with three slices instead of
    // two, does not fit.
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(8, 8, 2, 1, 8), makeStack(8, 8, 3, 1, 8)}, 1));
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    EXPECT_FALSE(a->encode(GL_TEXTURE_2D, -1)); // the second time point has another size
    // Only the refused time point is missing; the 18 textures of the first stay.
    EXPECT_EQ(a->textures.size(), size_t(8 + 8 + 2));
    EXPECT_EQ(a->encodedCount(), 1);

    std::unique_ptr<VoxelArray> none(makeArray({makeStack(8, 8, 2, 1, 8)}, 1));
    // The file keeps its sizes but has no samples left to upload.
    none->files[0]->deleteStack();
    EXPECT_FALSE(none->encode(GL_TEXTURE_2D, -1));
    std::unique_ptr<VoxelArray> invalid(new VoxelArray(false));
    EXPECT_FALSE(invalid->encode(GL_TEXTURE_2D, -1));
}

TEST_F(VoxelArrayTest, ConservingFreesSamplesButKeepsTextures)
{
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(6, 5, 4, 1, 8), makeStack(6, 5, 4, 1, 8, 1)}, 1, true));
    ASSERT_TRUE(a->encode(GL_TEXTURE_3D, -1));
    EXPECT_EQ(a->files[0]->stack(), nullptr);
    // Samples are freed one file at a time after that file's upload; the second file still needs
    // its own for the next call.
    EXPECT_NE(a->files[1]->stack(), nullptr);
    ASSERT_TRUE(a->encode(GL_TEXTURE_3D, -1));
    EXPECT_EQ(a->files[1]->stack(), nullptr);
    for (GLuint name : a->textures)
        EXPECT_TRUE(glIsTexture(name));
}

TEST_F(VoxelArrayTest, OtherRenderModesChooseTheirFormats)
{
    std::unique_ptr<VoxelArray> deep(makeArray({makeStack(4, 4, 2, 1, 12)}, 1));
    // Twelve bits go into the 16-bit luminance format, as there is no narrower choice here for
    // depths above 8.
    EXPECT_EQ(deep->internalFormat(), GL_LUMINANCE16);
    {
        ScopedRenderMode m(1);
        EXPECT_EQ(deep->internalFormat(), GL_LUMINANCE16);
    }
    // Paletted textures: this driver refuses colour-index formats, but the
    // bookkeeping is the same.
    ScopedRenderMode paletted(0);
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(4, 4, 2, 1, 8)}, 1));
    EXPECT_EQ(a->internalFormat(), GL_COLOR_INDEX8_EXT);
    MessageCatcher catcher;
    // A GL error while filling a texture is reported as a message but does not fail the upload:
    // names and quad lists are all there, 4 + 4 + 2 = 10.
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    EXPECT_EQ(a->textures.size(), 10u);
    EXPECT_EQ(a->quadLists.size(), 10u);
    EXPECT_TRUE(catcher.contains("2D 8bit Texmap Error"));
    ScopedRenderMode none(3);
    // A mode without a format of its own gives 0.
    EXPECT_EQ(a->internalFormat(), 0);
}

TEST_F(VoxelArrayTest, UploadsThroughTheStackKeepTheBrickLayout)
{
    ScopedLimits limits(8, 8);
    std::vector<ImageFile*> files = {makeStack(13, 9, 6, 2, 8), makeStack(13, 9, 6, 2, 8, 5)};
    std::unique_ptr<VoxelArray> a(makeArray(files, 2));
    // encodeAll() works through every time point in one call, where encode() takes one at a time.
    ASSERT_TRUE(a->encodeAll(GL_TEXTURE_2D, -1));
    EXPECT_EQ(a->bricksPerAxis[0], 2);
    EXPECT_EQ(a->quadLists.size(), size_t(a->layout().textures2DPerChannel(6)));
    expectTexturesHoldTimePoint(a.get(), 0, 0);
    expectTexturesHoldTimePoint(a.get(), 1, a->timePointOffset(1));
    EXPECT_TRUE(files[0]->textures.empty()); // the names are the array's

    std::unique_ptr<VoxelArray> b(makeArray({makeStack(13, 9, 6, 1, 16), makeStack(13, 9, 6, 1, 16, 2)}, 1));
    ASSERT_TRUE(b->encodeWithStatistics(GL_TEXTURE_3D, -1));
    ASSERT_TRUE(b->encodeWithStatistics(GL_TEXTURE_3D, -1));
    EXPECT_TRUE(b->encodeWithStatistics(GL_TEXTURE_3D, -1)); // every file done
    // One channel in 3-D, so the second time point starts after brickCount() textures.
    expectTexturesHoldTimePoint(b.get(), 1, size_t(b->layout().brickCount()));
}

TEST_F(VoxelArrayTest, ReuploadReplacesTheImagesOfATimePoint)
{
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(7, 5, 3, 1, 8), makeStack(7, 5, 3, 1, 8, 1)}, 1));
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    const std::vector<GLuint> names = a->textures;
    ImageFile* second = a->files[1].get();
    // Overwrites all 7 * 5 * 3 = 105 one-byte samples, so any image left from the first upload
    // would differ from the new expectation.
    std::memset(second->stack(), 9, 7 * 5 * 3);
    // Tells the array whose textures to replace. It has to be set before the re-upload, since
    // encode8bit() receives the file but no time point.
    a->setReencodeTimePoint(1);
    ASSERT_TRUE(a->encode8bit(second, GL_TEXTURE_2D, a->internalFormat(), true));
    // The names must not change: images are replaced inside the existing textures, so whatever
    // holds a name goes on working.
    EXPECT_EQ(a->textures, names);
    expectTexturesHoldTimePoint(a.get(), 1, a->timePointOffset(1));
    // The neighbouring time point must come through untouched.
    expectTexturesHoldTimePoint(a.get(), 0, 0);
}

TEST_F(VoxelArrayTest, DestructionDeletesTexturesAndLists)
{
    auto* a = makeArray({makeStack(6, 5, 4, 1, 8)}, 1);
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    // Names are copied out first, since the array's own lists are gone once it is deleted.
    const std::vector<GLuint> textures = a->textures;
    const std::vector<GLuint> lists = a->quadLists;
    const GLuint box = a->boundingBoxList;
    const GLuint face = a->faceLists[5];
    delete a;
    for (GLuint t : textures)
        EXPECT_FALSE(glIsTexture(t));
    for (GLuint l : lists)
        EXPECT_FALSE(glIsList(l));
    EXPECT_FALSE(glIsList(box));
    EXPECT_FALSE(glIsList(face));
}

TEST_F(VoxelArrayTest, StackReadFromAFileBecomesTextures)
{
    GELK_REQUIRE_SAMPLE("tiff/mri-stack_ij_16bit.tif");
    auto* file = new ImageFile(QStringList{testpaths::sample("tiff/mri-stack_ij_16bit.tif")});
    // No array owns the file yet, so the skipping branch has to delete it itself.
    if (!file->readAll() || file->stack() == nullptr) {
        delete file;
        GTEST_SKIP() << "no reader for this sample yet";
    }
    std::unique_ptr<VoxelArray> a(makeArray({file}, file->attributes().channels));
    ASSERT_TRUE(a->encode(GL_TEXTURE_3D, -1));
    expectTexturesHoldTimePoint(a.get(), 0, 0);
}

// ------------------------------------------- slice sets made when first drawn

namespace {

// Lets the upload leave slice sets for later whatever their size.
class ScopedDeferBytes
{
public:
    // The old threshold is saved by the member initialiser, before the body sets the new one; the
    // other way round it would be lost. The destructor puts it back even when an ASSERT leaves the
    // test early.
    explicit ScopedDeferBytes(qint64 bytes) : old(VoxelArray::deferBytes()) { VoxelArray::setDeferBytes(bytes); }
    ~ScopedDeferBytes() { VoxelArray::setDeferBytes(old); }

private:
    qint64 old;
};

// Entries [first, first + count) of set `set` of channel c, time point t.
std::pair<size_t, size_t> setRange(const VoxelArray* a, int t, int c, int set)
{
    const BrickLayout& l = a->layout();
    // Slices per set: rows are counted along y, columns along x and slices along z, the order in
    // which the sets lie in the texture list.
    const qint64 slices[3] = {a->y(), a->x(), a->z()};
    // Three offsets add up: time point, channel within it, set within that. For 13 x 11 x 9 with
    // one brick, set 1 starts 11 entries into its channel and holds 13, and set 2 starts at 24 and
    // holds 9.
    const size_t first = a->timePointOffset(unsigned(t)) + a->channelOffset(unsigned(c)) + size_t(l.setStart(set, a->z()));
    return {first, size_t(slices[set] * l.texturesPerSlice(set))};
}

} // namespace

TEST_F(VoxelArrayTest, SetsLeftForLaterAreMadeAsAnUpFrontUploadMakesThem)
{
    ScopedDeferBytes defer(0);
    struct Row { int bits; int channels; int limit; int first; };
    // One and two channels, bytes and words, one brick and several.
    const Row rows[] = {{8, 1, 1024, 2}, {16, 2, 1024, 0}, {8, 2, 8, 1}, {12, 1, 8, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.bits << " bits, " << r.channels << " channels, limit " << r.limit
                                        << ", first set " << r.first);
        ScopedLimits limits(r.limit, r.limit);
        std::unique_ptr<VoxelArray> a(
            makeArray({makeStack(13, 11, 9, r.channels, r.bits), makeStack(13, 11, 9, r.channels, r.bits, 1)},
                      r.channels));
        // Must come before encode(), which decides by it which set to make now and which to leave.
        a->setFirstSliceSet(r.first);
        ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
        ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
        // The layout is the whole one; only the first set has textures.
        ASSERT_EQ(a->textures.size(), size_t(a->timePointOffset(2)));
        EXPECT_TRUE(a->isEncoded());
        for (int t = 0; t < 2; ++t)
            for (int set = 0; set < 3; ++set) {
                EXPECT_EQ(a->sliceSetMade(t, set), set == r.first) << t << " " << set;
                for (int c = 0; c < r.channels; ++c) {
                    const auto range = setRange(a.get(), t, c, set);
                    // The list has its full length from the start, and a name of 0 marks a texture
                    // not made yet. Offsets therefore stay valid whichever sets exist.
                    for (size_t i = range.first; i < range.first + range.second; ++i)
                        ASSERT_EQ(a->textures[i] != 0, set == r.first) << t << " " << c << " " << set << " " << i;
                }
            }
        // Sets are made last time point first, unlike the order of loading, so each must find its
        // place by offset and not by being appended.
        for (int t = 1; t >= 0; --t)
            for (int set = 0; set < 3; ++set)
                ASSERT_TRUE(a->makeSliceSet(t, set));
        for (int t = 0; t < 2; ++t)
            expectTexturesHoldTimePoint(a.get(), t, a->timePointOffset(unsigned(t)));
        // Errors stay pending in GL until they are asked for, so this covers every upload of the
        // row.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

TEST_F(VoxelArrayTest, EverySetIsMadeAtOnceWhenItCannotOrNeedNotWait)
{
    struct Row { const char* why; bool conserve; int first; qint64 deferBytes; };
    // The 40 x 30 x 20 stack's rows and columns take 40 * 32 * 32 + 30 * 64 * 32 bytes.
    const qint64 others = 40 * 32 * 32 + 30 * 64 * 32;
    // A conserving array frees its samples after the upload, so nothing could be made later.
    // Without a first set, none can be preferred. In the last row the waiting sets are one byte
    // short of the threshold.
    const Row rows[] = {{"conserving", true, 2, 0},
                        {"no first set", false, -1, 0},
                        {"too small to wait", false, 2, others + 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        ScopedDeferBytes defer(r.deferBytes);
        std::unique_ptr<VoxelArray> a(makeArray({makeStack(40, 30, 20, 1, 8)}, 1, r.conserve));
        a->setFirstSliceSet(r.first);
        ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
        for (int set = 0; set < 3; ++set)
            EXPECT_TRUE(a->sliceSetMade(0, set)) << set;
        // No zero name is left, so nothing is waiting.
        EXPECT_EQ(std::count(a->textures.begin(), a->textures.end(), 0u), 0);
    }
    // At the threshold the two sets wait.
    ScopedDeferBytes defer(others);
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(40, 30, 20, 1, 8)}, 1));
    a->setFirstSliceSet(2);
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    // The threshold itself counts as large enough: exactly 102400 bytes wait, while one byte below
    // it did not.
    EXPECT_FALSE(a->sliceSetMade(0, 0));
    EXPECT_FALSE(a->sliceSetMade(0, 1));
}

// However small, a time-lapse uploads every set only of the time point
// shown; the other time points get the first set, unless their sets could
// not be made later.
TEST_F(VoxelArrayTest, ATimeLapseLeavesTheOtherSetsOfTimePointsNotShownForLater)
{
    // The masks in made have one bit per set: 1 for rows, 2 for columns, 4 for slices, so 7 is all
    // three. With set 1 first and time point 1 shown, the expected masks are 2, 7, 2.
    struct Row { const char* why; bool conserve; int first; int shown; std::vector<unsigned> made; };
    const Row rows[] = {{"the second shown", false, 1, 1, {2u, 7u, 2u}},
                        {"the first shown", false, 2, 0, {7u, 4u, 4u}},
                        {"conserving", true, 2, 0, {7u, 7u, 7u}},
                        {"no first set", false, -1, 1, {7u, 7u, 7u}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.why);
        std::unique_ptr<VoxelArray> a(makeArray(
            {makeStack(13, 11, 9, 1, 8), makeStack(13, 11, 9, 1, 8, 1), makeStack(13, 11, 9, 1, 8, 2)}, 1, r.conserve));
        a->setFirstSliceSet(r.first);
        // Set before the uploads, because the time point shown decides which one gets all its
        // sets.
        a->setCurrentTimePoint(r.shown);
        std::vector<unsigned> made;
        for (int t = 0; t < 3; ++t) {
            // Asked before the upload, so the announced sets can be compared with those really
            // made afterwards.
            EXPECT_EQ(a->sliceSetsAtLoad(t), r.made[size_t(t)]) << t;
            ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
            unsigned sets = 0;
            for (int set = 0; set < 3; ++set)
                sets |= a->sliceSetMade(t, set) ? 1u << set : 0u;
            made.push_back(sets);
        }
        EXPECT_EQ(made, r.made);
        // Zero names are absent exactly when every time point has all its sets.
        EXPECT_EQ(std::count(a->textures.begin(), a->textures.end(), 0u) == 0, r.made == std::vector<unsigned>(3, 7u));
        // The estimate counts the sets made: at the load, and later.
        auto usage = [&](const std::vector<unsigned>& sets) {
            // 13, 11 and 9 all pad to 16, so each texture takes 16 * 16 bytes: 11 of them for the
            // rows, 13 for the columns and 9 for the slices.
            const quint64 perSet[3] = {16 * 16 * 11, 16 * 16 * 13, 16 * 16 * 9};
            // Unless they were freed, the samples count at their unpadded size for all three time
            // points, 13 * 11 * 9 * 3 = 3861 bytes.
            quint64 bytes = (r.conserve ? 0 : 13 * 11 * 9 * 3) + 152 * 3 + 88 * 3;
            for (unsigned s : sets)
                for (int set = 0; set < 3; ++set)
                    bytes += (s & (1u << set)) ? perSet[set] : 0;
            return bytes;
        };
        EXPECT_EQ(a->memoryUsage(), usage(r.made));
        // Showing another time point makes nothing until it is drawn.
        a->setCurrentTimePoint((r.shown + 1) % 3);
        EXPECT_EQ(a->memoryUsage(), usage(r.made));
        // Such an array has every set already and no samples left to compare the textures with.
        if (r.conserve)
            continue;
        for (int t = 0; t < 3; ++t)
            for (int set = 0; set < 3; ++set)
                ASSERT_TRUE(a->makeSliceSet(t, set));
        EXPECT_EQ(a->memoryUsage(), usage({7u, 7u, 7u}));
        for (int t = 0; t < 3; ++t)
            expectTexturesHoldTimePoint(a.get(), t, a->timePointOffset(unsigned(t)));
    }
}

TEST_F(VoxelArrayTest, AStoppedSetLeavesNothingAndIsMadeAgain)
{
    ScopedDeferBytes defer(0);
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(13, 11, 9, 2, 8)}, 2));
    a->setFirstSliceSet(2);
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    const std::vector<GLuint> before = a->textures;
    // The highest name in use. Textures made later would be expected just above it, which is where
    // the test searches for leftovers.
    const GLuint highest = *std::max_element(before.begin(), before.end());
    int asked = 0;
    MessageCatcher catcher;
    // The callback is asked before each texture and stops the work by returning true. That happens
    // at the sixth question, so five textures exist by then, all from the first channel's 11 rows.
    EXPECT_FALSE(a->makeSliceSet(0, 0, [&] { return ++asked > 5; }));
    EXPECT_TRUE(catcher.contains("The upload was stopped."));
    EXPECT_EQ(asked, 6);
    EXPECT_FALSE(a->sliceSetMade(0, 0));
    // The list must still hold its zeros for the stopped set; names of deleted textures left in it
    // would be drawn as if they were valid.
    EXPECT_EQ(a->textures, before);
    // The five made before the stop were deleted again.
    for (GLuint name = highest + 1; name < highest + 1000; ++name)
        ASSERT_FALSE(glIsTexture(name)) << name;
    ASSERT_TRUE(a->makeSliceSet(0, 0));
    ASSERT_TRUE(a->makeSliceSet(0, 1));
    expectTexturesHoldTimePoint(a.get(), 0, 0);
}

TEST_F(VoxelArrayTest, ASetThatCannotBeMadeIsSaidAndLeavesNothing)
{
    ScopedDeferBytes defer(0);
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(64, 64, 4, 1, 8)}, 1));
    a->setFirstSliceSet(2);
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    const std::vector<GLuint> before = a->textures;
    // The final event of the attempt carries the reason for the user (taken
    // here, before the application would show it in a box).
    class FinalEvent : public QObject
    {
    public:
        FinalEvent() { QCoreApplication::instance()->installEventFilter(this); }
        ~FinalEvent() override { QCoreApplication::instance()->removeEventFilter(this); }
        QString text;
        bool done = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Step events pass through untouched; only the closing event is caught and kept from
            // the application object.
            if (e->type() != ProgressEvent::Type || !static_cast<ProgressEvent*>(e)->done())
                return false;
            done = true;
            text = static_cast<ProgressEvent*>(e)->text();
            return true;
        }
    } final;
    setEncodeBufferLimit(1000); // not even the column batch fits
    const bool made = a->makeSliceSet(0, 1);
    setEncodeBufferLimit(0);
    // The closing event was only posted. It reaches the filter when the queue is emptied here,
    // still inside the filter's lifetime.
    QCoreApplication::sendPostedEvents(nullptr, ProgressEvent::Type);
    EXPECT_FALSE(made);
    EXPECT_FALSE(a->sliceSetMade(0, 1));
    EXPECT_EQ(a->textures, before);
    ASSERT_TRUE(final.done);
    // The text names the set that failed, the columns for set 1, and then gives the reason.
    EXPECT_TRUE(final.text.startsWith("The columns of ")) << final.text.toStdString();
    EXPECT_TRUE(final.text.contains("Could not allocate memory for slice")) << final.text.toStdString();
    // With memory back the same set is made.
    ASSERT_TRUE(a->makeSliceSet(0, 1));
    ASSERT_TRUE(a->makeSliceSet(0, 0));
    expectTexturesHoldTimePoint(a.get(), 0, 0);
}

// Each time point keeps its own record of the sets made: a re-upload of
// one replaces that time point's sets, not those another time point has.
TEST_F(VoxelArrayTest, ReuploadsFollowTheSetsOfTheirOwnTimePoint)
{
    ScopedDeferBytes defer(0);
    std::unique_ptr<VoxelArray> a(makeArray({makeStack(13, 11, 9, 1, 16), makeStack(13, 11, 9, 1, 16, 1)}, 1));
    a->setFirstSliceSet(2);
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
    // After this the second time point has three sets and the first only its slices, so one record
    // for both would be wrong for one of them.
    for (int set = 0; set < 3; ++set)
        ASSERT_TRUE(a->makeSliceSet(1, set)); // the second time point shown from every side
    const std::vector<GLuint> names = a->textures;
    const GLuint highest = *std::max_element(names.begin(), names.end());
    // Changes the samples and uploads again what each time point already has: the slices of the
    // first, all three sets of the second.
    a->flip('X');
    EXPECT_EQ(a->textures, names);
    for (GLuint name = highest + 1; name < highest + 1000; ++name)
        ASSERT_FALSE(glIsTexture(name)) << name;
    // Checked before the first time point gets its other sets. The expected blocks come from the
    // flipped samples, so an image not replaced would differ.
    expectTexturesHoldTimePoint(a.get(), 1, a->timePointOffset(1));
    // These sets are made only after the flip and must show the flipped samples too.
    for (int set = 0; set < 3; ++set)
        ASSERT_TRUE(a->makeSliceSet(0, set));
    expectTexturesHoldTimePoint(a.get(), 0, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VoxelArrayTest, ReuploadsReplaceTheMadeSetsAndLaterSetsShowTheNewSamples)
{
    ScopedDeferBytes defer(0);
    // Each set takes its turn as the one made at load, so each is seen once being replaced and
    // twice being made late.
    for (int first = 0; first < 3; ++first) {
        SCOPED_TRACE(first);
        std::unique_ptr<VoxelArray> a(makeArray({makeStack(13, 11, 9, 1, 16)}, 1));
        a->setFirstSliceSet(first);
        ASSERT_TRUE(a->encode(GL_TEXTURE_2D, -1));
        const std::vector<GLuint> names = a->textures;
        const GLuint highest = *std::max_element(names.begin(), names.end());
        // Two changes in a row: the second re-upload starts from samples the first has already
        // altered, and the textures must show both.
        a->flip('X');
        a->invert();
        // Only the sets that exist were replaced: no texture was made for the others.
        EXPECT_EQ(a->textures, names);
        // The names above the highest one must stay unused: a re-upload that also filled the
        // waiting sets would leave textures there.
        for (GLuint name = highest + 1; name < highest + 1000; ++name)
            ASSERT_FALSE(glIsTexture(name)) << name;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        for (int set = 0; set < 3; ++set)
            ASSERT_TRUE(a->makeSliceSet(0, set));
        // The comparison covers all three sets at once, the one replaced twice and the two made
        // afterwards, against the samples as they are now.
        expectTexturesHoldTimePoint(a.get(), 0, 0);
    }
}
