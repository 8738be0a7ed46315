// Start-up of the gelk2 program: from launch to "Made it to stack Loaded!!!"
// for a 512 x 512 x 100 8-bit Bio-Rad stack named on the command line, beside
// reading and encoding the same stack in this process with one hidden GL
// widget (the reference); and from launch to the mapped main window.
// Needs an X server with GL (run under xvfb-run).
#include "benchsupport.h"
#include "imagefile/formats/bioradio.h"
#include "imagefile/imagefile.h"
#include "render/gl/glinfowidget.h"
#include "render/rendercaps.h"
#include "render/volume/voxelarray.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <X11/Xlib.h>
#include <GL/gl.h>
#include <cstring>
#include <memory>

namespace {

QTemporaryDir* workDir()
{
    static QTemporaryDir dir;
    return &dir;
}

QString stackPath()
{
    static QString path;
    if (path.isEmpty()) {
        const int x = 512, y = 512, z = 100;
        auto* samples = new unsigned char[size_t(x) * y * z];
        for (size_t i = 0; i < size_t(x) * y * z; ++i)
            samples[i] = (unsigned char)((i * 2654435761u) >> 24);
        ImageFile stack(samples, x, y, z, 1, 8);
        path = workDir()->filePath(QStringLiteral("bench.pic"));
        if (!BioradIO::write({path}, stack.attributes(), stack.stack(), true).isEmpty())
            path.clear();
    }
    return path;
}

QString program()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/gelk2");
}

// A viewable top-level window named "Gelk" among the root's children.
bool mainWindowMapped(Display* display)
{
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return false;
    for (unsigned i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display, children[i], &name) && name) {
            found = std::strcmp(name, "Gelk") == 0 && XGetWindowAttributes(display, children[i], &attributes)
                    && attributes.map_state == IsViewable;
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

void BM_LaunchToStackLoaded(benchmark::State& state)
{
    const QString stack = stackPath();
    if (stack.isEmpty()) {
        state.SkipWithError("could not write the stack");
        return;
    }
    for (auto _ : state) {
        QProcess gelk;
        gelk.setProcessChannelMode(QProcess::SeparateChannels);
        QElapsedTimer timer;
        timer.start();
        gelk.start(program(), {stack});
        QByteArray out;
        bool loaded = false;
        while (!loaded && gelk.waitForReadyRead(60000)) {
            out += gelk.readAllStandardOutput();
            loaded = out.contains("Made it to stack Loaded!!!");
        }
        state.SetIterationTime(timer.nsecsElapsed() * 1e-9);
        gelk.kill();
        gelk.waitForFinished();
        if (!loaded) {
            state.SkipWithError("gelk2 did not load the stack");
            return;
        }
    }
}
BENCHMARK(BM_LaunchToStackLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The reference: the same read and upload in this process, one hidden GL
// widget made once, with the capabilities the program would install.
void BM_BareReadAndEncode(benchmark::State& state)
{
    const QString stack = stackPath();
    static GLInfoWidget* widget = new GLInfoWidget();
    widget->makeCurrent();
    RenderCapabilities caps;
    caps.fragmentProgram = widget->hasFragmentProgram();
    caps.multitexture = widget->hasMultitexture();
    caps.texture3D = widget->hasTexture3D();
    caps.max2DTextureSize = widget->getMax2DTextureSize();
    caps.max3DTextureSize = widget->getMax3DTextureSize();
    ScopedRenderCapabilities installed(caps);
    benchsupport::QuietOutput quiet;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto array = std::make_unique<VoxelArray>(false);
        auto file = std::make_unique<ImageFile>(QStringList{stack});
        if (!file->readAll()) {
            state.SkipWithError("read failed");
            return;
        }
        *array->attributes = file->attributes();
        array->files.push_back(file.release());
        array->setNumberOfChannels(1);
        array->setNumberOfTimePoints(1);
        if (!array->encode(GL_TEXTURE_2D, -1)) {
            state.SkipWithError("encode failed");
            return;
        }
        glFinish();
        state.SetIterationTime(timer.nsecsElapsed() * 1e-9);
    }
}
BENCHMARK(BM_BareReadAndEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LaunchToMappedWindow(benchmark::State& state)
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        state.SkipWithError("no X display");
        return;
    }
    for (auto _ : state) {
        QProcess gelk;
        gelk.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        gelk.setStandardOutputFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        gelk.start(program(), QStringList());
        bool mapped = false;
        while (!mapped && timer.elapsed() < 60000) {
            mapped = mainWindowMapped(display);
            if (!mapped)
                QThread::usleep(2000);
        }
        state.SetIterationTime(timer.nsecsElapsed() * 1e-9);
        gelk.kill();
        gelk.waitForFinished();
        if (!mapped) {
            state.SkipWithError("no main window");
            break;
        }
    }
    XCloseDisplay(display);
}
BENCHMARK(BM_LaunchToMappedWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
