// The application object without a display: the owned stack, palette and
// key-frame lists, making a stack current, closing stacks in every order,
// and the progress and unknown-event handling.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/palette/palette.h"
#include "render/view/keyframe.h"
#include "render/volume/progressevent.h"
#include "render/volume/uploadprogress.h"
#include "render/volume/voxelarray.h"
#include "imagefile/stackprogressevent.h"
#include "threads/stacksavethread.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProgressDialog>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Leaves the application's lists empty whatever a test does.
class ApplicationTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app, nullptr);
        clear();
    }
    void TearDown() override { clear(); }

    void clear()
    {
        app->makingMovie = false;
        while (app->arrayCount() > 0)
            app->takeArray(0);
        app->clearPalettes();
        app->clearKeyFrames();
        app->setCurrentIndex(-1);
    }

    // Loads n empty stacks, each told apart by its width.
    std::vector<VoxelArray*> load(int n)
    {
        std::vector<VoxelArray*> made;
        for (int i = 0; i < n; ++i) {
            auto a = std::make_unique<VoxelArray>(10 + i, 1, 1, false);
            made.push_back(a.get());
            app->appendArray(std::move(a));
        }
        return made;
    }

    GelkApplication* app = nullptr;
};

} // namespace

TEST_F(ApplicationTest, CurrentIndexFollowsTheStackList)
{
    int changes = 0;
    const auto connection = QObject::connect(app, &GelkApplication::currentArrayChanged, [&] { ++changes; });
    EXPECT_TRUE(app->setCurrentIndex(-1));
    EXPECT_FALSE(app->setCurrentIndex(0)); // no stacks: index -1, still announced
    EXPECT_EQ(app->currentIndex(), -1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(app->currentArray(), nullptr);

    const std::vector<VoxelArray*> s = load(2);
    EXPECT_TRUE(app->setCurrentIndex(1));
    EXPECT_EQ(app->currentArray(), s[1]);
    EXPECT_FALSE(app->setCurrentIndex(2));
    EXPECT_FALSE(app->setCurrentIndex(-1)); // with stacks loaded, -1 is refused
    EXPECT_EQ(app->currentIndex(), 1);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(app->arrays(), s);
    EXPECT_EQ(app->array(2), nullptr);
    QObject::disconnect(connection);
}

TEST_F(ApplicationTest, PaletteListIsOwnedAndIndexed)
{
    EXPECT_TRUE(app->appendPaletteIfEmpty(std::make_unique<Palette>(QStringLiteral("a"), 8)));
    EXPECT_FALSE(app->appendPaletteIfEmpty(std::make_unique<Palette>(QStringLiteral("x"), 8)));
    EXPECT_EQ(app->appendPalette(std::make_unique<Palette>(QStringLiteral("b"), 8)), 1);
    EXPECT_EQ(app->paletteNames(), (QStringList{"0 - a", "1 - b"}));
    EXPECT_EQ(app->palette(2), nullptr);
    EXPECT_EQ(app->palette(-1), nullptr);

    std::unique_ptr<Palette> taken = app->takePalette(0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name(), QStringLiteral("a"));
    EXPECT_EQ(app->paletteNames(), (QStringList{"0 - b"}));
    app->clearPalettes();
    EXPECT_TRUE(app->paletteNames().isEmpty());
}

// The render thread appends key frames while the GUI thread reads the list.
TEST_F(ApplicationTest, KeyFramesAppendedFromOtherThreadsAreAllKept)
{
    constexpr int threads = 4, each = 200;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([this] {
            for (int i = 0; i < each; ++i)
                app->appendKeyFrame(std::make_unique<KeyFrame>());
        }));
        workers.back()->start();
    }
    int seen = 0;
    while (seen < threads * each)
        seen = std::max(seen, app->keyFrameCount()); // reads race with the appends
    for (auto& w : workers)
        w->wait();
    EXPECT_EQ(app->keyFrameCount(), threads * each);
    EXPECT_EQ(app->keyFramesCopy().size(), size_t(threads * each));
    EXPECT_EQ(app->takeKeyFrames().size(), size_t(threads * each));
    EXPECT_EQ(app->keyFrameCount(), 0);
}

TEST_F(ApplicationTest, ClosingAStackKeepsTheRightOneCurrent)
{
    struct Case {
        int stacks, current, closed, expectWidth;
    };
    // Widths 10, 11, 12, 13 are stacks A, B, C, D.
    const Case cases[] = {
        {3, 1, 0, 11},  // A, B, C with B current: closing A keeps B
        {3, 1, 1, 10},  // closing B makes A current
        {3, 1, 2, 11},  // closing C keeps B
        {4, 1, 2, 13},  // A, B, C, D with B current: closing C makes D current
        {3, 1, -1, 10}, // -1 closes the current stack
        {3, 0, 0, 11},  // closing the first, current stack leaves the next one at index 0
    };
    for (const Case& c : cases) {
        clear();
        load(c.stacks);
        app->setCurrentIndex(c.current);
        app->closeStack(c.closed);
        ASSERT_EQ(app->arrayCount(), c.stacks - 1);
        ASSERT_NE(app->currentArray(), nullptr) << "closed " << c.closed;
        EXPECT_EQ(app->currentArray()->x(), c.expectWidth) << "closed " << c.closed;
    }
}

TEST_F(ApplicationTest, ClosingTheOnlyStackAnnouncesIt)
{
    load(1);
    app->setCurrentIndex(0);
    int closed = 0, changed = 0;
    const auto a = QObject::connect(app, &GelkApplication::stackClosed, [&] { ++closed; });
    const auto b = QObject::connect(app, &GelkApplication::currentArrayChanged, [&] { ++changed; });
    app->closeStack(7); // past the end: nothing
    EXPECT_EQ(app->arrayCount(), 1);
    app->closeStack();
    EXPECT_EQ(app->arrayCount(), 0);
    EXPECT_EQ(app->currentIndex(), -1);
    EXPECT_EQ(closed, 1);
    EXPECT_GE(changed, 1);
    app->closeStack(); // nothing loaded: nothing
    EXPECT_EQ(closed, 1);
    QObject::disconnect(a);
    QObject::disconnect(b);
}

// Neither closing one stack nor closing everything pulls a stack from under
// a movie being made.
TEST_F(ApplicationTest, NothingClosesWhileAMovieIsMade)
{
    load(2);
    app->setCurrentIndex(1);
    app->appendPalette(std::make_unique<Palette>(QStringLiteral("kept"), 8));
    app->makingMovie = true;
    app->closeStack();
    app->closeStack(0);
    app->closeAll();
    EXPECT_EQ(app->arrayCount(), 2);
    EXPECT_EQ(app->currentIndex(), 1);
    EXPECT_EQ(app->paletteCount(), 1);

    app->makingMovie = false;
    int closed = 0;
    const auto c = QObject::connect(app, &GelkApplication::stackClosed, [&] { ++closed; });
    app->closeAll();
    EXPECT_EQ(app->arrayCount(), 0);
    EXPECT_EQ(app->paletteCount(), 0);
    EXPECT_EQ(app->currentIndex(), -1);
    EXPECT_EQ(closed, 1);
    QObject::disconnect(c);
}

TEST_F(ApplicationTest, FirstAddedStackGetsAGreyPalette)
{
    std::vector<QStringList> files{QStringList{"a.pic"}};
    app->addArray(new VoxelArray(4, 4, 4, false), files);
    EXPECT_EQ(app->currentIndex(), 0);
    ASSERT_EQ(app->paletteCount(), 1);
    EXPECT_EQ(app->palette(0)->red.size(), 256u);
    app->addArray(new VoxelArray(5, 4, 4, false), files);
    EXPECT_EQ(app->currentIndex(), 1);
    EXPECT_EQ(app->paletteCount(), 1);
}

TEST_F(ApplicationTest, ProgressEventsDriveOneDialog)
{
    Prompter::Script script;
    ProgressEvent first(QStringLiteral("Loading a"), 0, 200, false);
    QApplication::sendEvent(app, &first);
    ASSERT_NE(app->progressDialog, nullptr);
    QProgressDialog* dialog = app->progressDialog;
    EXPECT_EQ(dialog->maximum(), 200);
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Loading a"));
    EXPECT_EQ(dialog->objectName(), QStringLiteral("progress"));

    ProgressEvent absolute(QString(), 40, 100, false), relative(QString(), 10, false);
    QApplication::sendEvent(app, &absolute);
    EXPECT_EQ(dialog->value(), 40);
    QApplication::sendEvent(app, &relative);
    EXPECT_EQ(dialog->value(), 50);
    EXPECT_EQ(app->loadProgressBase(), 40);

    // A flip's progress never moves the load's base.
    StackProgressEvent flip(QStringLiteral("Flipping"), 7, -1);
    QApplication::sendEvent(app, &flip);
    EXPECT_EQ(dialog->value(), 7);
    EXPECT_EQ(app->loadProgressBase(), 40);

    ProgressEvent done(QStringLiteral("No such stack"), 0, true);
    QApplication::sendEvent(app, &done);
    EXPECT_EQ(dialog->value(), -1); // reset
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, QStringLiteral("File load error"));
    EXPECT_EQ(script.asked()[0].text, QStringLiteral("No such stack"));

    ProgressEvent quiet(QString(), 0, true);
    QApplication::sendEvent(app, &quiet);
    EXPECT_EQ(script.asked().size(), 1); // a done event without text only closes
    EXPECT_EQ(app->progressDialog, dialog); // the same dialog serves every load
}

// Uploads post their steps faster than the GUI thread takes them (a load
// from the command line uploads on the GUI thread itself): whatever their
// number, one event waits with the newest value, and a load of several time
// points shows its dialog once, not again at every time point's end.
TEST_F(ApplicationTest, UploadStepsWaitAsOneEventAndShowTheDialogOnce)
{
    class Counter : public QObject
    {
    public:
        int progressEvents = 0, shows = 0;
        bool eventFilter(QObject* watched, QEvent* e) override
        {
            if (watched == qApp && e->type() == ProgressEvent::Type)
                ++progressEvents;
            if (e->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched))
                ++shows;
            return false;
        }
    } counter;
    qApp->installEventFilter(&counter);
    ProgressEvent encoding(QStringLiteral("Encoding a"), 100, 200, false);
    QApplication::sendEvent(app, &encoding);
    QProgressDialog* dialog = app->progressDialog;
    ASSERT_NE(dialog, nullptr);
    QCoreApplication::processEvents();
    counter.shows = 0;
    counter.progressEvents = 0;
    const int steps = 74;
    // Three time points uploaded before the GUI thread looks.
    for (int t = 0; t < 3; ++t) {
        UploadProgress progress(steps);
        for (int i = 0; i < steps; ++i)
            progress.step();
    }
    QCoreApplication::sendPostedEvents(app, int(ProgressEvent::Type));
    EXPECT_EQ(counter.progressEvents, 1);
    EXPECT_EQ(dialog->value(), 199); // the newest, short of the end
    // Three more, each step taken as it comes (a loading thread's pace).
    for (int t = 0; t < 3; ++t) {
        UploadProgress progress(steps);
        for (int i = 0; i < steps; ++i) {
            progress.step();
            QCoreApplication::sendPostedEvents(app, int(ProgressEvent::Type));
        }
    }
    EXPECT_EQ(dialog->value(), 199);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(counter.shows, 0);
    qApp->removeEventFilter(&counter);
    ProgressEvent done(QString(), 0, true);
    QApplication::sendEvent(app, &done);
}

TEST_F(ApplicationTest, UnknownEventsAreNamed)
{
    Prompter::Script script;
    QEvent rotation(QEvent::Type(1001));
    QApplication::sendEvent(app, &rotation);
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, QStringLiteral("Unknown Event"));
    EXPECT_EQ(script.asked()[0].text, QStringLiteral("id 1001"));
}

TEST_F(ApplicationTest, TextureLimitsAndTick)
{
    EXPECT_EQ(app->textureLimit2D(), 1024);
    EXPECT_EQ(app->textureLimit3D(), 512);
    EXPECT_GT(app->secondsPerTick, 0.0);
    EXPECT_LT(app->secondsPerTick, 1e-3);
}

namespace {

// An export that takes a while and must not be cut off.
class SlowExport : public StackSaveThread
{
public:
    std::atomic<bool> wroteAll{false};

protected:
    void run() override
    {
        QThread::msleep(300);
        wroteAll = true;
    }
};

} // namespace

// At exit a running export is waited for, never terminated mid-write.
TEST_F(ApplicationTest, StoppingThreadsLetsAnExportFinish)
{
    SlowExport exporter;
    app->exportThread = &exporter;
    exporter.start();
    app->stopThreads();
    EXPECT_TRUE(exporter.wroteAll);
    EXPECT_TRUE(exporter.isFinished());
    app->exportThread = nullptr;
}

// The application object of this test program ends with the program: run
// one test of it again in a process of its own and read what the end wrote.
TEST_F(ApplicationTest, EndingTheApplicationSaysItCleanedUp)
{
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments({QStringLiteral("--gtest_filter=ApplicationTest.FirstAddedStackGetsAGreyPalette")});
    child.start();
    ASSERT_TRUE(child.waitForFinished(60000)) << child.errorString().toStdString();
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    EXPECT_TRUE(out.trimmed().endsWith("cleaned up after app")) << out.right(300).constData();
}
