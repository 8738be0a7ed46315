// Texture encoding of a 512 x 512 x 100 stack with two 16-bit channels.
// CPU side: building every texel block of the 2-D slice sets (also from the
// same stack in 8 bits) and of the 3-D bricks, against a plain memcpy of the
// same samples. GL side (with an X
// display): the volume's whole upload on this driver, against a bare loop of
// glTexImage3D calls over the same texels; and the upload of only the
// slices facing the view, and the first turn that makes the rows.
#include "render/volume/texelwalker.h"
#include "benchmarks/benchsupport.h"
#include "app/gelkapp.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"
#include "imagefile/imagefile.h"
#include "imagefile/imageio.h"
#include "render/volume/voxelarray.h"

#include <benchmark/benchmark.h>
#include <GL/gl.h>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int X = 512, Y = 512, Z = 100, C = 2;
constexpr qint64 Samples = qint64(X) * Y * Z * C;

// The samples in a buffer like the one a reader fills.
struct WordSamples
{
    SampleBuffer block;
    const quint16* data() const { return block.samples<quint16>(); }
    size_t size() const { return size_t(Samples); }
};

const WordSamples& samples()
{
    static const WordSamples s = [] {
        WordSamples w{SampleBuffer::allocate(Samples * 2)};
        quint16* v = w.block.samples<quint16>();
        for (size_t i = 0; i < size_t(Samples); ++i)
            v[i] = quint16((i * 2654435761u) >> 16);
        return w;
    }();
    return s;
}

void BM_Memcpy(benchmark::State& state)
{
    const auto& src = samples();
    std::vector<quint16> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(quint16));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * Samples * 2);
}

// The same stack as 8-bit samples.
const quint8* byteSamples()
{
    static const SampleBuffer s = [] {
        SampleBuffer b = SampleBuffer::allocate(Samples);
        for (size_t i = 0; i < size_t(Samples); ++i)
            b.data()[i] = quint8(samples().data()[i] >> 8);
        return b;
    }();
    return s.data();
}

void encodeCpu(benchmark::State& state, bool threeD, int bytes = 2)
{
    EncodeRequest r;
    r.layout = BrickLayout::padded3(X, Y, Z, C, threeD ? 512 : 1024);
    r.samples = bytes == 2 ? static_cast<const void*>(samples().data()) : byteSamples();
    r.bytesPerSample = bytes;
    r.threeD = threeD;
    qint64 texels = 0;
    for (auto _ : state) {
        texels = 0;
        walkTextures(r, [&](const void* t, int w, int h, int d) {
            benchmark::DoNotOptimize(t);
            texels += qint64(w) * h * d;
            return true;
        });
    }
    state.counters["texels"] = double(texels);
    state.SetBytesProcessed(state.iterations() * Samples * bytes);
}

void BM_Encode2D(benchmark::State& state) { encodeCpu(state, false); }
void BM_Encode3D(benchmark::State& state) { encodeCpu(state, true); }
void BM_Encode2D8bit(benchmark::State& state) { encodeCpu(state, false, 1); }

GLInfoWidget* glWidget()
{
    static GLInfoWidget* widget = [] {
        auto* w = new GLInfoWidget();
        return w->isValid() ? w : nullptr;
    }();
    return widget;
}

// The stack of every upload here, made afresh (copying the samples into a
// stack is the reader's work, not the upload's); firstSet -1 leaves every
// slice set to the upload.
VoxelArray* rampArray(int firstSet)
{
    auto* buffer = new quint16[size_t(Samples)];
    std::memcpy(buffer, samples().data(), size_t(Samples) * 2);
    auto* file = new ImageFile(reinterpret_cast<unsigned char*>(buffer), X, Y, Z, C, 16);
    auto* array = new VoxelArray(false);
    array->setNumberOfChannels(C);
    array->setNumberOfTimePoints(1);
    array->files.emplace_back(file);
    *array->attributes = file->attributes();
    array->channels[0].statistics.histogram.resize(1); // statistics are not part of the upload
    array->setFirstSliceSet(firstSet);
    return array;
}

// firstSet -1 uploads every slice set; 0 to 2 only that one, the others
// left for when the view turns to them.
void uploadFull(benchmark::State& state, GLenum target, int firstSet = -1)
{
    GLInfoWidget* widget = glWidget();
    if (widget == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    widget->makeCurrent();
    application()->probeCapabilities();
    for (auto _ : state) {
        state.PauseTiming();
        VoxelArray* array = rampArray(firstSet);
        state.ResumeTiming();
        if (!array->encode(target, -1))
            state.SkipWithError("upload failed");
        glFinish();
        state.PauseTiming();
        delete array;
        glFinish();
        state.ResumeTiming();
    }
}

void BM_Upload2D(benchmark::State& state) { uploadFull(state, GL_TEXTURE_2D); }

// What a load waits for when only the slices facing the view are made.
void BM_Upload2DFacingSlicesOnly(benchmark::State& state)
{
    const qint64 defer = VoxelArray::deferBytes();
    VoxelArray::setDeferBytes(0);
    uploadFull(state, GL_TEXTURE_2D, 2);
    VoxelArray::setDeferBytes(defer);
}

// The pause of the first turn to the side of the rows, after such a load.
void BM_MakeRowsOnFirstTurn(benchmark::State& state)
{
    GLInfoWidget* widget = glWidget();
    if (widget == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    widget->makeCurrent();
    application()->probeCapabilities();
    const qint64 defer = VoxelArray::deferBytes();
    VoxelArray::setDeferBytes(0);
    for (auto _ : state) {
        state.PauseTiming();
        VoxelArray* array = rampArray(2);
        if (!array->encode(GL_TEXTURE_2D, -1))
            state.SkipWithError("upload failed");
        glFinish();
        state.ResumeTiming();
        if (!array->makeSliceSet(0, 0))
            state.SkipWithError("the rows were not made");
        glFinish();
        state.PauseTiming();
        delete array;
        glFinish();
        QCoreApplication::processEvents(); // the progress events
        state.ResumeTiming();
    }
    VoxelArray::setDeferBytes(defer);
}
void BM_Upload3D(benchmark::State& state) { uploadFull(state, GL_TEXTURE_3D); }

// The driver's own cost: one glTexImage3D per channel of the padded block,
// texels built beforehand.
void BM_BareTexImage3D(benchmark::State& state)
{
    GLInfoWidget* widget = glWidget();
    if (widget == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    widget->makeCurrent();
    EncodeRequest r;
    r.layout = BrickLayout::padded3(X, Y, Z, C, 512);
    r.samples = samples().data();
    r.bytesPerSample = 2;
    r.threeD = true;
    std::vector<std::vector<quint16>> blocks;
    walkTextures(r, [&](const void* t, int w, int h, int d) {
        const auto* p = static_cast<const quint16*>(t);
        blocks.emplace_back(p, p + qint64(w) * h * d);
        return true;
    });
    for (auto _ : state) {
        std::vector<GLuint> names(blocks.size());
        glGenTextures(GLsizei(names.size()), names.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        for (size_t i = 0; i < blocks.size(); ++i) {
            glBindTexture(GL_TEXTURE_3D, names[i]);
            glTexImage3D(GL_TEXTURE_3D, 0, GL_LUMINANCE16, r.layout.edge[0], r.layout.edge[1], r.layout.edge[2], 0,
                         GL_LUMINANCE, GL_UNSIGNED_SHORT, blocks[i].data());
        }
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glBindTexture(GL_TEXTURE_3D, 0);
        glFinish();
        state.PauseTiming();
        glDeleteTextures(GLsizei(names.size()), names.data());
        glFinish();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Encode2D)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Encode3D)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Encode2D8bit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Upload2D)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_Upload2DFacingSlicesOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_MakeRowsOnFirstTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload3D)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareTexImage3D)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    return benchsupport::runWith<GelkApplication>(argc, argv, true);
}
