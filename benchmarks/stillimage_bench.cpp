// Still images at 1920 x 1080: one off-screen frame drawn, read back into
// the grabbed image and written as PNG or TIFF by the application, against
// ImageMagick's `convert` turning one raw BGRA frame of that size into the
// same format, in the same run. Each iteration does both; the counters are
// frames per second of each and "ratio" = convert time / our time (above 1:
// we are faster). Needs an X server (xvfb-run) and `convert` on the PATH.
#include <benchmark/benchmark.h>

#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"
#include "render/gl/pbuffer.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>

namespace {

constexpr int Width = 1920;
constexpr int Height = 1080;

// Some picture: a gradient and a few quads, so the encoders have work.
void drawFrame()
{
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_3D);
    glDisable(GL_FRAGMENT_PROGRAM_ARB);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 1, 0, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBegin(GL_QUADS);
    glColor3f(0.1f, 0.2f, 0.9f);
    glVertex2f(0, 0);
    glColor3f(0.9f, 0.2f, 0.1f);
    glVertex2f(1, 0);
    glColor3f(0.2f, 0.9f, 0.3f);
    glVertex2f(1, 1);
    glColor3f(0.8f, 0.8f, 0.8f);
    glVertex2f(0, 1);
    glEnd();
    for (int i = 0; i < 8; ++i) {
        glColor3f(0.1f * i, 0.5f, 1.0f - 0.1f * i);
        glRectf(0.1f * i, 0.05f * i, 0.1f * i + 0.08f, 0.05f * i + 0.3f);
    }
    glFinish();
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// format: 0 PNG, 1 TIFF.
void BM_CaptureAndWrite(benchmark::State& state)
{
    const int format = int(state.range(0));
    // The image library traces to standard output; not into the report.
    std::ostringstream sink;
    struct Restore
    {
        std::streambuf* old;
        ~Restore() { std::cout.rdbuf(old); }
    } restore{std::cout.rdbuf(sink.rdbuf())};
    GelkApplication* app = application();
    if (QStandardPaths::findExecutable("convert").isEmpty()) {
        state.SkipWithError("convert is not installed");
        return;
    }
    std::unique_ptr<PBuffer> buffer(app->makePbuffer(Width, Height));
    if (!buffer) {
        state.SkipWithError("no off-screen buffer");
        return;
    }
    QTemporaryDir dir;
    const QString ours = dir.filePath(format == 0 ? "ours.png" : "ours.tif");
    const QString rawFrame = dir.filePath("frame.bgra");
    const QString theirs = dir.filePath(format == 0 ? "theirs.png" : "theirs.tif");

    // The reference's input: one read-back frame as raw BGRA bytes.
    buffer->Activate(nullptr);
    drawFrame();
    if (!app->captureFrame(buffer.get(), "no buffer")) {
        state.SkipWithError("capture failed");
        return;
    }
    {
        QFile f(rawFrame);
        f.open(QIODevice::WriteOnly);
        const QImage& g = app->grabbedImage;
        for (int y = 0; y < g.height(); ++y)
            f.write(reinterpret_cast<const char*>(g.constScanLine(y)), qint64(g.width()) * 4);
    }
    app->grabbedImage = QImage();
    const std::string command = "convert -size " + std::to_string(Width) + "x" + std::to_string(Height) +
                                " -depth 8 bgra:'" + rawFrame.toStdString() + "' -alpha off '" +
                                theirs.toStdString() + "'";

    double oursTotal = 0, theirsTotal = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        drawFrame();
        app->captureFrame(buffer.get(), "no buffer");
        const bool written = format == 0 ? app->savePng(ours, 72) : app->saveTiff(ours, 72);
        const auto t1 = std::chrono::steady_clock::now();
        const int status = std::system(command.c_str());
        const auto t2 = std::chrono::steady_clock::now();
        if (!written || status != 0) {
            state.SkipWithError("a write failed");
            break;
        }
        oursTotal += seconds(t0, t1);
        theirsTotal += seconds(t1, t2);
    }
    buffer->Deactivate();
    const double n = double(state.iterations());
    if (oursTotal > 0 && theirsTotal > 0) {
        state.counters["fps"] = n / oursTotal;
        state.counters["convert_fps"] = n / theirsTotal;
        state.counters["ratio"] = theirsTotal / oursTotal;
    }
}
BENCHMARK(BM_CaptureAndWrite)->Arg(0)->ArgName("png")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_CaptureAndWrite)->Arg(1)->ArgName("tiff")->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    std::ostringstream sink; // the image library traces to standard output
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    GelkApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    if (!app.probeCapabilities()) {
        std::cout.rdbuf(old);
        std::cerr << "no GL context: run under an X server\n";
        return 1;
    }
    app.probeWindowSystemExtensions(); // the off-screen capability
    app.glInfoWidget->makeCurrent();
    PBuffer::loadEntryPoints();
    app.usePbuffers = 1;
    std::cout.rdbuf(old);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
