// Latency of Edit > Copy on the demo stack (128 x 128 x 48, 8 bits) in the
// running program, beside the frame time of the view's render thread in the
// same run (the reference): one pass that draws one frame, from the start
// request until the pass has ended. Copy asks for the next frame, waits for
// it with 50 ms polls and puts it on the clipboard; the aim is at most one
// frame plus 100 ms.
// Run under an X server: xvfb-run -a -s "-screen 0 1280x1024x24" build/copy_bench
#include <benchmark/benchmark.h>

#include "app/gelkapp.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "threads/filethread.h"
#include "ui/main/mainform.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

namespace {

bool loadDemoStack(GelkApplication* app, const QString& folder)
{
    const QString path = folder + QStringLiteral("/demo.pic");
    if (QProcess::execute(QStringLiteral(GELK_PYTHON),
                          {QStringLiteral(GELK_SOURCE_DIR "/scripts/make_demo_stack.py"), path}) != 0)
        return false;
    FileThread* thread = app->fileThread;
    thread->setFiles({QStringList{path}});
    thread->setChannels(1);
    thread->setTimePoints(1);
    thread->setFileType(BIORAD);
    thread->setUseRange(false);
    if (!thread->start())
        return false;
    while (!thread->wait(5))
        QCoreApplication::processEvents();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return app->arrayCount() == 1;
}

void BM_RenderThreadFrame(benchmark::State& state)
{
    GelkWidget* view = application()->currentView;
    GLThread* thread = view->renderThread;
    for (auto _ : state) {
        view->stopRendering();
        const long long passes = thread->passCount();
        view->startRendering();
        while (thread->passCount() == passes || thread->isRunning())
            thread->wait(1);
    }
}
BENCHMARK(BM_RenderThreadFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_EditCopy(benchmark::State& state)
{
    GelkApplication* app = application();
    for (auto _ : state) {
        app->currentView->stopRendering();
        app->mainForm->editCopy();
    }
    if (QGuiApplication::clipboard()->image().size() != app->currentView->size())
        state.SkipWithError("Copy put no frame of the view on the clipboard");
}
BENCHMARK(BM_EditCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    createApplication(argc, argv);
    GelkApplication* app = application();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    app->initGL();
    QTemporaryDir folder;
    if (app->mainForm == nullptr || !loadDemoStack(app, folder.path())) {
        fprintf(stderr, "could not start the program with the demo stack\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    app->stopThreads();
    return 0;
}
