// The movie maker of the running program on real stacks: the application
// started as the program starts it, stacks loaded by its loading thread,
// frames drawn by the view's render thread and grabbed from it. The files
// are read back by ffprobe, ffmpeg and identify. Boxes are answered by the
// prompter.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/texelwalker.h"
#include "render/volume/voxelarray.h"
#include "tests/threads/loadfixtures.h"
#include "ui/filechooser.h"
#include "ui/main/mainform.h"
#include "ui/main/stackopenform.h"
#include "ui/movie/movieaction.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/moviefiledialog.h"
#include "ui/movie/moviemakerform.h"
#include "ui/movie/presetmovie.h"
#include "ui/movie/snapshotform.h"
#include "ui/movie/snapshotsettings.h"
#include "ui/movie/viewcapture.h"
#include "tests/support/allocationfailure.h"
#include "tests/support/startedapp.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QOpenGLContext>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <iostream>
#include <limits>
#include <malloc.h>
#include <sstream>
#include <sys/resource.h>
#include <unistd.h>

using namespace loadfixtures;

namespace {

// The shared start-up, with the main window at the size these tests size
// their frames by.
class StartedApplication : public testsupport::StartedApp
{
public:
    void SetUp() override
    {
        if (application()->mainForm == nullptr)
            application()->initGL();
        if (application()->mainForm)
            application()->mainForm->resize(520, 420);
        StartedApp::SetUp();
    }
};

const auto* environment = ::testing::AddGlobalTestEnvironment(new StartedApplication);

bool haveTools()
{
    for (const char* tool : {"ffprobe", "ffmpeg", "identify"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return false;
    return true;
}

QString run(const QString& program, const QStringList& args, int* exitCode = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

QMap<QString, QString> probe(const QString& path)
{
    QMap<QString, QString> out;
    int code = 0;
    const QString text = run("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                         "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of",
                                         "default=nw=1", path},
                             &code);
    out["exit"] = QString::number(code);
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts)) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            out[line.left(eq)] = line.mid(eq + 1);
    }
    return out;
}

// Every frame of a movie as decoded by ffmpeg, RGB bytes.
std::vector<QByteArray> decode(const QString& path, int width, int height)
{
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    p.waitForFinished(120000);
    const QByteArray all = p.readAllStandardOutput();
    const int size = width * height * 3;
    std::vector<QByteArray> frames;
    for (int at = 0; size > 0 && at + size <= all.size(); at += size)
        frames.push_back(all.mid(at, size));
    return frames;
}

class MovieMakerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_NE(app->movieMakerForm, nullptr);
        ASSERT_NE(app->currentView, nullptr);
        ASSERT_TRUE(dir.isValid());
        if (!haveTools())
            GTEST_SKIP() << "ffprobe, ffmpeg or identify is missing";
        form = app->movieMakerForm;
        app->createMovieMakerForm(true);
        QCoreApplication::processEvents();
        // Off-screen frames take the size of the boxes; view grabs the view's.
        if (app->pbuffersUsable()) {
            form->spnWidth->setValue(320);
            form->spnHeight->setValue(240);
        }
    }
    void TearDown() override
    {
        if (form) {
            form->btnBatchMode->setChecked(false);
            form->hide();
        }
        waitForLoad();
        // The next tests of this program start without stacks.
        Prompter::Script script;
        app->closeAll();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    void waitForLoad()
    {
        EXPECT_TRUE(testsupport::waitUntil([this] { return !app->fileThread || !app->fileThread->isRunning(); }))
            << "the load never ended";
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }

    // Loads the files as the time points of one new current stack.
    VoxelArray* load(const std::vector<QStringList>& timePoints)
    {
        Prompter::Script script;
        const int before = app->arrayCount();
        app->stackForm->buildFileList_knownList(timePoints, 1, int(timePoints.size()));
        waitForLoad();
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
        EXPECT_EQ(app->arrayCount(), before + 1);
        return app->currentArray();
    }

    void choose(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    // A batch AVI over three stacks of 24 x 24 x 6 (samples 0, 80 and 160),
    // two frames per time point, of the frames and padding given.
    void batchOfThree(int frames, int padding)
    {
        const QString first = loadfixtures::writeBiorad(dir, "s_t0.pic", 24, 24, 6, 0);
        loadfixtures::writeBiorad(dir, "s_t1.pic", 24, 24, 6, 80);
        loadfixtures::writeBiorad(dir, "s_t2.pic", 24, 24, 6, 160);
        load({{first}});
        {
            Prompter::Script script;
            script.queue(Prompter::Answer::file(first));
            form->btnBatchMode->setChecked(true);
            ASSERT_EQ(form->seriesFiles.size(), 3u);
        }
        choose(form->cboMovieType, 4);
        form->spnTotalFrames->setValue(frames);
        form->spnFperPoint->setValue(2);
        form->spnBlank->setValue(padding);
        choose(form->cboFormat, 0);
    }

    // Saves the movie the dialog describes under name; no box expected.
    void save(const QString& name)
    {
        Prompter::Script script;
        form->fchPattern->setFileName(name);
        QTest::mouseClick(form->btnSave, Qt::LeftButton);
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    }

    // The roads that turn the view: one preset rotation about X, Y and Z in
    // turn, four frames each.
    void chooseRotation()
    {
        choose(form->cboMovieType, PresetMovie::Rotation);
        form->cboRotAxis->setCurrentIndex(6); // X, Y and Z in turn
        form->spnRotRotations->setValue(1);
        form->spnRotFrames->setValue(4);
    }

    // A preset rocking of 90 degrees about Y, saved as AVI under name.
    void saveRockingAvi(const QString& name)
    {
        choose(form->cboMovieType, PresetMovie::Rocking);
        form->cboRockAxis->setCurrentIndex(1);
        form->spnRockAngle->setValue(90);
        form->spnRockFperPoint->setValue(1);
        form->spnRockRotations->setValue(1);
        choose(form->cboFormat, 0);
        save(name);
    }

    // Movie maker 2 saves its one-turn script as PNG frames named after name,
    // and its script is left without actions.
    void saveOneTurnAsPng(MovieMaker2Form* form2, const QString& name)
    {
        scriptOneTurn(form2);
        form2->runFileDialog = [&](MovieFileDialog& d) {
            d.selectNameFilter(d.nameFilters().filter("PNG").value(0));
            d.selectFile(name);
            return int(QDialog::Accepted);
        };
        form2->save();
        form2->runFileDialog = nullptr;
        clearScript(form2);
    }

    // The link the preset movie maker or movie maker 2 (secondMaker) takes
    // its frames through, and the program's own put back.
    void setCapture(MovieMaker2Form* form2, bool secondMaker, std::unique_ptr<ViewCapture> capture)
    {
        if (secondMaker)
            form2->setCapture(std::move(capture));
        else
            form->setCapture(std::move(capture));
    }
    void putBackCapture(MovieMaker2Form* form2, bool secondMaker)
    {
        if (secondMaker)
            form2->setCapture(nullptr);
        else
            form->setCapture(std::make_unique<ViewCapture>());
    }

    // Movie maker 2's script without actions.
    static void clearScript(MovieMaker2Form* form2)
    {
        for (int c = 0; c < form2->script().count(); ++c)
            form2->script().at(c)->actions.clear();
    }

    // Movie maker 2's script: one turn about X and Y in its first key frame,
    // nothing else.
    static void scriptOneTurn(MovieMaker2Form* form2)
    {
        clearScript(form2);
        MovieAction turn(ActionRotation);
        turn.x = 1;
        turn.y = 1;
        form2->script().at(0)->addAction(turn);
    }

    GelkApplication* app = nullptr;
    MovieMakerForm* form = nullptr;
    QTemporaryDir dir;
};

} // namespace

TEST_F(MovieMakerTest, RotationAsAviPngAndRaw)
{
    load({{writeBiorad(dir, "cells.pic", 48, 40, 12, 30)}});
    choose(form->cboMovieType, 2);
    form->cboRotAxis->setCurrentIndex(6);
    form->spnRotRotations->setValue(2);
    form->spnRotFrames->setValue(10);
    form->cboFrameRate->setCurrentIndex(1);
    choose(form->cboFormat, 0);
    GelkWidget* view = app->currentView;
    view->changeVoxelRotation(10, 20, 30);
    const QString avi = dir.filePath("cells.avi");
    save(avi);
    const int w = form->spnWidth->value(), h = form->spnHeight->value();
    if (app->pbuffersUsable())
        EXPECT_EQ(QSize(w, h), QSize(320, 240));
    else
        EXPECT_EQ(QSize(w, h), view->size());
    auto p = probe(avi);
    EXPECT_EQ(p["codec_name"], "rawvideo");
    EXPECT_EQ(p["nb_read_frames"], "60");
    EXPECT_EQ(p["r_frame_rate"], "5/1");
    EXPECT_EQ(p["width"], QString::number(w));
    EXPECT_EQ(p["height"], QString::number(h));
    int code = 1;
    const QString errors = run("ffmpeg", {"-v", "error", "-i", avi, "-f", "null", "-"}, &code);
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(errors.trimmed().isEmpty()) << qPrintable(errors);
    // The frames differ as the stack turns; the view is back where it was.
    const auto frames = decode(avi, w, h);
    ASSERT_EQ(frames.size(), 60u);
    EXPECT_NE(frames[0], frames[5]);
    EXPECT_EQ(view->rotation[0], 10);
    EXPECT_EQ(view->rotation[2], 30);
    EXPECT_FALSE(app->makingMovie);

    choose(form->cboFormat, 1);
    save(dir.filePath("cells.png"));
    QStringList pngs;
    for (int f = 0; f < 60; ++f)
        pngs << dir.filePath(QString::asprintf("cells%.4d.png", f));
    const QString sizes = run("identify", QStringList{"-format", "%w %h\n"} + pngs, &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sizes.count(QString("%1 %2\n").arg(w).arg(h)), 60);
    EXPECT_FALSE(QFile::exists(dir.filePath("cells0060.png")));

    choose(form->cboFormat, 3);
    save(dir.filePath("cells.raw"));
    for (int f = 0; f < 60; ++f)
        EXPECT_EQ(QFileInfo(dir.filePath(QString::asprintf("cells%.4d.raw", f))).size(), qint64(w) * h * 3) << f;
    // The raw frame holds the same picture as the AVI frame.
    QFile raw(dir.filePath("cells0007.raw"));
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), frames[7]);
}

// A movie saved before its stack has arrived: the stack named on the
// command line is read on the loading thread and added once the event
// that brings it is handled, after the windows are up. The Save waits for
// that stack and makes the movie of it; with no stack at all, and none on
// its way, it says so and writes nothing.
TEST_F(MovieMakerTest, ASaveBeforeTheStackHasArrivedWaitsForItOrSaysThereIsNone)
{
    ASSERT_EQ(app->arrayCount(), 0);
    choose(form->cboMovieType, PresetMovie::Rotation);
    form->cboRotAxis->setCurrentIndex(1);
    form->spnRotRotations->setValue(1);
    form->spnRotFrames->setValue(4);
    choose(form->cboFormat, 3); // numbered raw frames
    {
        Prompter::Script script;
        form->fchPattern->setFileName(dir.filePath("none.raw"));
        QTest::mouseClick(form->btnSave, Qt::LeftButton);
        EXPECT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked().value(0).caption, QString("Movie Error"));
        EXPECT_EQ(script.asked().value(0).text, QString("There is no stack to make a movie of."));
        EXPECT_TRUE(QDir(dir.path()).entryList({"none*"}).isEmpty());
        EXPECT_FALSE(app->makingMovie);
        EXPECT_TRUE(form->btnSave->isEnabled());
    }

    const QString file = writeBiorad(dir, "late.pic", 32, 24, 8, 200);
    Prompter::Script script;
    app->setCommandLineArguments({"gelk2", file});
    app->openCommandLineFiles();
    app->setCommandLineArguments({});
    // Not yet there: its event waits for the event loop.
    ASSERT_EQ(app->arrayCount(), 0);
    form->fchPattern->setFileName(dir.filePath("late.raw"));
    QTest::mouseClick(form->btnSave, Qt::LeftButton);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_EQ(app->currentArray()->files.front()->attributes().fileZ, 8);
    const qint64 frameBytes = qint64(form->spnWidth->value()) * form->spnHeight->value() * 3;
    ASSERT_GT(frameBytes, 0);
    for (int f = 0; f < 4; ++f) {
        QFile raw(dir.filePath(QString::asprintf("late%.4d.raw", f)));
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly)) << f;
        const QByteArray bytes = raw.readAll();
        EXPECT_EQ(bytes.size(), frameBytes) << f;
        // The stack is drawn: the frame is not the bare background.
        EXPECT_NE(bytes.count(bytes.at(0)), bytes.size()) << f;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("late0004.raw")));
    EXPECT_FALSE(app->makingMovie);
}

TEST_F(MovieMakerTest, RockingComesBackEachCycle)
{
    load({{writeBiorad(dir, "rock.pic", 40, 32, 10, 30)}});
    choose(form->cboMovieType, 3);
    form->cboRockAxis->setCurrentIndex(2);
    form->spnRockFperPoint->setValue(30);
    form->spnRockAngle->setValue(30);
    form->spnRockRotations->setValue(2);
    choose(form->cboFormat, 0);
    const QString avi = dir.filePath("rock.avi");
    save(avi);
    const int w = form->spnWidth->value(), h = form->spnHeight->value();
    EXPECT_EQ(probe(avi)["nb_read_frames"], "240");
    const auto frames = decode(avi, w, h);
    ASSERT_EQ(frames.size(), 240u);
    EXPECT_EQ(frames[120], frames[0]);
    EXPECT_NE(frames[30], frames[0]);
}

TEST_F(MovieMakerTest, PaddingBetweenPassesOfTheTimePoints)
{
    load({{writeBiorad(dir, "t0.pic", 32, 32, 8, 0)},
          {writeBiorad(dir, "t1.pic", 32, 32, 8, 70)},
          {writeBiorad(dir, "t2.pic", 32, 32, 8, 140)}});
    ASSERT_EQ(app->currentArray()->numberOfTimePoints(), 3);
    choose(form->cboMovieType, 2);
    form->cboRotAxis->setCurrentIndex(1);
    form->spnRotRotations->setValue(1);
    form->spnRotFrames->setValue(40);
    form->spnFperPoint->setValue(2);
    form->spnBlank->setValue(5);
    choose(form->cboFormat, 0);
    const QString avi = dir.filePath("pad.avi");
    save(avi);
    const int w = form->spnWidth->value(), h = form->spnHeight->value();
    EXPECT_EQ(probe(avi)["nb_read_frames"], "44");
    const auto frames = decode(avi, w, h);
    ASSERT_EQ(frames.size(), 44u);
    // A padding block is one picture for the whole block (off-screen the
    // cleared background, from the view the view as it stands); the frame
    // after it turns on.
    for (int start : {6, 17, 28, 39}) {
        for (int f = start + 1; f < start + 5; ++f)
            EXPECT_EQ(frames[size_t(f)], frames[size_t(start)]) << "frame " << f;
        if (start + 5 < 44)
            EXPECT_NE(frames[size_t(start + 5)], frames[size_t(start)]) << "after " << start;
    }
    EXPECT_NE(frames[1], frames[0]);
    form->spnBlank->setValue(0);
    form->spnFperPoint->setValue(1);
}

TEST_F(MovieMakerTest, BatchOverASeries)
{
    // The summary of a series of ten with an unrelated file beside it.
    QTemporaryDir ten;
    for (int t = 0; t < 10; ++t)
        writeBiorad(ten, QString("cell_t%1.pic").arg(t, 2, 10, QLatin1Char('0')), 16, 16, 4, t);
    {
        QFile notes(ten.filePath("notes.txt"));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("cell_t03 was bleached");
    }
    load({{ten.filePath("cell_t00.pic")}});
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(ten.filePath("cell_t05.pic")));
        form->btnBatchMode->setChecked(true);
        ASSERT_EQ(script.captions(), (QStringList{"Select first stack", "Matches"}));
        EXPECT_EQ(script.asked()[0].name, "all files");
        EXPECT_EQ(script.asked()[1].text, "Matched 10 files. cell_t00.pic ... cell_t09.pic.\n10 time points.");
        EXPECT_EQ(form->seriesFiles.size(), 10u);
        form->btnBatchMode->setChecked(false);
    }

    // Three stacks, two frames per time point, no padding, twelve frames.
    ASSERT_NO_FATAL_FAILURE(batchOfThree(12, 0));
    // The view before the movie, grabbed as the program grabs it.
    VoxelArray* stack = app->currentArray();
    const ImageFile* own = stack->files[0].get();
    const int usePbuffers = app->usePbuffers;
    app->usePbuffers = 0;
    ASSERT_TRUE(app->captureFrame(nullptr, "no buffer", testsupport::HangGuardMs));
    const QImage before = app->grabbedImage;
    app->grabbedImage = QImage();
    app->usePbuffers = usePbuffers;
    std::stringstream out;
    std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
    save(dir.filePath("batch.avi"));
    std::cout.rdbuf(previous);
    int reads = 0;
    const std::string text = out.str();
    for (size_t at = text.find("enter ImageFile::read"); at != std::string::npos;
         at = text.find("enter ImageFile::read", at + 1))
        ++reads;
    EXPECT_EQ(reads, 3);
    const int w = form->spnWidth->value(), h = form->spnHeight->value();
    const auto frames = decode(dir.filePath("batch.avi"), w, h);
    ASSERT_EQ(frames.size(), 12u);
    // Stack 0 at frames 0-1 and 6-7, stack 1 at 2-3 and 8-9, stack 2 at 4-5 and 10-11.
    for (int t = 0; t < 3; ++t)
        for (int f : {2 * t + 1, 2 * t + 6, 2 * t + 7})
            EXPECT_EQ(frames[size_t(f)], frames[size_t(2 * t)]) << "stack " << t << " frame " << f;
    EXPECT_NE(frames[0], frames[2]);
    EXPECT_NE(frames[2], frames[4]);
    EXPECT_NE(frames[0], frames[4]);
    form->spnFperPoint->setValue(1);
    // Afterwards the stack and its textures are its own again.
    EXPECT_EQ(stack->files[0].get(), own);
    app->usePbuffers = 0;
    ASSERT_TRUE(app->captureFrame(nullptr, "no buffer", testsupport::HangGuardMs));
    EXPECT_EQ(app->grabbedImage, before);
    app->grabbedImage = QImage();
    app->usePbuffers = usePbuffers;
    // The loads and uploads of the batch leave no progress box up, whether
    // the batch ran to its end or was cancelled after its first frame.
    auto progressShown = [this] {
        QCoreApplication::processEvents();
        return app->progressDialog != nullptr && app->progressDialog->isVisible();
    };
    EXPECT_FALSE(progressShown()) << "the finished batch left its progress box";
    // Nor do the uploads, made in this thread, keep their work buffer.
    EXPECT_EQ(heldEncodeBufferBytes(), 0) << "after the finished batch";
    QTimer::singleShot(0, form, [this] { QTest::mouseClick(form->btnCancel, Qt::LeftButton); });
    save(dir.filePath("cancelled.avi"));
    EXPECT_FALSE(app->makingMovie);
    EXPECT_FALSE(progressShown()) << "the cancelled batch left its progress box";
    EXPECT_EQ(heldEncodeBufferBytes(), 0) << "after the cancelled batch";
    form->btnBatchMode->setChecked(false);
}

// The program's view link, cancelling the movie at one of its captures.
class CancellingCapture : public ViewCapture
{
public:
    CancellingCapture(MovieMakerForm* form, int at) : m_form(form), m_at(at) {}
    bool capture(bool padding, QImage& image) override
    {
        if (m_captures++ == m_at)
            m_form->cancel();
        return ViewCapture::capture(padding, image);
    }

private:
    MovieMakerForm* m_form;
    int m_at;
    int m_captures = 0;
};

TEST_F(MovieMakerTest, ACancelledBatchAviHoldsTheFramesMade)
{
    // Three stacks, two frames per time point and two padding frames after
    // each pass: sixteen frames, of which stack 0 makes 0-1 and 8-9 before
    // stack 1 makes 2-3 and 10-11.
    ASSERT_NO_FATAL_FAILURE(batchOfThree(16, 2));
    // Cancelled while frame 2 is made, the fifth frame captured.
    form->setCapture(std::make_unique<CancellingCapture>(form, 4));
    const QString avi = dir.filePath("cancelled.avi");
    save(avi);
    form->setCapture(std::make_unique<ViewCapture>());
    form->spnFperPoint->setValue(1);
    form->spnBlank->setValue(0);

    // The movie holds those five frames, and its header and index say so.
    const QString text = run("ffprobe", {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=nb_frames,r_frame_rate:format=duration", "-of", "default=nw=1", avi});
    QMap<QString, QString> values;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        values[line.section('=', 0, 0)] = line.section('=', 1);
    EXPECT_EQ(values["nb_frames"], "5") << qPrintable(text);
    const QStringList rate = values["r_frame_rate"].split('/');
    ASSERT_EQ(rate.size(), 2) << qPrintable(text);
    EXPECT_NEAR(values["duration"].toDouble(), 5 * rate[1].toDouble() / rate[0].toDouble(), 0.01);
    const auto p = probe(avi);
    EXPECT_EQ(p["nb_read_frames"], "5");
    const int w = form->spnWidth->value(), h = form->spnHeight->value();
    const auto frames = decode(avi, w, h);
    ASSERT_EQ(frames.size(), 5u);
    // Frames 0, 1, 2 in order, then 8 and 9 of stack 0 (as 0 and 1).
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_EQ(frames[3], frames[0]);
    EXPECT_EQ(frames[4], frames[0]);
    EXPECT_NE(frames[2], frames[0]);
    EXPECT_FALSE(app->makingMovie);
}

// A frame whose slices cannot be made (no memory for the hidden time
// point's columns on a turned view) stops the movie with the reason: the
// movie holds the frames drawn before it, no black frame stands for it, and
// with the memory back the same movie is whole.
TEST_F(MovieMakerTest, AFrameThatCannotBeDrawnStopsTheMovieWithTheReason)
{
    VoxelArray* stack = load({{writeBiorad(dir, "m0.pic", 32, 32, 8, 40)}, {writeBiorad(dir, "m1.pic", 32, 32, 8, 120)}});
    ASSERT_NE(stack, nullptr);
    ASSERT_FALSE(stack->sliceSetMade(1, 1)) << "the hidden time point's columns are made when first drawn";
    app->currentView->changeVoxelRotation(0, 120, 0); // the columns face the viewer
    choose(form->cboMovieType, PresetMovie::TimeOnly);
    form->spnTotalFrames->setValue(2);
    form->spnFperPoint->setValue(1);
    form->spnBlank->setValue(0);
    choose(form->cboFormat, 0);
    const QString avi = dir.filePath("stopped.avi");
    {
        Prompter::Script script;
        setEncodeBufferLimit(16);
        form->fchPattern->setFileName(avi);
        QTest::mouseClick(form->btnSave, Qt::LeftButton);
        setEncodeBufferLimit(0);
        // What the drawing posted on the way has arrived too: the same
        // failure gives this one box, no "File load error" beside it.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(script.captions(), QStringList{"Movie Error"});
        const QString text = script.asked()[0].text;
        EXPECT_TRUE(text.startsWith("The frame could not be drawn. The columns of ")) << qPrintable(text);
        EXPECT_TRUE(text.endsWith("\nThe movie " + avi + " holds 1 of its 2 frames.")) << qPrintable(text);
    }
    EXPECT_EQ(probe(avi)["nb_read_frames"], "1");
    EXPECT_FALSE(app->makingMovie);
    EXPECT_TRUE(form->btnSave->isEnabled());

    const QString whole = dir.filePath("whole.avi");
    save(whole);
    const int w = form->spnWidth->value(), h = form->spnHeight->value();
    const auto frames = decode(whole, w, h);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_NE(frames[1], frames[0]) << "the second time point is drawn";
    EXPECT_NE(frames[1], QByteArray(frames[1].size(), frames[1][0])) << "the second frame shows the stack";
}

TEST_F(MovieMakerTest, CancelDuringAnAvi)
{
    load({{writeBiorad(dir, "c.pic", 32, 32, 8, 30)}});
    choose(form->cboMovieType, 2);
    form->cboRotAxis->setCurrentIndex(0);
    form->spnRotRotations->setValue(1);
    form->spnRotFrames->setValue(100);
    choose(form->cboFormat, 0);
    GelkWidget* view = app->currentView;
    view->changeVoxelRotation(15, 25, 35);
    QTimer::singleShot(1500, form, [this] { QTest::mouseClick(form->btnCancel, Qt::LeftButton); });
    const QString avi = dir.filePath("cancel.avi");
    save(avi);
    const auto p = probe(avi);
    EXPECT_EQ(p["exit"], "0");
    const int made = p["nb_read_frames"].toInt();
    EXPECT_GT(made, 0);
    EXPECT_LT(made, 100);
    EXPECT_EQ(view->rotation[0], 15);
    EXPECT_EQ(view->rotation[1], 25);
    EXPECT_EQ(view->rotation[2], 35);
    EXPECT_FALSE(app->makingMovie);
    EXPECT_TRUE(form->btnSave->isEnabled());
}

// The dialog is made before the settings say whether frames may be drawn
// off-screen: the size boxes follow that setting each time it is shown, and
// a movie of another shape than the view shows a square stack square.
TEST_F(MovieMakerTest, OutputSizeIsKnownWhenShownAndKeepsTheViewsAspect)
{
    const int saved = app->usePbuffers;
    form->hide();
    app->usePbuffers = 0;
    form->show();
    EXPECT_FALSE(form->spnWidth->isEnabled());
    EXPECT_TRUE(form->spnHeight->toolTip().startsWith("Sorry you're video card does not support Pbuffers.\n"));
    form->spnWidth->setValue(640);
    EXPECT_EQ(form->imageWidth(), app->currentView->width());
    form->hide();
    app->usePbuffers = 1;
    if (!app->pbuffersUsable()) {
        app->usePbuffers = saved;
        GTEST_SKIP() << "this display draws no frames off-screen";
    }
    form->show();
    EXPECT_TRUE(form->spnWidth->isEnabled());
    EXPECT_TRUE(form->spnHeight->isEnabled());
    EXPECT_EQ(form->spnWidth->toolTip(), "Width in pixels of movie output.");
    EXPECT_EQ(form->spnHeight->toolTip(), "Height in pixels of movie output.");
    EXPECT_EQ(form->imageWidth(), 640);

    // Bright everywhere: seen straight on, a square.
    const QString path = dir.filePath("square.pic");
    ImageFile stack(48, 48, 6, 1, 8);
    for (int k = 0; k < 6; ++k)
        for (int j = 0; j < 48; ++j)
            for (int i = 0; i < 48; ++i)
                *stack.byteVoxel(i, j, k, 0) = 255;
    ASSERT_TRUE(stack.write({path}, BIORAD, 8, true));
    load({{path}});
    choose(form->cboMovieType, 2);
    form->cboRotAxis->setCurrentIndex(2); // about the viewing axis: a square every quarter turn
    form->spnRotRotations->setValue(1);
    form->spnRotFrames->setValue(4);
    choose(form->cboFormat, 0);
    form->spnWidth->setValue(400);
    form->spnHeight->setValue(300);
    app->currentView->changeVoxelRotation(0, 0, 0);
    const QString avi = dir.filePath("wide.avi");
    save(avi);
    const auto frames = decode(avi, 400, 300);
    ASSERT_EQ(frames.size(), 4u);
    for (size_t f = 0; f < frames.size(); f += 2) {
        QRect box;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 400; ++x) {
                const uchar* px = reinterpret_cast<const uchar*>(frames[f].constData()) + 3 * (y * 400 + x);
                if (qGray(px[0], px[1], px[2]) > 60)
                    box |= QRect(x, y, 1, 1);
            }
        ASSERT_FALSE(box.isEmpty()) << "frame " << f;
        EXPECT_NEAR(double(box.width()) / box.height(), 1.0, 0.03) << "frame " << f << ": " << box.width() << " x "
                                                                   << box.height();
        EXPECT_NEAR(box.center().x(), 200.0, 2.0) << "frame " << f;
    }
    app->usePbuffers = saved;
}

// Off-screen, a movie frame is drawn once: into the buffer, not on the view
// as well. The fragment program is made again for every frame, and every
// program made for the movie is gone afterwards.
TEST_F(MovieMakerTest, OffscreenFramesAreDrawnOnceAndTheirProgramsDeleted)
{
    const int saved = app->usePbuffers;
    app->usePbuffers = 1;
    GelkWidget* view = app->currentView;
    if (!app->pbuffersUsable() || view->renderMode == RenderPalettedTextures) {
        app->usePbuffers = saved;
        GTEST_SKIP() << "this display draws no frames off-screen with fragment programs";
    }
    form->hide();
    form->show();
    load({{writeBiorad(dir, "turn.pic", 32, 32, 8, 30)}});
    choose(form->cboMovieType, 2);
    form->cboRotAxis->setCurrentIndex(1);
    form->spnRotRotations->setValue(1);
    form->spnRotFrames->setValue(12);
    choose(form->cboFormat, 0);
    form->spnWidth->setValue(160);
    form->spnHeight->setValue(120);
    view->stopRendering();
    const GLuint before = FragmentProgram::getProgramId();
    const long long viewFrames = view->renderThread->frameCount();
    form->programGenerated = 0;
    const QString avi = dir.filePath("turn.avi");
    save(avi);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !view->renderThread->isRunning(); }));
    // The view draws the state it returns to, not the movie's twelve frames.
    EXPECT_LE(view->renderThread->frameCount() - viewFrames, 3);
    const auto frames = decode(avi, 160, 120);
    ASSERT_EQ(frames.size(), 12u);
    EXPECT_NE(frames[0], frames[3]); // the frames still turn

    // One program for the buffer and one per frame, all deleted; the view
    // made its own again after the movie.
    const GLuint after = FragmentProgram::getProgramId();
    EXPECT_GT(GLuint(form->programGenerated), before);
    EXPECT_GE(after - before, 13u);
    app->glInfoWidget->makeCurrent();
    typedef GLboolean (*IsProgram)(GLuint);
    const auto isProgram =
        reinterpret_cast<IsProgram>(QOpenGLContext::currentContext()->getProcAddress("glIsProgramARB"));
    ASSERT_NE(isProgram, nullptr);
    int left = 0;
    for (GLuint id = before + 1; id < after; ++id)
        left += isProgram(id) ? 1 : 0;
    app->glInfoWidget->doneCurrent();
    EXPECT_EQ(left, 0) << "programs of the movie still there, of " << (after - before - 1);
    app->usePbuffers = saved;
}

namespace {
// The process's address space (what a limit counts) and the allocator's
// bytes in use, in bytes.
qint64 addressSpace()
{
    unsigned long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1)
            pages = 0;
        std::fclose(f);
    }
    return qint64(pages) * sysconf(_SC_PAGESIZE);
}
qint64 bytesInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return qint64(m.uordblks) + qint64(m.hblkhd);
}
} // namespace

// What a movie makes for itself is given back when it ends, whatever the
// end: the off-screen buffer, the frames and the AVI writer with its frame
// buffer. Frames of 2048 x 1536 pixels (12 MiB each) against the
// allocator's bytes in use, each movie against the one before (a movie
// leaves less than a third of a frame behind); every slice set of the
// stack is made at the load, so the stack itself takes nothing more while
// the movie turns it.
TEST_F(MovieMakerTest, AMovieGivesBackWhatItMadeForItself)
{
    const int saved = app->usePbuffers;
    app->usePbuffers = 1;
    if (!app->pbuffersUsable()) {
        app->usePbuffers = saved;
        GTEST_SKIP() << "this display draws no frames off-screen";
    }
    const qint64 oldDefer = VoxelArray::deferBytes();
    VoxelArray::setDeferBytes(std::numeric_limits<qint64>::max());
    load({{writeBiorad(dir, "turn.pic", 32, 32, 8, 30)}});
    VoxelArray::setDeferBytes(oldDefer);
    choose(form->cboMovieType, 2);
    form->cboRotAxis->setCurrentIndex(1);
    form->spnRotRotations->setValue(1);
    form->spnRotFrames->setValue(4);
    const auto settled = [] {
        testsupport::grabView();
        malloc_trim(0);
        return bytesInUse();
    };
    // A first movie of small frames: what any first frame makes and keeps
    // (compiled programs, caches) is not the movie's.
    choose(form->cboFormat, 1);
    save(dir.filePath("warm.png"));
    form->spnWidth->setValue(2048);
    form->spnHeight->setValue(1536);
    qint64 before = settled();
    const struct {
        const char* what;
        int format;
        QString name;
        QString box; // the box the movie ends with, if any
    } rows[] = {
        {"AVI", 0, dir.filePath("m.avi"), ""},
        {"PNG", 1, dir.filePath("m.png"), ""},
        {"AVI that cannot be made", 0, dir.filePath("gone/m.avi"), "Cannot write to file"},
        {"frames that cannot be written", 1, dir.filePath("gone/m.png"), "Cannot write to file"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        choose(form->cboFormat, row.format);
        Prompter::Script script;
        form->fchPattern->setFileName(row.name);
        QTest::mouseClick(form->btnSave, Qt::LeftButton);
        EXPECT_EQ(script.captions().join(","), row.box);
        EXPECT_EQ(form->aviWriter, nullptr) << "the writer stays after its movie";
        EXPECT_TRUE(app->grabbedImage.isNull());
        EXPECT_FALSE(form->capture()->offscreen());
        const qint64 after = settled();
        EXPECT_LT(after - before, qint64(4) << 20)
            << "bytes in use " << before / 1024 << " KiB before the movie, " << after / 1024 << " KiB after";
        before = after;
    }
    app->usePbuffers = saved;
}

// A movie or a snapshot from other sides turns the view for a while, and
// the stack makes the slice sets of the sides it passes, each as large as
// the stack: they go when the road ends, so that the stack holds what it
// held before and a stack at the edge of memory is drawn as before. Each
// road on a stack whose other sides are made when first drawn; the view
// draws the same picture after it as before.
TEST_F(MovieMakerTest, RoadsThatTurnTheViewGiveBackTheSlicesTheyMade)
{
    const QString file = writeBiorad(dir, "sides.pic", 48, 40, 12, 30);
    MovieMaker2Form* form2 = app->movieMaker2Form;
    SnapShotForm* snap = app->snapShotForm;
    ASSERT_NE(form2, nullptr);
    ASSERT_NE(snap, nullptr);
    const struct {
        const char* what;
        std::function<void()> run;
    } roads[] = {
        {"preset rotation, played", [&] { chooseRotation(); QTest::mouseClick(form->btnPlay, Qt::LeftButton); }},
        {"preset rotation, saved as PNG frames",
         [&] {
             chooseRotation();
             choose(form->cboFormat, 1);
             save(dir.filePath("turn.png"));
         }},
        {"preset rocking, saved as AVI",
         [&] {
             saveRockingAvi(dir.filePath("rock.avi"));
         }},
        {"movie maker 2, played",
         [&] {
             scriptOneTurn(form2);
             form2->play();
             clearScript(form2);
         }},
        {"orthographic snapshot",
         [&] {
             app->createSnapShotForm(true);
             snap->cboScenario->setCurrentIndex(SnapOrthographic);
             snap->changeScenario(SnapOrthographic);
             snap->cboFormat->setCurrentIndex(SnapPng);
             snap->formatChanged(SnapPng);
             snap->snapShotChooser->setFileName(dir.filePath("ortho.png"));
             Prompter::Script script;
             QTest::mouseClick(snap->btnTakeSnapShot, Qt::LeftButton);
             EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
             snap->cboScenario->setCurrentIndex(SnapSingle);
             snap->changeScenario(SnapSingle);
             app->createSnapShotForm(false);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        // Each road on a stack of its own, seen straight on.
        {
            Prompter::Script script;
            app->closeAll();
        }
        app->currentView->changeVoxelRotation(0, 0, 0);
        const qint64 oldDefer = VoxelArray::deferBytes();
        VoxelArray::setDeferBytes(0);
        VoxelArray* stack = load({{file}});
        VoxelArray::setDeferBytes(oldDefer);
        ASSERT_NE(stack, nullptr);
        const std::vector<unsigned char> atLoad = stack->sliceSetsMade();
        ASSERT_EQ(atLoad, std::vector<unsigned char>{4}) << "the slices alone, the other sides when first drawn";
        const QImage before = testsupport::grabView();
        road.run();
        EXPECT_FALSE(app->makingMovie);
        EXPECT_EQ(stack->sliceSetsMade(), atLoad);
        EXPECT_TRUE(testsupport::grabView() == before) << "the view draws what it drew before";
    }
}

namespace {

// The program's view link that brings the process to the edge of its
// address space once a movie's frames are taken: the limit then leaves
// 16 MB less than the view's frame asks for, so that the view draws only
// once the slice sets the movie made (64 MB each) are given back. The edge
// is reached when the movie lets go of its off-screen buffer or of its
// watermark after its frames, whichever comes first; the limit is put back
// when the link goes.
//
// Only what the allocator mapped apart for the movie is certain to go back
// to the system when freed. A set whose textures the allocator placed in
// holes an earlier road left inside its heaps (a drawing thread takes over
// the heap of the one before it) took no address space, and gives none
// back: seen in about one road of thirty on two loaded processors, where
// the view then found no room for a reason of the allocator's. The edge
// therefore closes in by half of what was mapped during the movie, at most
// 32 MB, from 16 MB above the frame's room: 16 MB below it after a movie
// whose sets were mapped (every first movie of a process), above it after
// one whose sets took no room.
class EdgeAfterFrames : public ViewCapture
{
public:
    explicit EdgeAfterFrames(quint64 frameRoom)
        : m_frameRoom(frameRoom)
        , m_mappedAtStart(mappedBytes())
    {
        getrlimit(RLIMIT_AS, &m_old);
    }
    ~EdgeAfterFrames() override { setrlimit(RLIMIT_AS, &m_old); }

    void renderFrame() override
    {
        ++m_frames;
        ViewCapture::renderFrame();
    }
    bool capture(bool padding, QImage& image) override
    {
        ++m_frames;
        return ViewCapture::capture(padding, image);
    }
    void endOffscreen() override
    {
        ViewCapture::endOffscreen();
        reachEdge();
    }
    void setWatermark(bool on) override
    {
        ViewCapture::setWatermark(on);
        if (!on)
            reachEdge();
    }

    bool reached() const { return m_reached; }

private:
    void reachEdge()
    {
        if (m_frames == 0 || m_reached)
            return;
        m_reached = true;
        constexpr qint64 MiB = qint64(1) << 20;
        const qint64 mapped = std::max<qint64>(0, mappedBytes() - m_mappedAtStart);
        const qint64 closeIn = std::min(32 * MiB, mapped / 2);
        rlimit edge = m_old;
        edge.rlim_cur = rlim_t(addressSpace() + qint64(m_frameRoom) + 16 * MiB - closeIn);
        setrlimit(RLIMIT_AS, &edge);
    }
    static qint64 mappedBytes() { return qint64(mallinfo2().hblkhd); }

    quint64 m_frameRoom;
    qint64 m_mappedAtStart;
    rlimit m_old{};
    int m_frames = 0;
    bool m_reached = false;
};

} // namespace

// At the edge of the address space a movie whose frames were taken says
// nothing about the view: the slice sets of the sides it passed go before
// the view draws at the start's side again, so it finds the room they took
// and draws. Each road on a stack whose every texture is a block of its own
// (given back to the system when freed), under a limit far above it while
// the movie runs, which closes in to the edge once the movie's frames are
// taken.
TEST_F(MovieMakerTest, AMovieAtTheEdgeOfTheAddressSpaceEndsWithoutAViewBox)
{
    const int saved = app->usePbuffers;
    app->usePbuffers = 1;
    const auto putBackPbuffers = qScopeGuard([&] { app->usePbuffers = saved; });
    if (!app->pbuffersUsable())
        GTEST_SKIP() << "this display draws no frames off-screen";
    const QString file = writeBiorad(dir, "edge.pic", 512, 512, 256, 30);
    MovieMaker2Form* form2 = app->movieMaker2Form;
    ASSERT_NE(form2, nullptr);
    const struct {
        const char* what;
        bool secondMaker;
        std::function<void()> run;
    } roads[] = {
        {"preset rotation, played", false, [&] { chooseRotation(); QTest::mouseClick(form->btnPlay, Qt::LeftButton); }},
        {"preset rotation, saved as PNG frames", false,
         [&] {
             chooseRotation();
             choose(form->cboFormat, 1);
             save(dir.filePath("edge.png"));
         }},
        {"preset rocking, saved as AVI", false,
         [&] {
             saveRockingAvi(dir.filePath("edge.avi"));
         }},
        {"movie maker 2, saved as PNG frames", true, [&] { saveOneTurnAsPng(form2, dir.filePath("edge2")); }},
    };
    GelkWidget* view = app->currentView;
    const quint64 frameRoom = view->frameRoom();
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        {
            Prompter::Script script;
            app->closeAll();
        }
        view->changeVoxelRotation(0, 0, 0);
        const qint64 oldDefer = VoxelArray::deferBytes();
        VoxelArray::setDeferBytes(0);
        VoxelArray* stack = load({{file}});
        VoxelArray::setDeferBytes(oldDefer);
        ASSERT_NE(stack, nullptr);
        const std::vector<unsigned char> atLoad = stack->sliceSetsMade();
        ASSERT_EQ(atLoad, std::vector<unsigned char>{4}) << "the slices alone, the other sides when first drawn";
        const QImage before = testsupport::grabView();
        view->stopRendering();
        {
            // Far above the process while the movie runs; the room a frame
            // asks for is that of the test.
            constexpr qint64 MiB = qint64(1) << 20;
            view->setFrameRoom(quint64(64 * MiB));
            auto owned = std::make_unique<EdgeAfterFrames>(quint64(64 * MiB));
            EdgeAfterFrames* edge = owned.get();
            {
                rlimit far{};
                getrlimit(RLIMIT_AS, &far);
                far.rlim_cur = rlim_t(addressSpace() + 8192 * MiB);
                ASSERT_EQ(setrlimit(RLIMIT_AS, &far), 0);
            }
            setCapture(form2, road.secondMaker, std::move(owned));
            // The program's own link again, and with it the limit it had.
            const auto putBack = qScopeGuard([&] {
                putBackCapture(form2, road.secondMaker);
                view->setFrameRoom(frameRoom);
            });
            Prompter::Script script;
            road.run();
            EXPECT_FALSE(app->makingMovie);
            ASSERT_TRUE(edge->reached()) << "the movie took no frames";
            // The view's frame after the movie, drawn or said, and its box
            // (queued to the application).
            const long long frames = view->renderThread->frameCount();
            view->startRendering();
            testsupport::waitUntil(
                [&] { return view->renderThread->frameCount() > frames || !script.asked().isEmpty(); });
            for (int i = 0; i < 10; ++i)
                QCoreApplication::processEvents();
            EXPECT_FALSE(script.captions().contains("View error")) << qPrintable(script.captions().join(", "));
            EXPECT_GT(view->renderThread->frameCount(), frames) << "the view did not draw at the edge";
            EXPECT_EQ(stack->sliceSetsMade(), atLoad);
        }
        EXPECT_TRUE(testsupport::grabView() == before) << "the view draws what it drew before";
    }
}

// An allocation that fails on a movie's road stops the movie with a box, or
// leaves out what it was for, and the program goes on: the movie ends, its
// controls come back and the view draws again. The 16-bit palette makes the
// copies that the start of every movie takes (its key frame) as large as
// the refused allocations.
TEST_F(MovieMakerTest, AnAllocationThatFailsOnAMovieEndsNoProgram)
{
    const QString file = writeBiorad(dir, "cells.pic", 48, 40, 12, 30);
    MovieMaker2Form* form2 = app->movieMaker2Form;
    ASSERT_NE(form2, nullptr);
    const struct {
        const char* what;
        std::function<void()> run;
    } roads[] = {
        {"preset rotation, played", [&] { chooseRotation(); QTest::mouseClick(form->btnPlay, Qt::LeftButton); }},
        {"preset rotation, saved as AVI",
         [&] {
             chooseRotation();
             choose(form->cboFormat, 0);
             form->fchPattern->setFileName(dir.filePath("turn.avi"));
             QTest::mouseClick(form->btnSave, Qt::LeftButton);
         }},
        {"movie maker 2, played",
         [&] {
             scriptOneTurn(form2);
             form2->play();
             clearScript(form2);
         }},
        {"movie maker 2, saved as PNG frames", [&] { saveOneTurnAsPng(form2, dir.filePath("turn2")); }},
    };
    VoxelArray* stack = load({{file}});
    ASSERT_NE(stack, nullptr);
    const int wide = app->appendPalette(std::make_unique<Palette>(QString(), 16));
    const auto dropPalette = qScopeGuard([&] { app->takePalette(wide); });
    // Each of its seven tables is 512 KiB.
    constexpr std::size_t Refused = 256 * 1024;
    GelkWidget* view = app->currentView;
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        // The driver's compiler allocates through new too: no pass runs
        // while allocations fail, but the movie's own.
        view->stopRendering();
        view->renderThread->waitForPass();
        Prompter::Script script;
        int refused = 0;
        {
            testsupport::LargeAllocationsFail fail(Refused);
            EXPECT_NO_THROW(road.run());
            refused = fail.refused();
            view->stopRendering();
            view->renderThread->waitForPass();
        }
        EXPECT_GT(refused, 0) << "no allocation of the road was refused";
        EXPECT_FALSE(app->makingMovie);
        EXPECT_TRUE(form->btnSave->isEnabled());
        EXPECT_TRUE(form2->btnSave->isEnabled());
        EXPECT_FALSE(script.captions().contains("View error")) << qPrintable(script.captions().join(", "));
        const long long frames = view->renderThread->frameCount();
        view->startRendering();
        EXPECT_TRUE(testsupport::waitUntil([&] { return view->renderThread->frameCount() > frames; }))
            << "the view does not draw after the movie";
    }
}

namespace {
// The program's view link with the address space closing in on the second
// frame: the limit leaves 8 MB while that frame is drawn off-screen, and is
// put back once it is taken (the box and the file have their room again).
class NoRoomAtSecondFrame : public ViewCapture
{
public:
    bool capture(bool padding, QImage& image) override
    {
        if (m_captures++ != 1)
            return ViewCapture::capture(padding, image);
        rlimit old{};
        getrlimit(RLIMIT_AS, &old);
        rlimit edge = old;
        edge.rlim_cur = rlim_t(addressSpace() + (qint64(8) << 20));
        setrlimit(RLIMIT_AS, &edge);
        const bool taken = ViewCapture::capture(padding, image);
        setrlimit(RLIMIT_AS, &old);
        return taken;
    }

private:
    int m_captures = 0;
};
} // namespace

// A frame drawn off-screen without the room the driver needs to compile
// its programs for the buffer is not drawn (the driver would end the
// program): both movie makers stop with the reason and keep the frames
// taken before it.
TEST_F(MovieMakerTest, AnOffscreenFrameWithoutRoomStopsTheMovieWithTheReason)
{
    const int saved = app->usePbuffers;
    app->usePbuffers = 1;
    const auto putBackPbuffers = qScopeGuard([&] { app->usePbuffers = saved; });
    if (!app->pbuffersUsable())
        GTEST_SKIP() << "this display draws no frames off-screen";
    ASSERT_NE(load({{writeBiorad(dir, "room.pic", 64, 64, 16, 90)}}), nullptr);
    MovieMaker2Form* form2 = app->movieMaker2Form;
    ASSERT_NE(form2, nullptr);
    const struct {
        const char* what;
        bool secondMaker;
        std::function<void()> run;
    } roads[] = {
        {"preset rotation, saved as PNG frames", false,
         [&] {
             chooseRotation();
             choose(form->cboFormat, 1);
             form->fchPattern->setFileName(dir.filePath("room.png"));
             QTest::mouseClick(form->btnSave, Qt::LeftButton);
         }},
        {"movie maker 2, saved as PNG frames", true, [&] { saveOneTurnAsPng(form2, dir.filePath("room2")); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        setCapture(form2, road.secondMaker, std::make_unique<NoRoomAtSecondFrame>());
        const auto putBack = qScopeGuard([&] { putBackCapture(form2, road.secondMaker); });
        Prompter::Script script;
        road.run();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        ASSERT_EQ(script.captions(), QStringList{"Movie Error"});
        const QString text = script.asked()[0].text;
        EXPECT_TRUE(text.startsWith("The frame could not be drawn. A frame drawn off-screen needs about 24 MB of "
                                    "address space, and the limit leaves "))
            << qPrintable(text);
        EXPECT_TRUE(text.contains("\n1 of the movie's ")) << qPrintable(text) << ": the frame before it is kept";
        EXPECT_FALSE(app->makingMovie);
    }
    // With the room back the view draws again.
    const long long frames = app->currentView->renderThread->frameCount();
    app->currentView->startRendering();
    testsupport::waitUntil([&] { return app->currentView->renderThread->frameCount() > frames; });
    EXPECT_GT(app->currentView->renderThread->frameCount(), frames);
}
