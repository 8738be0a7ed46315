// The palette editor's hot paths on a 4096-entry palette over a 65,536-bin
// histogram, each beside a bare replot of the same curves in the same run:
// selecting the palette (binding, histogram, view, bars, replot), and one
// drag move with and without "Lazy Redraw" (segment, replot, bar, upload and
// the view restart). And a 4096-line .map loaded and saved, beside sscanf.
#include <benchmark/benchmark.h>

#include "app/gelkapp.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "render/palette/palettefile.h"
#include "ui/palette/palettefilerules.h"
#include "ui/palette/paletteform.h"
#include "ui/palette/paletteplot.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QMutexLocker>
#include <qwt_scale_map.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <QWindow>
#include <qwt_plot_curve.h>
#include <cstdio>

namespace {

struct Editor
{
    Editor()
    {
        GelkApplication* app = application();
        auto* a = new VoxelArray(4, 4, 1, false);
        a->attributes->bitDepth = 16;
        a->attributes->maxValue = 65535;
        QVector<quint64> h(65536);
        // A bell of counts with a little noise, as a real channel shows.
        for (int v = 0; v < h.size(); ++v) {
            const double d = (v - 20000) / 6000.0;
            h[v] = quint64(100000 * std::exp(-d * d) + (v * 2654435761u) % 50);
        }
        a->channels[0].statistics.histogram = h;
        app->appendArray(std::unique_ptr<VoxelArray>(a));
        app->setCurrentIndex(0);
        app->appendPalette(std::make_unique<Palette>(QStringLiteral("bench"), 12));
        form = std::make_unique<PaletteForm>(nullptr, "Palette Editor");
        form->show();
        // Painted only once the window is on the screen.
        for (int i = 0; i < 50 && !form->wtPlot1->canvas()->isVisible(); ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        form->initPlot();
        form->populatePaletteBox();
        form->changeSelectedPalette(0);
        for (int i = 0; i < 4; ++i)
            form->zoomOut();
        form->chkEditRed->setChecked(true);
        form->chkEditRedClicked();
    }
    ~Editor()
    {
        form.reset();
        GelkApplication* app = application();
        while (app->arrayCount() > 0)
            app->takeArray(0);
        app->setCurrentIndex(-1);
        app->clearPalettes();
    }
    // A left-button event at entry x, value y of the RGB plot's canvas.
    QMouseEvent at(double entry, double value, QEvent::Type type) const
    {
        const QPointF p(form->wtPlot1->transform(QwtPlot::xBottom, entry),
                        form->wtPlot1->transform(QwtPlot::yLeft, value));
        return QMouseEvent(type, p, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    }
    std::unique_ptr<PaletteForm> form;
};

void BM_BareReplot(benchmark::State& state)
{
    Editor e;
    for (auto _ : state) {
        e.form->wtPlot1->replot();
        e.form->wtPlot1->repaint(); // the canvas paints now, not at the next event
    }
}
BENCHMARK(BM_BareReplot)->Unit(benchmark::kMillisecond);

void BM_ChangeSelectedPalette(benchmark::State& state)
{
    Editor e;
    for (auto _ : state) {
        e.form->changeSelectedPalette(0);
        e.form->wtPlot1->repaint();
    }
}
BENCHMARK(BM_ChangeSelectedPalette)->Unit(benchmark::kMillisecond);

void dragMoves(benchmark::State& state, bool lazy)
{
    Editor e;
    e.form->chkLazy->setChecked(lazy);
    e.form->plotMousePressed(e.at(1000, 10, QEvent::MouseButtonPress));
    int k = 0;
    for (auto _ : state) {
        // Moves of 40 entries, back and forth.
        const double entry = 1000 + 40 * (k % 20);
        e.form->plotMouseMoved(e.at(entry, 10 + (k * 7) % 200, QEvent::MouseMove));
        e.form->wtPlot1->repaint();
        ++k;
    }
}

void BM_DragMove(benchmark::State& state) { dragMoves(state, false); }
BENCHMARK(BM_DragMove)->Unit(benchmark::kMillisecond);

void BM_DragMoveLazy(benchmark::State& state) { dragMoves(state, true); }
BENCHMARK(BM_DragMoveLazy)->Unit(benchmark::kMillisecond);

// A 4096-line .map read into a palette and saved over itself, beside
// reading the same lines with sscanf into a vector.
struct MapFile
{
    MapFile()
    {
        Palette p(QStringLiteral("bench"), 12);
        path = dir.filePath("bench.map");
        PaletteFile(path).save(p);
    }
    QTemporaryDir dir;
    QString path;
};

void BM_SscanfBaseline(benchmark::State& state)
{
    MapFile m;
    const QByteArray name = QFile::encodeName(m.path);
    std::vector<int> values;
    for (auto _ : state) {
        values.clear();
        FILE* f = std::fopen(name.constData(), "r");
        char line[128];
        int r, g, b, a;
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "%d %d %d %d", &r, &g, &b, &a) == 4) {
                values.push_back(r);
                values.push_back(g);
                values.push_back(b);
                values.push_back(a);
            }
        std::fclose(f);
        benchmark::DoNotOptimize(values.data());
    }
}
BENCHMARK(BM_SscanfBaseline)->Unit(benchmark::kMicrosecond);

void BM_MapLoadAndSave(benchmark::State& state)
{
    MapFile m;
    PaletteFileRules rules;
    for (auto _ : state) {
        PaletteFile file(m.path);
        file.load();
        std::unique_ptr<Palette> p(file.makePalette());
        rules.saveReplacing(*p, m.path);
    }
}
BENCHMARK(BM_MapLoadAndSave)->Unit(benchmark::kMicrosecond);

// The two halves apart.
void BM_MapLoad(benchmark::State& state)
{
    MapFile m;
    for (auto _ : state) {
        PaletteFile file(m.path);
        file.load();
        std::unique_ptr<Palette> p(file.makePalette());
        benchmark::DoNotOptimize(p.get());
    }
}
BENCHMARK(BM_MapLoad)->Unit(benchmark::kMicrosecond);

void BM_MapSave(benchmark::State& state)
{
    MapFile m;
    Palette p(QStringLiteral("bench"), 12);
    PaletteFileRules rules;
    for (auto _ : state)
        rules.saveReplacing(p, m.path);
}
BENCHMARK(BM_MapSave)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    GelkApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // The GUI thread uploads with the shared context current, as the program does.
    if (qEnvironmentVariableIsSet("DISPLAY"))
        app.probeCapabilities();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
