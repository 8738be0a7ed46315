// Frames per second of the view drawing a 512 x 512 x 100 8-bit stack in a
// 512 x 512 window on its render thread, beside a bare program that draws
// the same hundred 512 x 512 textured, blended quads in a window of the
// same size from the main thread (the reference). Both turn their picture
// a little about the viewing axis every frame, finish and swap.
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/view_bench
#include "benchmarks/benchsupport.h"
#include "benchmarks/viewbenchsupport.h"
#include "imagefile/imagefile.h"
#include "render/rendercaps.h"
#include "render/view/frameroom.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <QApplication>
#include <QGLWidget>
#include <QElapsedTimer>
#include <QWindow>
#include <GL/gl.h>
#include <memory>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

using namespace viewbench;

constexpr int Side = 512, Slices = 100;

// A plain GL window that the benchmark draws into and swaps itself.
class BareWindow : public QGLWidget
{
public:
    explicit BareWindow(const QGLWidget* share) : QGLWidget(nullptr, share) { setAutoBufferSwap(false); }

protected:
    void paintEvent(QPaintEvent*) override {}
};

Scene<OneStack>* scene = nullptr;

void BM_BareTexturedQuads(benchmark::State& state)
{
    BareWindow bare(&scene->root);
    bare.setFixedSize(Side, Side);
    bare.show();
    waitExposed(&bare);
    bare.makeCurrent();
    std::vector<GLuint> textures = sliceTextures(Side, Slices, GL_LUMINANCE8, rampSample);
    glViewport(0, 0, Side, Side);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0);
    glColor4f(1, 1, 1, 1);
    double angle = 0;
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        glLoadIdentity();
        angle += 180.0 / Side;
        glRotated(angle, 0, 0, 1);
        for (int z = Slices - 1; z >= 0; --z) {
            const float d = 0.996f - 1.992f / (Slices - 1) * z;
            glBindTexture(GL_TEXTURE_2D, textures[size_t(z)]);
            glBegin(GL_QUADS);
            glTexCoord2f(0, 0); glVertex3f(-1, -1, d);
            glTexCoord2f(1, 0); glVertex3f(1, -1, d);
            glTexCoord2f(1, 1); glVertex3f(1, 1, d);
            glTexCoord2f(0, 1); glVertex3f(-1, 1, d);
            glEnd();
        }
        glFinish();
        bare.swapBuffers();
    }
    state.SetItemsProcessed(state.iterations());
    glDeleteTextures(Slices, textures.data());
    bare.doneCurrent();
    scene->root.makeCurrent();
}
BENCHMARK(BM_BareTexturedQuads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

void BM_ViewSpinningFrames(benchmark::State& state)
{
    scene->root.doneCurrent();
    timeSpinningFrames(state, scene->view);
    scene->root.makeCurrent();
}
BENCHMARK(BM_ViewSpinningFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// What the view asks before each pass under an address-space limit (one far
// above what the process takes, so the room is there): the frame's room
// mapped and given back. Held against the frame above; without a limit the
// question is the limit alone.
void BM_FrameRoomAskedUnderALimit(benchmark::State& state)
{
    rlimit old{};
    getrlimit(RLIMIT_AS, &old);
    rlimit capped = old;
    capped.rlim_cur = rlim_t(64) << 30;
    if (old.rlim_max != RLIM_INFINITY && capped.rlim_cur > old.rlim_max)
        capped.rlim_cur = old.rlim_max;
    if (setrlimit(RLIMIT_AS, &capped) != 0) {
        state.SkipWithError("could not set an address-space limit");
        return;
    }
    const quint64 room = scene->view->frameRoom() != 0 ? scene->view->frameRoom() : quint64(160) << 20;
    for (auto _ : state)
        benchmark::DoNotOptimize(frameroom::fits(room));
    setrlimit(RLIMIT_AS, &old);
}
BENCHMARK(BM_FrameRoomAskedUnderALimit)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runWithScene(argc, argv, scene, [] { scene = makeRampScene(Side, Slices, 1); });
}
