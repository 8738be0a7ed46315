// The driver fence against the list mutex. A view's frame holds the fence
// and then reads the palettes under the list mutex; every road of the
// application that touches the palette and key-frame lists while it makes,
// copies or deletes GL objects must take the fence first, or the two threads
// wait for each other for ever.
//
// Each case holds the fence in a "frame" thread, runs the road in the test
// thread with a GL context current (so palette copies upload and deletes
// reach the driver), waits until the road is asleep (stopped at the fence),
// and then takes the list mutex as the frame does. A road that holds the
// list mutex while it waits for the fence leaves the frame without it: the
// frame gives the fence up after a bounded wait and the case fails.
#include "app/gelkapp.h"
#include "render/gl/driverfence.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/view/keyframe.h"
#include "render/view/viewcontext.h"
#include "tests/render/glcontext.h"
#include "tests/support/waituntil.h"

#include <QColor>
#include <QFile>
#include <QMutex>
#include <gtest/gtest.h>
#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The scheduler state of a thread of this process ('R', 'S', 'D', ...).
char threadState(long tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const int close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
}

// How long the frame waits for the list mutex before it counts the wait as
// the two threads waiting for each other. Once the road is asleep at the
// fence nothing else holds the list mutex, so a sound road gives it at once.
constexpr int DeadlockBoundMs = 5000;

struct Road
{
    const char* name;
    // Sets the lists up, with the test's context current.
    std::function<void(GelkApplication*)> prepare;
    // The road itself, in the test thread with the context current.
    std::function<void(GelkApplication*)> run;
};

void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

std::unique_ptr<KeyFrame> frameWithPalettes(int palettes)
{
    auto frame = std::make_unique<KeyFrame>();
    for (int i = 0; i < palettes; ++i)
        frame->palettes.emplace_back(new Palette(QColor(Qt::green), 8));
    return frame;
}

class FenceOrderTest : public ::testing::TestWithParam<Road>
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app, nullptr);
        if (app->glInfoWidget == nullptr)
            ASSERT_TRUE(app->probeCapabilities());
        app->glInfoWidget->makeCurrent();
        clear();
    }
    void TearDown() override
    {
        app->glInfoWidget->makeCurrent();
        clear();
    }
    void clear()
    {
        app->clearKeyFrames();
        app->clearPalettes();
    }

    GelkApplication* app = nullptr;
    // Fragment programs: palettes are textures, uploaded when made or copied.
    gltest::ScopedRenderMode mode{2};
};

} // namespace

TEST_P(FenceOrderTest, AFrameHoldingTheFenceGetsTheListMutex)
{
    const Road& road = GetParam();
    road.prepare(app);

    const long roadThread = syscall(SYS_gettid);
    std::atomic<bool> fenceHeld{false}, roadStarted{false}, roadAsleep{false}, listTaken{false};
    std::atomic<bool> roadEnded{false};
    QMutex* listMutex = viewContext()->listMutex();
    std::thread frame([&] {
        // As a view's frame: the fence from its first GL call, then the
        // palettes under the list mutex.
        FrameFence fence;
        fence.take();
        fenceHeld = true;
        if (!testsupport::holdUntil([&] { return roadStarted.load(); }))
            return;
        // The road sleeps where it waits for the fence (or ends before).
        roadAsleep = testsupport::holdUntil([&] { return roadEnded || threadState(roadThread) == 'S'; });
        if (listMutex->tryLock(DeadlockBoundMs)) {
            listTaken = true;
            listMutex->unlock();
        }
        fence.release();
    });
    ASSERT_TRUE(testsupport::holdUntil([&] { return fenceHeld.load(); }));
    roadStarted = true;
    road.run(app);
    roadEnded = true;
    frame.join();

    EXPECT_TRUE(roadAsleep) << road.name << ": the road neither waited nor ended";
    EXPECT_TRUE(listTaken) << road.name << " held the list mutex while it waited for the fence that a frame held";
}

INSTANTIATE_TEST_SUITE_P(
    ListRoads, FenceOrderTest,
    ::testing::Values(
        // The movie maker's copy of the recorded key frames copies their palettes.
        Road{"copying the key frames",
             [](GelkApplication* app) {
                 app->appendKeyFrame(frameWithPalettes(2));
                 app->appendKeyFrame(frameWithPalettes(1));
             },
             [](GelkApplication* app) { EXPECT_EQ(app->keyFramesCopy().size(), size_t(2)); }},
        // Clearing the recorded key frames deletes their palettes' textures.
        Road{"clearing the key frames", [](GelkApplication* app) { app->appendKeyFrame(frameWithPalettes(2)); },
             [](GelkApplication* app) {
                 app->clearKeyFrames();
                 EXPECT_EQ(app->keyFrameCount(), 0);
             }},
        // A palette taken out of the list is deleted by its taker.
        Road{"taking a palette out",
             [](GelkApplication* app) { app->appendPalette(std::make_unique<Palette>(QColor(Qt::red), 8)); },
             [](GelkApplication* app) {
                 app->takePalette(0);
                 EXPECT_EQ(app->paletteCount(), 0);
             }}),
    [](const ::testing::TestParamInfo<Road>& info) {
        std::string name;
        bool upper = true;
        for (const char* c = info.param.name; *c; ++c) {
            if (*c == ' ') {
                upper = true;
                continue;
            }
            name += upper ? char(std::toupper(static_cast<unsigned char>(*c))) : *c;
            upper = false;
        }
        return name;
    });
