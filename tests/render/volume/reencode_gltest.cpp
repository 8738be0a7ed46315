// Re-uploading a volume after its samples changed: filtered time points,
// mirrors and inversion, with and without freeing the samples after each
// upload. What the textures hold is compared with a fresh upload of the
// samples the volume should show.
#include "imagefile/imagefile.h"
#include "render/volume/texelwalker.h"
#include "render/volume/voxelarray.h"
#include "tests/render/glcontext.h"

#include <QFile>
#include <QTemporaryDir>
#include <GL/gl.h>
#include <cstring>
#include <memory>
#include <vector>

using gltest::GLTest;
using gltest::MessageCatcher;
using gltest::ScopedRenderMode;

namespace {

constexpr int X = 9, Y = 6, Z = 5; // odd sizes so every mirror moves samples

quint16 sampleAt(int t, int x, int y, int z, int bits)
{
    const int max = (1 << bits) - 1;
    return quint16((x * 7 + y * 31 + z * 101 + t * 13 + 1) % max);
}

// Writes time point t as a headerless raw file and returns the bytes.
QByteArray rawBytes(int t, int bits)
{
    QByteArray bytes;
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x) {
                const quint16 v = sampleAt(t, x, y, z, bits);
                if (bits <= 8)
                    bytes.append(char(v));
                else
                    bytes.append(reinterpret_cast<const char*>(&v), 2);
            }
    return bytes;
}

// A stack in memory with the samples of time point t, not read from a file.
ImageFile* memoryStack(int t, int bits)
{
    const QByteArray bytes = rawBytes(t, bits);
    auto* buffer = new unsigned char[size_t(bytes.size())];
    std::memcpy(buffer, bytes.constData(), size_t(bytes.size()));
    return new ImageFile(buffer, X, Y, Z, 1, bits);
}

class ReencodeTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        mode = std::make_unique<ScopedRenderMode>(2);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        array.reset();
        reference.reset();
        mode.reset();
    }

    // An uploaded volume of `times` time points read from raw files. With
    // several channels every channel comes from a file of its own, file
    // t * channels + c, as the command line's slice ranges build them.
    VoxelArray* load(int times, int bits, GLenum target, bool conserve, int channels = 1)
    {
        array = std::make_unique<VoxelArray>(conserve);
        array->setNumberOfChannels(channels);
        array->setNumberOfTimePoints(times);
        for (int t = 0; t < times * channels; ++t) {
            const QString path = dir.filePath(QStringLiteral("t%1.raw").arg(t));
            QFile f(path);
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(rawBytes(t, bits));
            f.close();
            auto* file = new ImageFile(QStringList{path}, 0, X, Y, Z, 1, bits);
            EXPECT_TRUE(file->read(0, Z - 1, 1)) << qPrintable(file->messages().join('|'));
            file->generateStatistics();
            if (t == 0)
                *array->attributes = file->attributes();
            array->files.emplace_back(file);
        }
        for (int t = 0; t < times * channels; ++t)
            EXPECT_TRUE(array->encode(target, -1)) << qPrintable(array->messages().join('|'));
        return array.get();
    }

    // A volume uploaded from the given in-memory stacks, to compare with
    // (one file per channel when channels is above 1, as load makes them).
    void uploadReference(const std::vector<ImageFile*>& files, GLenum target, int channels = 1)
    {
        reference = std::make_unique<VoxelArray>(false);
        reference->setNumberOfChannels(channels);
        reference->setNumberOfTimePoints(int(files.size()) / channels);
        *reference->attributes = files.front()->attributes();
        for (ImageFile* f : files)
            reference->files.emplace_back(f);
        for (size_t t = 0; t < files.size(); ++t)
            ASSERT_TRUE(reference->encode(target, -1));
    }

    std::vector<quint16> texels(GLenum target, GLuint name, bool words)
    {
        GLint w = 0, h = 0, d = 1;
        glBindTexture(target, name);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &h);
        if (target == GL_TEXTURE_3D)
            glGetTexLevelParameteriv(target, 0, GL_TEXTURE_DEPTH, &d);
        std::vector<quint16> out(size_t(w) * h * d);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (words) {
            glGetTexImage(target, 0, GL_LUMINANCE, GL_UNSIGNED_SHORT, out.data());
        } else {
            std::vector<quint8> bytes(out.size());
            glGetTexImage(target, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, bytes.data());
            std::copy(bytes.begin(), bytes.end(), out.begin());
        }
        glBindTexture(target, 0);
        return out;
    }

    // The volume's textures hold what the reference's hold, name for name.
    void expectShowsReference(const char* what)
    {
        ASSERT_EQ(array->textures.size(), reference->textures.size()) << what;
        const bool words = array->bitDepth() > 8;
        for (size_t i = 0; i < array->textures.size(); ++i)
            ASSERT_EQ(texels(array->target, array->textures[i], words),
                      texels(reference->target, reference->textures[i], words))
                << what << ": texture " << i;
    }

    // In-memory stacks of every time point with mirrors and inversion applied.
    std::vector<ImageFile*> expected(int times, int bits, const char* flips, bool invert)
    {
        std::vector<ImageFile*> files;
        for (int t = 0; t < times; ++t) {
            ImageFile* f = memoryStack(t, bits);
            for (const char* a = flips; *a; ++a)
                f->flip(*a);
            if (invert)
                f->invert();
            files.push_back(f);
        }
        return files;
    }

    QTemporaryDir dir;
    std::unique_ptr<ScopedRenderMode> mode;
    std::unique_ptr<VoxelArray> array, reference;
};

} // namespace

TEST_F(ReencodeTest, OutOfRangeTimePointsChangeNothing)
{
    VoxelArray* a = load(2, 8, GL_TEXTURE_3D, false);
    const std::vector<GLuint> names = a->textures;
    EXPECT_FALSE(a->reencode(-1));
    EXPECT_FALSE(a->reencode(2));
    EXPECT_EQ(a->textures, names);
    uploadReference(expected(2, 8, "", false), GL_TEXTURE_3D);
    expectShowsReference("untouched");
}

TEST_F(ReencodeTest, FilteredTimePointsGoToTheirOwnTextures)
{
    for (GLenum target : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_3D)}) {
        SCOPED_TRACE(target);
        VoxelArray* a = load(3, 8, target, false);
        const std::vector<GLuint> names = a->textures;
        // A different change per time point: its offset.
        for (int t = 0; t < 3; ++t) {
            a->files[size_t(t)]->addOffset(10 * (t + 1), 0);
            EXPECT_TRUE(a->reencode(t));
        }
        EXPECT_EQ(a->textures, names); // the same names, refilled
        std::vector<ImageFile*> want = expected(3, 8, "", false);
        for (int t = 0; t < 3; ++t)
            want[size_t(t)]->addOffset(10 * (t + 1), 0);
        uploadReference(want, target);
        expectShowsReference("filtered");
    }
}

TEST_F(ReencodeTest, FlipsToggleByLetterAndTwiceRestore)
{
    VoxelArray* a = load(2, 8, GL_TEXTURE_3D, false);
    a->flip('x');
    EXPECT_TRUE(a->flipped('X'));
    uploadReference(expected(2, 8, "X", false), GL_TEXTURE_3D);
    expectShowsReference("flipped along x");
    a->flip('X');
    EXPECT_FALSE(a->flipped('X'));
    a->flip('q'); // no axis: nothing toggles
    EXPECT_FALSE(a->flipped('X') || a->flipped('Y') || a->flipped('Z'));
    uploadReference(expected(2, 8, "", false), GL_TEXTURE_3D);
    expectShowsReference("flipped back");
}

TEST_F(ReencodeTest, InvertingTwiceRestores)
{
    VoxelArray* a = load(2, 8, GL_TEXTURE_2D, false);
    a->invert();
    EXPECT_TRUE(a->inverted());
    uploadReference(expected(2, 8, "", true), GL_TEXTURE_2D);
    expectShowsReference("inverted");
    a->invert();
    EXPECT_FALSE(a->inverted());
    uploadReference(expected(2, 8, "", false), GL_TEXTURE_2D);
    expectShowsReference("inverted back");
}

TEST_F(ReencodeTest, ConservingVolumesShowEveryRecordedOperation)
{
    // Samples are freed after each upload and read again from the file for
    // the next operation; what is shown must be the whole recorded state.
    struct Case
    {
        const char* ops;
        const char* flips; // the recorded mirrors afterwards, in X, Y, Z order
        bool inverted;
    };
    const Case cases[] = {
        {"XY", "XY", false},
        {"Xi", "X", true},  // inverting keeps the mirror
        {"iZ", "Z", true},  // mirroring keeps the inversion
        {"XiYX", "Y", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ops);
        VoxelArray* a = load(2, 8, GL_TEXTURE_3D, true);
        for (const char* op = c.ops; *op; ++op) {
            if (*op == 'i')
                a->invert();
            else
                a->flip(*op);
        }
        for (const auto& f : a->files)
            EXPECT_EQ(f->stack(), nullptr); // freed again
        EXPECT_EQ(a->inverted(), c.inverted);
        uploadReference(expected(2, 8, c.flips, c.inverted), GL_TEXTURE_3D);
        expectShowsReference(c.ops);
    }
}

TEST_F(ReencodeTest, FilteringAConservingVolumeStartsFromWhatIsShown)
{
    VoxelArray* a = load(1, 8, GL_TEXTURE_3D, true);
    a->flip('Y');
    a->invert();
    ASSERT_TRUE(a->restoreSamples(0));
    a->files[0]->addOffset(5, 0);
    EXPECT_TRUE(a->reencode(0));
    std::vector<ImageFile*> want = expected(1, 8, "Y", true);
    want[0]->addOffset(5, 0);
    uploadReference(want, GL_TEXTURE_3D);
    expectShowsReference("filtered after mirror and inversion");
}

TEST_F(ReencodeTest, EveryChannelFollowsWhenChannelsComeFromFilesOfTheirOwn)
{
    // Two time points of two channels: four one-channel files. Each row
    // applies its operations and checks every file's textures.
    struct Case
    {
        GLenum target;
        bool conserve;
        const char* ops;   // X, Y, Z mirror; i invert; f filter every file
        const char* flips; // the mirrors afterwards
        bool inverted;
    };
    const Case cases[] = {
        {GL_TEXTURE_2D, false, "X", "X", false},   {GL_TEXTURE_3D, false, "X", "X", false},
        {GL_TEXTURE_2D, false, "i", "", true},     {GL_TEXTURE_3D, false, "Yi", "Y", true},
        {GL_TEXTURE_2D, false, "f", "", false},    {GL_TEXTURE_3D, true, "XZ", "XZ", false},
        {GL_TEXTURE_2D, true, "iY", "Y", true},
    };
    const int times = 2, channels = 2, files = times * channels;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "target " << c.target << (c.conserve ? ", conserving, " : ", ") << c.ops);
        VoxelArray* a = load(times, 8, c.target, c.conserve, channels);
        const std::vector<GLuint> names = a->textures;
        MessageCatcher messages;
        bool filtered = false;
        for (const char* op = c.ops; *op; ++op) {
            if (*op == 'i') {
                a->invert();
            } else if (*op == 'f') {
                // As the filter thread goes through a volume: file by file.
                for (int k = 0; k < files; ++k) {
                    ASSERT_TRUE(a->restoreSamples(k));
                    a->files[size_t(k)]->addOffset(7 * (k + 1), 0);
                    EXPECT_TRUE(a->reencode(k));
                }
                filtered = true;
            } else {
                a->flip(*op);
            }
        }
        EXPECT_FALSE(messages.contains(QStringLiteral("fewer textures")));
        EXPECT_EQ(a->textures, names);
        std::vector<ImageFile*> want = expected(files, 8, c.flips, c.inverted);
        if (filtered)
            for (int k = 0; k < files; ++k)
                want[size_t(k)]->addOffset(7 * (k + 1), 0);
        uploadReference(want, c.target, channels);
        expectShowsReference(c.ops);
    }
}

TEST_F(ReencodeTest, DeepStacksOfAnyDepthAreUploadedAgain)
{
    for (int bits : {10, 12, 16}) {
        SCOPED_TRACE(bits);
        VoxelArray* a = load(1, bits, GL_TEXTURE_2D, false);
        MessageCatcher messages;
        a->flip('Z');
        EXPECT_FALSE(messages.contains(QStringLiteral("I do not know how to reencode")));
        uploadReference(expected(1, bits, "Z", false), GL_TEXTURE_2D);
        expectShowsReference("flipped deep stack");
    }
}

TEST_F(ReencodeTest, AnUnknownDepthUploadsNothingAndStillFreesConservedSamples)
{
    VoxelArray* a = load(1, 8, GL_TEXTURE_2D, true);
    a->attributes->bitDepth = 20;
    MessageCatcher messages;
    EXPECT_FALSE(a->reencode(0)); // nothing was uploaded
    EXPECT_TRUE(messages.contains(QStringLiteral("Error: I do not know how to reencode 20 bits.")));
    EXPECT_EQ(a->files[0]->stack(), nullptr);
    a->attributes->bitDepth = 8;
    uploadReference(expected(1, 8, "", false), GL_TEXTURE_2D);
    expectShowsReference("unchanged");
}

namespace {

std::vector<unsigned char> bytesOf(ImageFile* f)
{
    const size_t n = size_t(f->sampleCount()) * size_t(f->attributes().bytesPerSample());
    return std::vector<unsigned char>(f->stack(), f->stack() + n);
}

} // namespace

// A filtered time point whose upload finds no memory gets its samples from
// before the filter back, and its textures keep showing them; with memory
// the result is shown and the samples kept for the undo are freed.
TEST_F(ReencodeTest, AChangeWhoseUploadFailsIsTakenBack)
{
    for (GLenum target : {GLenum(GL_TEXTURE_2D), GLenum(GL_TEXTURE_3D)}) {
        SCOPED_TRACE(target);
        VoxelArray* a = load(2, 16, target, false);
        ImageFile* f = a->files[1].get();
        const std::vector<unsigned char> before = bytesOf(f);
        f->keepSamples();
        f->maxfilter(3, -1, false);
        setEncodeBufferLimit(16);
        EXPECT_EQ(a->uploadChange(1), VoxelArray::Undone);
        setEncodeBufferLimit(0);
        EXPECT_TRUE(a->messages().contains(QStringLiteral("Could not allocate memory for slice")));
        EXPECT_TRUE(a->undoFailures().empty());
        EXPECT_EQ(bytesOf(f), before);
        uploadReference(expected(2, 16, "", false), target);
        expectShowsReference("undone");

        f->keepSamples();
        f->maxfilter(3, -1, false);
        EXPECT_EQ(a->uploadChange(1), VoxelArray::Changed);
        EXPECT_FALSE(f->restoreKeptSamples()); // freed once shown
        std::vector<ImageFile*> want = expected(2, 16, "", false);
        want[1]->maxfilter(3, -1, false);
        uploadReference(want, target);
        expectShowsReference("changed");
    }
}

// Slice sets of different sizes: an upload can fail after replacing the
// textures of the first set, and then the undone samples cannot be uploaded
// again in the same shortage either. Some work-buffer limit between the
// sets' needs gives that; at every limit the samples come back.
TEST_F(ReencodeTest, AnUndoTheTexturesCannotFollowIsSaid)
{
    VoxelArray* a = load(1, 16, GL_TEXTURE_2D, true);
    ASSERT_TRUE(a->restoreSamples(0));
    ImageFile* f = a->files[0].get();
    const std::vector<unsigned char> before = bytesOf(f);
    bool notUndone = false;
    for (qint64 limit = 64; limit < (qint64(1) << 20) && !notUndone; limit += limit / 16) {
        ASSERT_TRUE(a->restoreSamples(0));
        f->keepSamples();
        f->maxfilter(3, -1, false);
        setEncodeBufferLimit(limit);
        const VoxelArray::ChangeResult result = a->uploadChange(0);
        setEncodeBufferLimit(0);
        if (result == VoxelArray::Changed)
            break;
        EXPECT_EQ(f->stack(), nullptr) << limit; // conserved: the undone samples are freed as well
        ASSERT_TRUE(a->restoreSamples(0));
        EXPECT_EQ(bytesOf(f), before) << limit;
        notUndone = result == VoxelArray::NotUndone;
        if (notUndone)
            EXPECT_EQ(a->undoFailures(), std::vector<size_t>{0}) << limit;
        else
            EXPECT_TRUE(a->undoFailures().empty()) << limit;
        a->files[0]->deleteStack();
    }
    EXPECT_TRUE(notUndone);
    ASSERT_TRUE(a->reencode(0));
    uploadReference(expected(1, 16, "", false), GL_TEXTURE_2D);
    expectShowsReference("uploaded again with memory");
}
