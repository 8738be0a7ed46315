// The intensity statistics dialog on the started program: the table against
// numpy's statistics of the same voxels, restarts after every change, the
// region box, copying, and the states without a stack, during a movie and
// while hidden.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/volume/voxelarray.h"
#include "tests/support/addressspacelimit.h"
#include "tests/support/testpaths.h"
#include "tests/ui/view/analysisfixtures.h"
#include "threads/statisticsthread.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/view/cutplanesform.h"
#include "ui/view/sadisticsform.h"
#include "tests/support/ownclipboard.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QSpinBox>
#include <QStatusBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new analysis::StartedApplication);

// Writes random samples (binomial, so the modes are clear) and computes the
// statistics of a region with numpy.
const char* kNumpy = R"PY(
import sys, json
import numpy as np
request = json.loads(sys.argv[1])
d = request['dir']
X, Y, Z, C, T, bits = (request[k] for k in ('X', 'Y', 'Z', 'C', 'T', 'bits'))
if request['make']:
    rng = np.random.default_rng(request['seed'])
    top = (1 << bits) - 1
    for t in range(T):
        a = rng.binomial(top, 0.3 + 0.1 * t, size=(Z, Y, X, C)).astype(np.uint16)
        for (z, y, x, c, v) in request.get('set', []):
            a[z, y, x, c] = v
        a.tofile('%s/t%d.raw' % (d, t))
    print('[]')
    sys.exit(0)
a = np.fromfile('%s/t%d.raw' % (d, request['t']), dtype=np.uint16).reshape(Z, Y, X, C)
x0, x1, y0, y1, z0, z1 = request['crop']
out = []
for c in range(C):
    lo, hi = request['thr'][c]
    r = a[z0:z1 + 1, y0:y1 + 1, x0:x1 + 1, c].astype(np.int64)
    m = (r >= lo) & (r <= hi) & (r < (1 << bits))
    v = r[m]
    n = int(v.size)
    s = int(v.sum())
    if n == 0:
        out.append(['0', '0'] + ['none'] * 5)
        continue
    high = int(v.max())
    plane = 0
    if high > 0:
        planes = np.nonzero(((r == high) & m).any(axis=(1, 2)))[0]
        plane = z0 + int(planes[0])
    out.append([str(n), str(s), '%g' % (s / n), str(int(v.min())), str(high), str(int(np.bincount(v).argmax())),
                'slice %d' % plane])
print(json.dumps(out))
)PY";

class StatisticsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        form = app->sadisticsForm;
        ASSERT_NE(form, nullptr);
        ASSERT_NE(app->statisticsThread, nullptr);
        analysis::closeAll();
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        form->hide();
        if (app->statisticsThread->isRunning()) {
            app->statisticsThread->stop();
            app->statisticsThread->wait();
        }
        analysis::closeAll();
    }

    QJsonArray runNumpy(QJsonObject request)
    {
        request["dir"] = dir.path();
        request["X"] = X;
        request["Y"] = Y;
        request["Z"] = Z;
        request["C"] = C;
        request["T"] = T;
        request["bits"] = bits;
        QProcess p;
        p.start(testpaths::python(), {"-c", kNumpy, QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact))});
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
        return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    }

    // Writes the samples with numpy and adds them as the current stack.
    VoxelArray* makeStack(const QJsonArray& set = {})
    {
        runNumpy({{"make", true}, {"seed", 7}, {"set", set}});
        std::vector<std::vector<quint16>> samples;
        for (int t = 0; t < T; ++t) {
            QFile f(dir.filePath(QStringLiteral("t%1.raw").arg(t)));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            std::vector<quint16> values(size_t(bytes.size()) / 2);
            std::memcpy(values.data(), bytes.constData(), values.size() * 2);
            samples.push_back(values);
        }
        return analysis::addStack(X, Y, Z, C, bits, samples);
    }

    // numpy's column texts for the stack's crop box, displayed time point
    // and thresholds as they are now.
    std::vector<QStringList> expected(VoxelArray* stack)
    {
        QJsonArray crop, thr;
        for (int v : stack->cropBox)
            crop.append(v);
        for (const Channel& c : stack->channels)
            thr.append(QJsonArray{c.thresholdMin, c.thresholdMax});
        const QJsonArray result =
            runNumpy({{"make", false}, {"t", stack->currentTimePoint()}, {"crop", crop}, {"thr", thr}});
        std::vector<QStringList> columns;
        for (const QJsonValue& column : result) {
            QStringList texts;
            for (const QJsonValue& v : column.toArray())
                texts << v.toString();
            columns.push_back(texts);
        }
        return columns;
    }

    QStringList shown(int column)
    {
        QStringList texts;
        for (int r = 2; r <= 8; ++r) {
            QTableWidgetItem* item = form->tblStats->item(r, column);
            texts << (item ? item->text() : QString());
        }
        return texts;
    }

    // Waits for the pass that has just been started to fill the table.
    bool results()
    {
        return analysis::waitFor([this] {
            return form->wedgieStack->currentWidget() == form->tblPage && !app->statisticsThread->isRunning();
        });
    }

    void expectTable(VoxelArray* stack)
    {
        ASSERT_TRUE(results());
        const std::vector<QStringList> numpy = expected(stack);
        ASSERT_EQ(int(numpy.size()), stack->numberOfChannels());
        for (int c = 0; c < stack->numberOfChannels(); ++c)
            EXPECT_EQ(shown(c), numpy[size_t(c)]) << "channel " << c;
    }

    QSpinBox* box(int row, int column) { return qobject_cast<QSpinBox*>(form->tblStats->cellWidget(row, column)); }

    GelkApplication* app = nullptr;
    SadisticsForm* form = nullptr;
    QTemporaryDir dir;
    int X = 23, Y = 17, Z = 11, C = 2, T = 2, bits = 8;
};

} // namespace

TEST_F(StatisticsTest, TableFollowsThresholdsCutPlanesAndTimePoints)
{
    VoxelArray* stack = makeStack();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Intensity Statistics"));
    // Not shown: the columns follow the stack, but nothing is computed.
    ASSERT_EQ(form->tblStats->columnCount(), 2);
    EXPECT_EQ(form->tblStats->horizontalHeaderItem(0)->text(), QStringLiteral("Channel 0"));
    EXPECT_EQ(form->tblStats->horizontalHeaderItem(1)->text(), QStringLiteral("Channel 1"));
    EXPECT_EQ(form->tblStats->verticalHeaderItem(8)->text(), QStringLiteral("Brightest"));
    EXPECT_FALSE(app->statisticsThread->isRunning());
    for (int c = 0; c < 2; ++c) {
        ASSERT_NE(box(0, c), nullptr);
        EXPECT_EQ(box(0, c)->objectName(), QStringLiteral("Min"));
        EXPECT_EQ(box(1, c)->objectName(), QStringLiteral("Max"));
        EXPECT_EQ(box(0, c)->value(), stack->channels[size_t(c)].thresholdMin);
        EXPECT_EQ(box(1, c)->value(), stack->channels[size_t(c)].thresholdMax);
        EXPECT_EQ(box(1, c)->maximum(), int(stack->channels[size_t(c)].statistics.max));
    }

    QAction* action = app->mainForm->windowStatisticsAction;
    action->setChecked(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(form->shown);
    expectTable(stack);

    // Each step of a threshold box writes every channel's pair and restarts.
    const int max0 = stack->channels[0].thresholdMax;
    box(0, 0)->stepBy(40);
    EXPECT_EQ(stack->channels[0].thresholdMin, box(0, 0)->value());
    EXPECT_EQ(form->wedgieStack->currentWidget(), form->computingPage);
    expectTable(stack);
    box(1, 1)->setValue(box(1, 1)->value() - 30);
    EXPECT_EQ(stack->channels[0].thresholdMax, max0);
    expectTable(stack);

    // A cut plane moved: new region box and a new pass over it.
    stack->cropBox[0] = 3;
    stack->cropBox[1] = 17;
    stack->cropBox[2] = 2;
    stack->cropBox[3] = 15;
    stack->cropBox[4] = 4;
    stack->cropBox[5] = 9;
    stack->attributes->dimX = 0.2;
    stack->attributes->dimY = 0.2;
    stack->attributes->dimZ = 1.0;
    emit app->cutPlanesForm->renderAreaChanged();
    EXPECT_TRUE(form->lblDimensions->text().startsWith(QStringLiteral("X:  003- 017  Voxels 3.000000")));
    EXPECT_TRUE(form->lblDimensions->text().endsWith(QStringLiteral("total Voxels: 1260")));
    expectTable(stack);

    // The next time point.
    stack->setCurrentTimePoint(1);
    emit app->managerForm->timepointChanged();
    EXPECT_EQ(form->wedgieStack->currentWidget(), form->computingPage);
    expectTable(stack);

    // A region of one voxel, and a channel whose minimum exceeds its maximum.
    stack->cropBox[0] = stack->cropBox[1] = 5;
    stack->cropBox[2] = stack->cropBox[3] = 6;
    stack->cropBox[4] = stack->cropBox[5] = 7;
    box(1, 1)->setValue(20);
    box(0, 1)->setValue(60);
    expectTable(stack);
    EXPECT_EQ(shown(1), QStringList({"0", "0", "none", "none", "none", "none", "none"}));
    EXPECT_FALSE(form->lblEmpty->isHidden());
    EXPECT_EQ(form->lblEmpty->text(),
              QStringLiteral("Channel 1: no voxel of the region lies in its window, 60 to 20 (its minimum is above its "
                             "maximum)."));
    // The whole range again: the sentence goes once every channel counts.
    box(0, 1)->setValue(0);
    box(1, 1)->setValue(box(1, 1)->maximum());
    expectTable(stack);
    const std::vector<QStringList> numpy = expected(stack);
    EXPECT_EQ(form->lblEmpty->isHidden(), numpy[0][0] != "0" && numpy[1][0] != "0");
}

TEST_F(StatisticsTest, SamplesAboveTheBitDepthAreNotCounted)
{
    X = 9, Y = 8, Z = 6, C = 1, T = 1, bits = 12;
    VoxelArray* stack = makeStack({QJsonArray{0, 0, 0, 0, 5000}, QJsonArray{3, 2, 1, 0, 65535},
                                   QJsonArray{5, 7, 8, 0, 4096}});
    // A window wider than the bit depth reaches past the histogram.
    stack->channels[0].thresholdMin = 0;
    stack->channels[0].thresholdMax = 70000;
    app->createSadisticsForm(true);
    expectTable(stack);
    EXPECT_EQ(shown(0)[0], QString::number(9 * 8 * 6 - 3));
}

TEST_F(StatisticsTest, CopiesRowsOrTheSelectionAsTabSeparatedText)
{
    VoxelArray* stack = makeStack();
    app->createSadisticsForm(true);
    ASSERT_TRUE(results());
    const std::vector<QStringList> numpy = expected(stack);
    const QStringList rows = {"Total Voxels", "Total Intensity", "Mean Intensity", "Minimum", "Maximum", "Mode",
                              "Brightest"};
    QString text = QStringLiteral("\tChannel 0\tChannel 1\n");
    for (int r = 0; r < 7; ++r)
        text += rows[r] + "\t" + numpy[0][r] + "\t" + numpy[1][r] + "\n";
    using testsupport::readOwnClipboard;
    auto clipboardText = [] { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); };
    EXPECT_EQ(readOwnClipboard<QString>(
                  [&] {
                      QGuiApplication::clipboard()->clear();
                      QTest::keyClick(form->tblStats, Qt::Key_C, Qt::ControlModifier);
                  },
                  clipboardText, [](const QString& t) { return !t.isEmpty(); }),
              text);

    // A selection: exactly that rectangle, threshold cells as empty fields.
    form->tblStats->setRangeSelected(QTableWidgetSelectionRange(1, 1, 3, 1), true);
    EXPECT_EQ(readOwnClipboard<QString>(
                  [&] {
                      QTest::keyClick(form->tblStats->viewport(), Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
                  },
                  clipboardText, [](const QString& t) { return !t.isEmpty(); }),
              "\tChannel 1\nThreshold Max\t\nTotal Voxels\t" + numpy[1][0] + "\nTotal Intensity\t" + numpy[1][1]
                  + "\n");

    // Other keys do nothing; Escape does not close the dialog.
    QTest::keyClick(form, Qt::Key_Escape);
    QTest::keyClick(form, Qt::Key_C);
    EXPECT_TRUE(form->isVisible());
}

namespace {

// Counts the done events that reach the application.
class DoneEvents : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == application() && int(event->type()) == 1008)
            ++count;
        return false;
    }
};

// Holds each pass of the statistics thread at its start in `gate` while it
// lives; its end stops the pass in hand and waits for it.
class HeldPasses
{
public:
    HeldPasses(StatisticsThread* thread, std::function<void()> gate) : m_thread(thread)
    {
        m_thread->setRequestGate(std::move(gate));
    }
    ~HeldPasses()
    {
        m_thread->stop();
        m_thread->wait();
        m_thread->setRequestGate(nullptr);
    }
    HeldPasses(const HeldPasses&) = delete;
    HeldPasses& operator=(const HeldPasses&) = delete;

private:
    StatisticsThread* m_thread;
};

} // namespace

TEST_F(StatisticsTest, NoStackMovieAndHiddenDialog)
{
    // Large enough that a pass started by mistake is still running when
    // checked; one that ended shows as a done event.
    X = 256, Y = 256, Z = 48, C = 2, T = 1;
    DoneEvents done;
    app->installEventFilter(&done);
    // The passes that ran have ended and their events have arrived.
    auto settled = [this] {
        const bool idle = analysis::waitFor([this] { return !app->statisticsThread->isRunning(); });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return idle;
    };

    // Hidden: the region box follows a cut plane, but no pass starts.
    VoxelArray* stack = makeStack();
    stack->cropBox[5] = 4;
    emit app->cutPlanesForm->renderAreaChanged();
    EXPECT_TRUE(form->lblDimensions->text().contains(QStringLiteral("Z:  000- 004  Voxels")));
    EXPECT_FALSE(app->statisticsThread->isRunning());
    ASSERT_TRUE(settled());
    EXPECT_EQ(done.count, 0);

    // During a movie nothing is started or shown, but thresholds are written.
    app->createSadisticsForm(true);
    ASSERT_TRUE(results());
    ASSERT_TRUE(settled());
    EXPECT_EQ(done.count, 1);
    app->makingMovie = true;
    const QString before = form->lblDimensions->text();
    box(0, 0)->setValue(box(0, 0)->value() + 1);
    EXPECT_EQ(stack->channels[0].thresholdMin, box(0, 0)->value());
    EXPECT_FALSE(app->statisticsThread->isRunning());
    stack->cropBox[5] = 2;
    emit app->cutPlanesForm->renderAreaChanged();
    EXPECT_EQ(form->lblDimensions->text(), before);
    EXPECT_FALSE(app->statisticsThread->isRunning());
    ASSERT_TRUE(settled());
    EXPECT_EQ(done.count, 1);
    app->makingMovie = false;

    // "Configure..." says it is not ready.
    {
        Prompter::Script script;
        form->btnConfigure->click();
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].caption, QStringLiteral("Not ready"));
        EXPECT_EQ(script.asked()[0].text, QStringLiteral("Nothing to see here.  Move along."));
    }

    // The last stack closed while a pass runs (held at its start until the
    // close stops it): no stack, disabled, computing page.
    {
        StatisticsThread* thread = app->statisticsThread;
        std::atomic<bool> stoppedWhileHeld{false};
        const HeldPasses held(thread, [&] {
            stoppedWhileHeld = testsupport::holdUntil([thread] { return thread->stopping(); });
        });
        box(0, 1)->setValue(box(0, 1)->value() + 1);
        ASSERT_TRUE(thread->isRunning());
        app->closeAll();
        EXPECT_FALSE(thread->isRunning());
        EXPECT_TRUE(stoppedWhileHeld) << "the close did not stop the pass";
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isEnabled());
    EXPECT_EQ(form->lblDimensions->text(), QStringLiteral("No stack"));
    EXPECT_EQ(form->wedgieStack->currentWidget(), form->computingPage);
    ASSERT_TRUE(settled());
    done.count = 0;
    form->computeStatistics();
    form->updateThreshold();
    form->updateStatistics();
    EXPECT_FALSE(app->statisticsThread->isRunning());
    ASSERT_TRUE(settled());
    EXPECT_EQ(done.count, 0);
    app->removeEventFilter(&done);

    // Closing the dialog unchecks its Window item; a new stack enables it.
    form->close();
    EXPECT_FALSE(app->mainForm->windowStatisticsAction->isChecked());
    X = 23, Y = 17, Z = 11, C = 2, T = 2;
    makeStack();
    EXPECT_TRUE(form->isEnabled());
}

TEST_F(StatisticsTest, ARestartRightAfterAStartStopsTheFirstPass)
{
    makeStack();
    app->createSadisticsForm(true);
    ASSERT_TRUE(results());
    DoneEvents done;
    app->installEventFilter(&done);
    // Every pass waits at its start until it is asked to stop: none can end
    // before the restart or the stop that follows it, however the threads
    // are scheduled, and one whose stop is lost runs to its end.
    StatisticsThread* thread = app->statisticsThread;
    std::atomic<int> passes{0}, stoppedAtStart{0};
    const HeldPasses held(thread, [&] {
        ++passes;
        if (testsupport::holdUntil([thread] { return thread->stopping(); }))
            ++stoppedAtStart;
    });
    // Two restarts before the first pass has begun, then a stop: no pass
    // runs to its end, so no results arrive.
    for (int i = 0; i < 5; ++i) {
        form->computeStatistics();
        form->computeStatistics();
        thread->stop();
        thread->wait();
    }
    QCoreApplication::processEvents();
    app->removeEventFilter(&done);
    EXPECT_EQ(passes, 10);
    EXPECT_EQ(stoppedAtStart, 10);
    EXPECT_EQ(done.count, 0);
    EXPECT_EQ(form->wedgieStack->currentWidget(), form->computingPage);
}

// A pass whose thread cannot be made says so on the dialog's page and in the
// status bar instead of "Computing..." for ever, and the next request
// computes the table.
TEST_F(StatisticsTest, APassWithoutAThreadSaysSoAndTheNextOneComputes)
{
    VoxelArray* stack = makeStack();
    app->createSadisticsForm(true);
    ASSERT_TRUE(results());
    StatisticsThread* thread = app->statisticsThread;
    thread->finish(); // the next pass makes a new thread
    {
        thread->setStackSize(64u << 20); // not one the C library keeps
        testsupport::NoRoomForThreads full;
        ASSERT_TRUE(full.set());
        form->computeStatistics();
    }
    thread->setStackSize(0);
    EXPECT_FALSE(thread->isRunning());
    EXPECT_EQ(form->wedgieStack->currentWidget(), form->computingPage);
    EXPECT_TRUE(form->textLabel4->text().contains("no thread could be made")) << qPrintable(form->textLabel4->text());
    EXPECT_EQ(app->mainForm->statusBar()->currentMessage(), SadisticsForm::notStartedText(false));

    box(0, 1)->setValue(box(0, 1)->value() + 3);
    expectTable(stack);
    EXPECT_TRUE(form->textLabel4->text().contains("Computing...")) << qPrintable(form->textLabel4->text());
    EXPECT_TRUE(app->mainForm->statusBar()->currentMessage().isEmpty());
}
