// The stack-open dialog's timed load in the GUI thread, driven tick by tick
// as its timer would: the stack joins the application through addArray;
// Cancel and a file that cannot be read discard it.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/framegrab.h"
#include "render/volume/voxelarray.h"
#include "tests/threads/loadfixtures.h"
#include "ui/filechooser.h"
#include "ui/main/stackopenform.h"
#include "tests/support/startedapp.h"

#include <QCheckBox>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QTimer>

using namespace loadfixtures;

namespace {

// The variable exists for its initializer, which registers the environment before main() runs the
// tests. GoogleTest takes ownership of the object and deletes it, so nothing here may do so.
const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class TimedLoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        form = app->stackForm;
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(dir.isValid());
        app->closeAll();
        // Counted after closeAll(), so the tests compare against this number and need not assume
        // that it is zero.
        before = app->arrayCount();
    }
    void TearDown() override
    {
        // The form outlives each test, so what prepare() hung on it has to go. After a finished
        // load these pointers are already null and the deletes do nothing; after a failed
        // assertion they free what was left. A stack that joined the application is no longer
        // pendingArray, and closeAll() deals with it.
        delete form->loadProgress;
        form->loadProgress = nullptr;
        delete form->pendingArray;
        form->pendingArray = nullptr;
        // The timer is a member of the fixture and dies with it, so the form must not keep its
        // address.
        form->loadTimer = nullptr;
        app->closeAll();
    }

    // What nothing in the program sets up: the timer, the progress dialog,
    // the files per channel and the array.
    void prepare(const std::vector<QStringList>& files)
    {
        // The timer is connected but never started. Steps happen only when a test calls
        // processOneThingy() itself, which keeps the tick counts exact; the connection is there
        // for wasConnected() to test.
        form->loadTimer = &timer;
        QObject::connect(&timer, &QTimer::timeout, form, &StackOpenForm::processOneThingy);
        form->loadProgress = new QProgressDialog(QStringLiteral("Loading..."), QStringLiteral("Cancel"), 0, 100);
        form->fileList = files;
        form->pendingArray = new VoxelArray(false);
    }
    // True when the timer was still connected to the step (and is no longer).
    bool wasConnected()
    {
        // disconnect() returns true only if it found a connection to remove. Asking therefore
        // changes the answer: a second call gives false until prepare() connects again.
        return QObject::disconnect(&timer, &QTimer::timeout, form, &StackOpenForm::processOneThingy);
    }
    // Ticks until the load ends (the array added or discarded); the count of ticks.
    int tickUntilDone(int most = 100)
    {
        int ticks = 0;
        // The form clears pendingArray when a load ends, whether it succeeded or not, so callers
        // have to check the array count to tell which. The limit turns a load that never ends into
        // a wrong count instead of a hang.
        while (form->pendingArray != nullptr && ticks < most) {
            form->processOneThingy();
            ++ticks;
        }
        return ticks;
    }

    GelkApplication* app = nullptr;
    StackOpenForm* form = nullptr;
    QTemporaryDir dir;
    QTimer timer;
    int before = 0;
};

} // namespace

TEST_F(TimedLoadTest, ReadsThenEncodesOneFileATickAndAddsTheStack)
{
    Prompter::Script script;
    // One file for each of two channels, with a single time point.
    const QString red = writeMTiff(dir, "red.tif", 40, 32, 6, 3);
    const QString green = writeMTiff(dir, "green.tif", 40, 32, 6, 9);
    prepare({QStringList{red}, QStringList{green}});
    QSignalSpy added(app, &GelkApplication::currentArrayChanged);

    form->processOneThingy();
    EXPECT_EQ(form->loadProgress->labelText(), "Loading " + red);
    EXPECT_EQ(form->pendingArray->files.size(), 1u);
    EXPECT_EQ(app->arrayCount(), before) << "added before it was read";
    // The 1 is the tick made by hand above. Two files need one read and one upload each, so three
    // more ticks follow.
    const int ticks = 1 + tickUntilDone();
    EXPECT_EQ(ticks, 4) << "two reads and two uploads";
    // The load itself has to disconnect the timer at its end, or a running timer would keep
    // calling the step.
    EXPECT_FALSE(wasConnected());
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));

    ASSERT_EQ(app->arrayCount(), before + 1);
    EXPECT_FALSE(added.isEmpty());
    EXPECT_EQ(form->pendingArray, nullptr);
    EXPECT_EQ(form->loadProgress, nullptr);
    VoxelArray* stack = app->currentArray();
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->numberOfChannels(), 2);
    EXPECT_EQ(stack->numberOfTimePoints(), 1);
    EXPECT_EQ(stack->x(), 40);
    EXPECT_EQ(stack->z(), 6);
    EXPECT_EQ(stack->textureTarget(), GLenum(GL_TEXTURE_2D));
    EXPECT_TRUE(stack->isEncoded()) << stack->textures.size() << " textures, " << stack->quadLists.size() << " lists";
    EXPECT_GE(app->paletteCount(), 2);
    EXPECT_EQ(stack->channels[0].palette, 0);
    EXPECT_EQ(stack->channels[1].palette, 1);
    // The view draws it.
    FrameGrab grab(app->currentView);
    grab.setTimeout(testsupport::HangGuardMs);
    ASSERT_TRUE(grab.grab()) << grab.errorString().toStdString();
    const QImage frame = grab.take();
    // The corner pixel stands for the background, which relies on the stack not reaching the
    // corner of the view.
    const QRgb background = frame.pixel(0, 0);
    int drawn = 0;
    // Samples every second pixel both ways, about a quarter of the frame, so the threshold below
    // counts samples and not all drawn pixels.
    for (int y = 0; y < frame.height(); y += 2)
        for (int x = 0; x < frame.width(); x += 2)
            drawn += frame.pixel(x, y) != background;
    EXPECT_GT(drawn, 50);

    // A new load starts from the first file again.
    prepare({QStringList{green}});
    // One file makes one read and one upload, so nothing of the earlier load's position may carry
    // over.
    EXPECT_EQ(tickUntilDone(), 2);
    EXPECT_EQ(app->arrayCount(), before + 2);
}

TEST_F(TimedLoadTest, CancelDiscardsTheStack)
{
    Prompter::Script script;
    const QString a = writeMTiff(dir, "a.tif", 24, 24, 4, 1);
    const QString b = writeMTiff(dir, "b.tif", 24, 24, 4, 2);
    prepare({QStringList{a, b}}); // one channel, two time points
    form->processOneThingy();
    ASSERT_NE(form->pendingArray, nullptr);
    // cancel() only marks the dialog as cancelled; the load notices at its next tick, hence the
    // further step. The second file is still unread then.
    form->loadProgress->cancel();
    form->processOneThingy();
    EXPECT_FALSE(wasConnected());
    EXPECT_EQ(form->pendingArray, nullptr);
    EXPECT_EQ(app->arrayCount(), before);
    EXPECT_TRUE(script.asked().isEmpty());
}

TEST_F(TimedLoadTest, AFileThatCannotBeReadEndsTheLoadWithAMessage)
{
    Prompter::Script script;
    const QString good = writeMTiff(dir, "good.tif", 24, 24, 4, 1);
    const QString junk = dir.filePath("junk.xyz");
    {
        QFile f(junk);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes are no image, so the file exists and opens but cannot be decoded.
        f.write(QByteArray(300, '\x07'));
    }
    prepare({QStringList{good}, QStringList{junk}});
    tickUntilDone();
    EXPECT_EQ(form->pendingArray, nullptr);
    EXPECT_EQ(app->arrayCount(), before);
    // Exactly one message may appear, and it names the file that failed. The good file read before
    // it is discarded with the rest.
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "File load error");
    EXPECT_EQ(script.asked()[0].text, junk + " could not load.  Aborting!");
    EXPECT_FALSE(wasConnected());

    // Nothing to load: ends at once, no crash.
    prepare({});
    // The single tick finds no file, drops the empty array and asks nothing of the user.
    EXPECT_EQ(tickUntilDone(), 1);
    EXPECT_EQ(form->pendingArray, nullptr);
    EXPECT_EQ(app->arrayCount(), before);
}

TEST_F(TimedLoadTest, MultiChannelFileLoadsInOneCall)
{
    Prompter::Script script;
    const QString path = dir.filePath("two.tif");
    ASSERT_TRUE(writeStack({path}, MTIFF, 32, 24, 5, 2, 8, 4));
    form->fchMultiChannel->setFileName(QStringLiteral("  ") + path + QStringLiteral(" "));
    form->chkMultiTimeSeries->setChecked(false);
    // Neither prepare() nor ticks are needed on this path: the stack has joined the application by
    // the time the call returns.
    form->openZeissStack();
    EXPECT_EQ(form->fchMultiChannel->fileName(), path) << "the name is trimmed and written back";
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    ASSERT_EQ(app->arrayCount(), before + 1);
    VoxelArray* stack = app->currentArray();
    EXPECT_EQ(stack->numberOfChannels(), 2);
    EXPECT_EQ(stack->numberOfTimePoints(), 1);
    EXPECT_EQ(stack->x(), 32);
    EXPECT_FALSE(form->isVisible());

    // An empty name does nothing.
    form->fchMultiChannel->setFileName(QStringLiteral("   "));
    // The blanks trim down to an empty name, which ends the call without a new array and without a
    // message.
    form->openZeissStack();
    EXPECT_EQ(app->arrayCount(), before + 1);
    EXPECT_TRUE(script.asked().isEmpty());
}
