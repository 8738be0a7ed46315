// The started program with a stack whose slice sets are made when the view
// first turns to them: every side shows what an upload of every set at once
// shows, and a stack closed while a set is being made leaves nothing behind.
#include "app/prompter.h"
#include "render/volume/progressevent.h"
#include "render/volume/texelwalker.h"
#include "tests/support/messagecapture.h"
#include "tests/support/waituntil.h"
#include "tests/ui/view/loadedview.h"

#include <QKeyEvent>
#include <limits>

using namespace loadfixtures;

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// Turns of the view (degrees about x, then y) that face each of the six
// sides of the stack, a little askew.
struct Turn
{
    double x, y;
};
const Turn turns[] = {{0, 30}, {0, 210}, {0, 120}, {0, 300}, {120, 0}, {300, 0}};

class SliceSetsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->mainForm, nullptr);
        view = app->currentView;
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(dir.isValid());
        oldDeferBytes = VoxelArray::deferBytes();
        view->resetView();
    }
    void TearDown() override
    {
        VoxelArray::setDeferBytes(oldDeferBytes);
        loadedview::closeEverything();
        view->resetView();
    }

    void turnTo(const Turn& turn)
    {
        view->resetView();
        view->rotate(turn.x, 0);
        view->rotate(turn.y, 1);
    }

    // Loads the file with the other slice sets left for later or not, and
    // grabs the view from every side; the orientations drawn go to `sides`.
    std::vector<QImage> framesFromEverySide(const QString& file, bool later, std::vector<int>* sides = nullptr)
    {
        std::vector<QImage> frames;
        VoxelArray::setDeferBytes(later ? 0 : std::numeric_limits<qint64>::max());
        EXPECT_TRUE(loadedview::loadStack({file}, LoadRequest::Texture2D));
        VoxelArray* stack = app->currentArray();
        if (stack == nullptr)
            return frames;
        int made = 0;
        for (int set = 0; set < 3; ++set)
            made += stack->sliceSetMade(0, set) ? 1 : 0;
        EXPECT_EQ(made, later ? 1 : 3);
        for (const Turn& turn : turns) {
            turnTo(turn);
            frames.push_back(loadedview::grab());
            if (sides)
                sides->push_back(view->drawnOrientation);
        }
        for (int set = 0; set < 3; ++set)
            EXPECT_TRUE(stack->sliceSetMade(0, set)) << set;
        // Drawn from the front again, where the next load starts.
        view->resetView();
        loadedview::grab();
        loadedview::closeEverything();
        return frames;
    }

    void expectSameFrames(const std::vector<QImage>& got, const std::vector<QImage>& want)
    {
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            ASSERT_FALSE(want[i].isNull()) << i;
            EXPECT_NE(loadedview::drawnBox(want[i]), QRect()) << "turn " << i << " shows nothing";
            EXPECT_TRUE(got[i] == want[i]) << "turn " << i;
        }
    }

    GelkApplication* app = nullptr;
    GelkWidget* view = nullptr;
    QTemporaryDir dir;
    qint64 oldDeferBytes = 0;
};

// Counts the progress boxes the render thread opens for the slice sets it
// makes; with `closeAtFirst`, closes the current stack as soon as the first
// one says a set is being made.
class SetProgressBoxes : public QObject
{
public:
    explicit SetProgressBoxes(bool closeAtFirst = false) : m_closeAtFirst(closeAtFirst)
    {
        qApp->installEventFilter(this);
    }
    ~SetProgressBoxes() override { qApp->removeEventFilter(this); }
    int opened = 0;
    bool closed() const { return m_closeAtFirst && opened > 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == qApp && e->type() == ProgressEvent::Type &&
            static_cast<ProgressEvent*>(e)->text().startsWith(QLatin1String("Making the")) && ++opened == 1 &&
            m_closeAtFirst)
            application()->closeStack(-1);
        return false;
    }

private:
    const bool m_closeAtFirst;
};

} // namespace

TEST_F(SliceSetsTest, EverySideShowsWhatAnUpFrontUploadShows)
{
    const QString file = writeMTiff(dir, "cells.tif", 40, 36, 28, 7);
    std::vector<int> sides;
    const std::vector<QImage> later = framesFromEverySide(file, true, &sides);
    const std::vector<QImage> upFront = framesFromEverySide(file, false);
    std::sort(sides.begin(), sides.end());
    EXPECT_EQ(sides, std::vector<int>({0, 1, 2, 3, 4, 5}));
    expectSameFrames(later, upFront);
}

TEST_F(SliceSetsTest, AStackClosedWhileASetIsMadeLeavesNothingForTheNext)
{
    // Large enough that its rows take a while to make.
    const QString first = writeMTiff(dir, "first.tif", 512, 1024, 120, 3);
    const QString second = writeMTiff(dir, "second.tif", 40, 36, 28, 11);
    VoxelArray::setDeferBytes(0);
    ASSERT_TRUE(loadedview::loadStack({first}, LoadRequest::Texture2D));
    {
        testsupport::MessageCapture messages;
        SetProgressBoxes closer(true);
        turnTo(turns[4]); // the rows
        view->startRendering();
        ASSERT_TRUE(testsupport::waitUntil([&] { return closer.closed(); }));
        EXPECT_EQ(app->arrayCount(), 0);
        // Closing stopped the pass in the middle of the rows.
        EXPECT_TRUE(messages.contains("The upload was stopped."));
    }
    // The next stack, drawn from every side, is all its own.
    const std::vector<QImage> later = framesFromEverySide(second, true);
    const std::vector<QImage> upFront = framesFromEverySide(second, false);
    expectSameFrames(later, upFront);
}

// A time-lapse uploads every set only of the time point shown; the others'
// sets are made as playback or a turn of the view reaches them, and every
// frame is what a load of every set at once shows.
TEST_F(SliceSetsTest, ATimeLapsePlayedFromEverySideShowsWhatAnUpFrontUploadShows)
{
    const int T = 3;
    std::vector<QStringList> lists;
    for (int t = 0; t < T; ++t)
        lists.push_back({writeMTiff(dir, QString("t%1.tif").arg(t), 40, 36, 28, 5 + t)}); // 28 slices
    // The view's "+" key, as often as it takes to show time point t.
    auto showTimePoint = [&](VoxelArray* stack, int t) {
        while (stack->currentTimePoint() != t) {
            QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier, QStringLiteral("+"));
            QCoreApplication::sendEvent(view, &plus);
        }
    };
    // Loads the time points (an up-front upload when the samples are not
    // kept) and plays them through with the view turned to every side.
    auto play = [&](bool conserve, std::vector<unsigned>* madeAtLoad) {
        std::vector<QImage> frames;
        EXPECT_TRUE(loadedview::loadTimePoints(lists, LoadRequest::Texture2D, conserve ? 28 : 0));
        VoxelArray* stack = app->currentArray();
        if (stack == nullptr || stack->numberOfTimePoints() != T)
            return frames;
        for (int t = 0; t < T; ++t) {
            unsigned made = 0;
            for (int set = 0; set < 3; ++set)
                made |= stack->sliceSetMade(t, set) ? 1u << set : 0u;
            madeAtLoad->push_back(made);
            EXPECT_EQ(stack->sliceSetsAtLoad(t), made) << t;
        }
        for (const Turn& turn : turns) {
            turnTo(turn);
            for (int t = 0; t < T; ++t) {
                showTimePoint(stack, t);
                frames.push_back(loadedview::grab());
            }
        }
        for (int t = 0; t < T; ++t)
            for (int set = 0; set < 3; ++set)
                EXPECT_TRUE(stack->sliceSetMade(t, set)) << t << " " << set;
        showTimePoint(stack, 0);
        view->resetView();
        loadedview::grab();
        loadedview::closeEverything();
        return frames;
    };
    std::vector<unsigned> later, upFront;
    const std::vector<QImage> played = play(false, &later);
    const std::vector<QImage> reference = play(true, &upFront);
    // Seen from the front at load: the first time point whole, the others' slices.
    EXPECT_EQ(later, std::vector<unsigned>({7u, 4u, 4u}));
    EXPECT_EQ(upFront, std::vector<unsigned>({7u, 7u, 7u}));
    expectSameFrames(played, reference);
    for (size_t i = 0; i + 1 < played.size(); i += T)
        EXPECT_FALSE(played[i] == played[i + 1]) << "turn " << i / T << ": the time points look alike";
}

// A time point whose slice set finds no memory shows no stack and says so
// once; a capture of such a frame is refused with the reason, and the first
// frame after the memory is back draws the time point. The tries after the
// first open no progress box: its closing would draw the view again, and
// that frame would try again, for as long as the memory is short.
TEST_F(SliceSetsTest, ASetWithoutMemoryIsMadeAtTheFirstFrameWithRoom)
{
    // Columns large enough for a progress box.
    const std::vector<QStringList> lists{{writeMTiff(dir, "t0.tif", 160, 256, 128, 5)},
                                         {writeMTiff(dir, "t1.tif", 160, 256, 128, 6)}};
    ASSERT_TRUE(loadedview::loadTimePoints(lists, LoadRequest::Texture2D));
    VoxelArray* stack = app->currentArray();
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->numberOfTimePoints(), 2);
    ASSERT_FALSE(stack->sliceSetMade(1, 1)); // the hidden time point's columns come later
    turnTo(turns[2]);                        // the columns
    EXPECT_NE(loadedview::drawnBox(loadedview::grab()), QRect());

    Prompter::Script boxes;
    SetProgressBoxes progress;
    setEncodeBufferLimit(16); // no work buffer for the columns
    stack->setCurrentTimePoint(1);
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_FALSE(app->captureFrame(nullptr, "no frame buffer", testsupport::HangGuardMs)) << frame;
        EXPECT_TRUE(app->grabbedImage.isNull()) << frame;
        EXPECT_TRUE(app->imageErrorString().startsWith("The columns of ")) << qPrintable(app->imageErrorString());
    }
    setEncodeBufferLimit(0);
    QCoreApplication::sendPostedEvents(app, int(ProgressEvent::Type));
    ASSERT_EQ(boxes.captions(), QStringList{"File load error"}) << "said once, not once a frame";
    EXPECT_TRUE(boxes.asked()[0].text.startsWith("The columns of ")) << qPrintable(boxes.asked()[0].text);
    EXPECT_FALSE(stack->sliceSetMade(1, 1));
    EXPECT_EQ(progress.opened, 1) << "a progress box for every try";

    // Nothing forces a rebuild: the next frame alone makes the set.
    EXPECT_NE(loadedview::drawnBox(loadedview::grab()), QRect());
    EXPECT_TRUE(stack->sliceSetMade(1, 1));
}
