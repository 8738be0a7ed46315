// Start-up of the gelk2 program: from launch to "Made it to stack Loaded!!!"
// for a 512 x 512 x 100 8-bit Bio-Rad stack named on the command line, beside
// reading and encoding the same stack in a bare program with one hidden GL
// widget (the reference, this benchmark started with --bare); and from launch to the mapped main window.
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


// The bare program: one hidden GL widget, the capabilities the program would
// install, then the same read and upload; prints "loaded" when done. The
// benchmark starts it as a process of its own, as it starts gelk2.
int bareProgram(int argc, char** argv)
{
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    GLInfoWidget widget;
    widget.makeCurrent();
    RenderCapabilities caps;
    caps.fragmentProgram = widget.hasFragmentProgram();
    caps.multitexture = widget.hasMultitexture();
    caps.texture3D = widget.hasTexture3D();
    caps.max2DTextureSize = widget.getMax2DTextureSize();
    caps.max3DTextureSize = widget.getMax3DTextureSize();
    installRenderCapabilities(&caps);
    auto array = std::make_unique<VoxelArray>(false);
    auto file = std::make_unique<ImageFile>(QStringList{QString::fromLocal8Bit(argv[2])});
    if (!file->readAll())
        return 1;
    *array->attributes = file->attributes();
    array->files.push_back(file.release());
    array->setNumberOfChannels(1);
    array->setNumberOfTimePoints(1);
    if (!array->encode(GL_TEXTURE_2D, -1))
        return 1;
    glFinish();
    std::printf("loaded\n");
    std::fflush(stdout);
    installRenderCapabilities(nullptr);
    return 0;
}

// Launches a program and times it until its standard output shows marker.
void launchUntil(benchmark::State& state, const QString& path, const QStringList& args, const QByteArray& marker)
{
    if (stackPath().isEmpty()) {
        state.SkipWithError("could not write the stack");
        return;
    }
    for (auto _ : state) {
        QProcess process;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer timer;
        timer.start();
        process.start(path, args);
        QByteArray out;
        bool seen = false;
        while (!seen && process.waitForReadyRead(60000)) {
            out += process.readAllStandardOutput();
            seen = out.contains(marker);
        }
        state.SetIterationTime(timer.nsecsElapsed() * 1e-9);
        process.kill();
        process.waitForFinished();
        if (!seen) {
            state.SkipWithError("the program did not get there");
            return;
        }
    }
}

void BM_LaunchToStackLoaded(benchmark::State& state)
{
    launchUntil(state, program(), {stackPath()}, "Made it to stack Loaded!!!");
}
BENCHMARK(BM_LaunchToStackLoaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BareProgramReadAndEncode(benchmark::State& state)
{
    launchUntil(state, QCoreApplication::applicationFilePath(), {QStringLiteral("--bare"), stackPath()}, "loaded");
}
BENCHMARK(BM_BareProgramReadAndEncode)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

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
    if (argc == 3 && std::strcmp(argv[1], "--bare") == 0)
        return bareProgram(argc, argv);
    QApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
