// A 36-frame turn about the viewing axis saved by the movie maker as an AVI
// of 512 x 512, drawn off-screen, against a bare OpenGL loop in the same run
// that draws the same picture work without the program: 100 blended,
// textured 256 x 256 slices, each fragment coloured through a palette by a
// fragment program, turned a little every frame into a 512 x 512
// framebuffer object and read back. The movie's stack is 256 x 256 x 100
// (seen along z: 100 slices of 256 x 256); the bare slices cover as much of
// the frame as the program's picture of the stack does (measured once). The
// "Ratio" run reports the bare loop's time over the movie's as the counter
// "ratio" (1.0: the movie is as fast as the bare loop) and the one-minute
// load as "load".
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/movieturn_bench
#include "benchmarks/moviebench.h"
#include "benchmarks/viewbenchsupport.h"
#include "render/gl/pbuffer.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QTemporaryDir>
#include <GL/gl.h>
#include <GL/glext.h>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

constexpr int Side = 512, StackSide = 256, Slices = 100, Frames = 36;

QTemporaryDir* folder = nullptr;
bool ready = false;

quint8 sample(int x, int y, int z)
{
    return quint8((x + 2 * y + 3 * z) & 0xff);
}

// The stack loaded as the program loads stacks.
bool loadStack()
{
    const QString path = folder->filePath("turn.pic");
    return moviebench::writeStack(path, StackSide, Slices, sample) && moviebench::openStack({{path}});
}

// Half the side of the stack's square in the program's picture, in
// normalised device coordinates (1: the whole frame); 0 when none was drawn.
double drawnHalfSide()
{
    GelkApplication* app = application();
    PBuffer* buffer = app->makePbuffer(Side, Side);
    if (buffer == nullptr)
        return 0;
    app->currentView->renderThread->renderListDirty = true;
    const bool ok = app->drawOffscreen(buffer, 1.0) && app->captureFrame(buffer, "no memory");
    buffer->Deactivate();
    app->currentView->stopRendering();
    delete buffer;
    const QImage frame = app->grabbedImage;
    app->grabbedImage = QImage();
    if (!ok || frame.isNull())
        return 0;
    int left = Side, right = -1;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (qGray(frame.pixel(x, y)) > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return right < left ? 0 : double(right - left + 1) / Side;
}

double halfSide = 0;

bool setUp()
{
    GelkApplication* app = application();
    if (!moviebench::readyOffscreen() || app->movieMakerForm == nullptr || !loadStack())
        return false;
    app->createMovieMakerForm(true);
    QCoreApplication::processEvents();
    halfSide = drawnHalfSide();
    return halfSide > 0;
}

// Seconds of the movie maker's Save of the turn.
double movieSeconds()
{
    return moviebench::turnSeconds(folder->filePath("turn.avi"), 2, Frames, Side, Side);
}

// The reference: its own context and framebuffer object, the slices as
// intensity textures (alpha = sample), blended back to front.
class BareLoop
{
public:
    bool setUp()
    {
        surface.create();
        if (!context.create() || !context.makeCurrent(&surface))
            return false;
        fbo = std::make_unique<QOpenGLFramebufferObject>(Side, Side);
        textures = viewbench::sliceTextures(StackSide, Slices, GL_INTENSITY8, sample);
        // The palette: a grey ramp whose alpha follows the sample, as a
        // palette texture of the program's.
        std::vector<quint8> ramp(256 * 4);
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 4; ++c)
                ramp[size_t(i) * 4 + c] = quint8(i);
        glGenTextures(1, &palette);
        glBindTexture(GL_TEXTURE_1D, palette);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA8, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, ramp.data());
        genPrograms = reinterpret_cast<GenPrograms>(context.getProcAddress("glGenProgramsARB"));
        bindProgram = reinterpret_cast<BindProgram>(context.getProcAddress("glBindProgramARB"));
        programString = reinterpret_cast<ProgramString>(context.getProcAddress("glProgramStringARB"));
        deletePrograms = reinterpret_cast<DeletePrograms>(context.getProcAddress("glDeleteProgramsARB"));
        if (!genPrograms || !bindProgram || !programString || !deletePrograms)
            return false;
        static const char text[] = "!!ARBfp1.0\n"
                                   "TEMP s;\n"
                                   "TEX s, fragment.texcoord[0], texture[0], 2D;\n"
                                   "TEX result.color, s, texture[1], 1D;\n"
                                   "END\n";
        genPrograms(1, &program);
        bindProgram(GL_FRAGMENT_PROGRAM_ARB, program);
        programString(GL_FRAGMENT_PROGRAM_ARB, GL_PROGRAM_FORMAT_ASCII_ARB, GLsizei(sizeof text - 1), text);
        const bool compiled = glGetError() == GL_NO_ERROR;
        pixels.resize(size_t(Side) * Side * 4);
        context.doneCurrent();
        return compiled;
    }
    void tearDown()
    {
        if (!context.makeCurrent(&surface))
            return;
        glDeleteTextures(Slices, textures.data());
        glDeleteTextures(1, &palette);
        deletePrograms(1, &program);
        fbo.reset();
        context.doneCurrent();
    }
    double seconds()
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (!context.makeCurrent(&surface) || !fbo->bind())
            return -1;
        glViewport(0, 0, Side, Side);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-1, 1, -1, 1, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glEnable(GL_FRAGMENT_PROGRAM_ARB);
        bindProgram(GL_FRAGMENT_PROGRAM_ARB, program);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_1D, palette);
        glActiveTexture(GL_TEXTURE0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        for (int f = 0; f < Frames; ++f) {
            glClear(GL_COLOR_BUFFER_BIT);
            glLoadIdentity();
            glRotated(f * 360.0 / Frames, 0, 0, 1);
            for (int z = 0; z < Slices; ++z) {
                const double depth = -0.5 + double(z) / Slices;
                glBindTexture(GL_TEXTURE_2D, textures[size_t(z)]);
                const double h = halfSide;
                glBegin(GL_QUADS);
                glTexCoord2d(0, 0); glVertex3d(-h, -h, depth);
                glTexCoord2d(1, 0); glVertex3d(h, -h, depth);
                glTexCoord2d(1, 1); glVertex3d(h, h, depth);
                glTexCoord2d(0, 1); glVertex3d(-h, h, depth);
                glEnd();
            }
            glReadPixels(0, 0, Side, Side, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        }
        fbo->release();
        context.doneCurrent();
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double>(t1 - t0).count();
    }

private:
    typedef void (*GenPrograms)(GLsizei, GLuint*);
    typedef void (*BindProgram)(GLenum, GLuint);
    typedef void (*ProgramString)(GLenum, GLenum, GLsizei, const void*);
    typedef void (*DeletePrograms)(GLsizei, const GLuint*);
    GenPrograms genPrograms = nullptr;
    BindProgram bindProgram = nullptr;
    ProgramString programString = nullptr;
    DeletePrograms deletePrograms = nullptr;
    GLuint program = 0;
    GLuint palette = 0;
    QOffscreenSurface surface;
    QOpenGLContext context;
    std::unique_ptr<QOpenGLFramebufferObject> fbo;
    std::vector<GLuint> textures;
    std::vector<uchar> pixels;
};

BareLoop* bare = nullptr;

void BM_MovieMakerTurn(benchmark::State& state)
{
    moviebench::timeRuns(state, ready, "no off-screen drawing or no stack", movieSeconds, Frames,
                         "the movie maker wrote no movie");
}

void BM_BareTurn(benchmark::State& state)
{
    moviebench::timeRuns(state, ready, "no bare loop", [] { return bare->seconds(); }, Frames, "the bare loop failed");
}

void BM_Ratio(benchmark::State& state)
{
    if (!ready) {
        state.SkipWithError("no off-screen drawing or no stack");
        return;
    }
    double sum = 0;
    int n = 0;
    for (auto _ : state) {
        const double movie = movieSeconds();
        const double reference = bare->seconds();
        if (movie <= 0 || reference <= 0) {
            state.SkipWithError("a run failed");
            return;
        }
        sum += reference / movie;
        ++n;
        state.SetIterationTime(movie + reference);
    }
    state.counters["ratio"] = n ? sum / n : 0;
    state.counters["load"] = moviebench::loadAverage();
}

BENCHMARK(BM_MovieMakerTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_BareTurn)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_Ratio)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<BareLoop> loop;
    return moviebench::run(
        argc, argv,
        [&loop](QTemporaryDir& dir) {
            folder = &dir;
            loop = std::make_unique<BareLoop>();
            bare = loop.get();
            ready = setUp() && loop->setUp();
        },
        [&loop] {
            loop->tearDown();
            loop.reset();
        });
}
