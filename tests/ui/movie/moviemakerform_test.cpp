// The movie maker dialog driven through its widgets with a stand-in view
// (FakeCapture): its set-up, recording, the frame sequences and time points
// it sets, the files it writes (checked with ffprobe), overwrite questions,
// failures, Cancel and batch mode.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/volume/voxelarray.h"
#include "tests/threads/loadfixtures.h"
#include "tests/ui/movie/fakecapture.h"
#include "ui/filechooser.h"
#include "ui/movie/aviwriter.h"
#include "ui/movie/moviemakerform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <iostream>
#include <sstream>

using namespace loadfixtures;

namespace {

// What ffprobe reads of the video stream of a file; empty without ffprobe.
QMap<QString, QString> probe(const QString& path)
{
    QMap<QString, QString> out;
    if (QStandardPaths::findExecutable("ffprobe").isEmpty())
        return out;
    // The file path goes out as an argument of its own in the list, so a folder with spaces in its
    // name reaches ffprobe whole.
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1", path});
    p.waitForFinished(60000);
    // The exit code is stored first, so the map has at least one entry once ffprobe was found.
    // Callers can therefore take an empty map to mean that ffprobe is not installed, and a file it
    // cannot read still fails their checks.
    out["exit"] = QString::number(p.exitCode());
    for (const QString& line : QString::fromLocal8Bit(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        // Splits at the first equals sign: "codec_name=rawvideo" has it at index 10 and gives the
        // key codec_name with the value rawvideo. A line without one, or with nothing before it,
        // is skipped.
        const int eq = line.indexOf('=');
        if (eq > 0)
            out[line.left(eq)] = line.mid(eq + 1);
    }
    return out;
}

// Gives each test its own form, fake view and temporary folder. The application object is not
// owned here and is not deleted, so whatever a test puts into it has to be taken out again in
// TearDown or set anew in SetUp.
class MovieMakerFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        ASSERT_TRUE(dir.isValid());
        // One test lowers the flash rate to 10 and TearDown does not put it back, so it is set
        // here before each test.
        app->flashRate = 300;
        form = std::make_unique<MovieMakerForm>(nullptr, "Movie");
        // The fake needs the finished form for its constructor, and the form then takes ownership
        // of it. The plain pointer is fetched before the move, since the unique_ptr is null
        // afterwards; it is good for as long as the form keeps this view.
        auto fake = std::make_unique<FakeCapture>(form.get());
        view = fake.get();
        form->setCapture(std::move(fake));
    }
    // The form goes first, while the stacks are still in the application, so no form is alive when
    // they are taken out. The view belongs to the form, so the view pointer must not be used after
    // this reset.
    void TearDown() override
    {
        form.reset();
        while (app->arrayCount() > 0)
            app->takeArray(0);
        app->setCurrentIndex(-1);
        app->clearKeyFrames();
        app->recording = false;
    }

    // Builds a stack with labels "label 0", "label 1" and so on, hands it to the application and
    // makes it the current one. The form is told last, because it reads the current stack's time
    // points and labels when it fills its table. The returned pointer does not own the stack; the
    // application does.
    VoxelArray* addStack(int timePoints, int x = 20, int y = 16, int z = 8)
    {
        auto array = std::make_unique<VoxelArray>(x, y, z, false);
        // The number of time points is set before the loop, which writes the labels by index and
        // so needs the list to have that many entries.
        array->setNumberOfTimePoints(timePoints);
        for (int t = 0; t < timePoints; ++t)
            array->timeLabels[t] = QString("label %1").arg(t);
        VoxelArray* raw = array.get();
        app->appendArray(std::move(array));
        app->setCurrentIndex(app->arrayCount() - 1);
        form->arrayChanged();
        return raw;
    }

    // Acts as a user picking an entry. QComboBox emits activated for user choices but not for
    // setCurrentIndex, so the signal is sent by hand, after the index is set so that slots reading
    // the box see the new entry. It is sent even when the index does not change.
    void choose(QComboBox* box, int index)
    {
        box->setCurrentIndex(index);
        emit box->activated(index);
    }

    void setName(const QString& name) { form->fchPattern->setFileName(name); }

    GelkApplication* app = nullptr;
    QTemporaryDir dir;
    std::unique_ptr<MovieMakerForm> form;
    FakeCapture* view = nullptr;
};

} // namespace

TEST_F(MovieMakerFormTest, FirstShowWithoutStack)
{
    form->show();
    // With no stack in the application the form still has to come up with usable values: four
    // movie types, no 4-D group and a pass of one frame.
    EXPECT_EQ(form->windowTitle(), "Movie Maker");
    EXPECT_EQ(form->cboMovieType->count(), 4);
    EXPECT_EQ(form->cboMovieType->currentText(), "Rotation");
    EXPECT_EQ(form->wgtstkMovie->currentWidget(), form->RotationMovie);
    EXPECT_TRUE(form->grp4D->isHidden());
    EXPECT_EQ(form->spnPassFrames->value(), 1);
    EXPECT_EQ(form->cboFrameRate->currentText(), "15");
    EXPECT_EQ(form->cboFormat->currentText(), "AVI");
    EXPECT_FALSE(form->cboFrameRate->isHidden());
    EXPECT_TRUE(form->tblTimePoints->isHidden());
    EXPECT_EQ(form->fchPattern->filters(), "AVI (*.avi)");
    // Without off-screen frames the size boxes are off and the output is the view's.
    EXPECT_FALSE(form->spnWidth->isEnabled());
    EXPECT_TRUE(form->spnWidth->toolTip().startsWith("Sorry you're video card does not support Pbuffers.\n"));
    // A disabled spin box still accepts setValue. The 640 is kept but not used while the view has
    // no off-screen frames, and imageWidth gives the view's 40. Once usable is true the same call
    // gives 640, so the choice is made at the time of the call.
    form->spnWidth->setValue(640);
    EXPECT_EQ(form->imageWidth(), 40);
    view->usable = true;
    EXPECT_EQ(form->imageWidth(), 640);
    // Movie types raise their pages.
    const int pages[] = {2, 3, 0, 1};
    // The order of the box differs from that of the pages: type 0 raises page 2 and type 2 raises
    // page 0. Code that used the box's index directly as the page index would fail here.
    for (int type = 0; type < 4; ++type) {
        choose(form->cboMovieType, type);
        EXPECT_EQ(form->wgtstkMovie->currentIndex(), pages[type]);
    }
    form->hide();
}

TEST_F(MovieMakerFormTest, TimePointsOfTheStack)
{
    addStack(12);
    // addStack has already called arrayChanged, so this is a second call for the same stack. The
    // count stays at five: "Time Only" must not be added twice.
    form->arrayChanged();
    EXPECT_EQ(form->cboMovieType->count(), 5);
    EXPECT_EQ(form->cboMovieType->itemText(4), "Time Only");
    // The defaults follow the stack: the total is its 12 time points, and a pass takes 8 frames,
    // the depth addStack gives by default.
    EXPECT_EQ(form->spnTotalFrames->value(), 12);
    EXPECT_EQ(form->spnPassFrames->value(), 8);
    ASSERT_EQ(form->tblTimePoints->rowCount(), 12);
    EXPECT_EQ(form->tblTimePoints->item(11, 0)->text(), "label 11");
    choose(form->cboMovieType, 4);
    EXPECT_EQ(form->wgtstkMovie->currentWidget(), form->TimeOnlyPage);

    form->btnDisplayTime->setChecked(true);
    EXPECT_TRUE(view->timeLabelOn);
    EXPECT_FALSE(form->tblTimePoints->isHidden());
    // One time point: no Time Only, no 4-D settings, the time display off.
    addStack(1);
    // The stack of 12 time points is still in the application, but the new one is current and the
    // form follows that. The type chosen above, index 4, no longer exists after this change.
    EXPECT_EQ(form->cboMovieType->count(), 4);
    EXPECT_TRUE(form->grp4D->isHidden());
    EXPECT_FALSE(form->btnDisplayTime->isChecked());
    EXPECT_FALSE(view->timeLabelOn);
}

TEST_F(MovieMakerFormTest, TimeLabelEditsStayInsideTheStack)
{
    VoxelArray* stack = addStack(3);
    form->btnDisplayTime->setChecked(true);
    // Changing an item's text makes the table signal the change, as an edit by hand would, and the
    // form stores the text in the stack's label of the same row.
    form->tblTimePoints->item(2, 0)->setText("00:01:00");
    EXPECT_EQ(stack->timeLabels[2], "00:01:00");
    // Row 1 numbers every row from rows 0 and 1.
    form->tblTimePoints->item(0, 0)->setText("00:00:00");
    // Row 0 has to be set before this edit, as the step is the difference of the two rows. Here it
    // is 0.250 s, so row 2 becomes 2 x 0.250 = 0.500 s and loses its "00:01:00". Row 0 is written
    // again too, with milliseconds.
    form->tblTimePoints->item(1, 0)->setText("00:00:00.250");
    EXPECT_EQ(form->tblTimePoints->item(2, 0)->text(), "00:00:00.500");
    EXPECT_EQ(stack->timeLabels, (QStringList{"00:00:00.000", "00:00:00.250", "00:00:00.500"}));
    // A row past the stack's labels (a table left longer) is stored nowhere.
    form->tblTimePoints->setRowCount(5);
    // Putting in a new item signals a change as well, here for row 4, while the stack has labels 0
    // to 2.
    form->tblTimePoints->setItem(4, 0, new QTableWidgetItem("late"));
    EXPECT_EQ(stack->timeLabels.size(), 3);
    // Calls the slot directly with 40, which is past the five rows of the table as well as the
    // three labels. It must neither fail nor lengthen the list.
    form->updateDisplayTime(40, 0);
    EXPECT_EQ(stack->timeLabels.size(), 3);
}

TEST_F(MovieMakerFormTest, RecordStopAndClear)
{
    form->btnRecord->click();
    EXPECT_TRUE(app->recording);
    EXPECT_FALSE(form->btnPlay->isEnabled());
    EXPECT_FALSE(form->btnSave->isEnabled());
    // Pressing Record again changes nothing; the group keeps one button on.
    form->btnRecord->click();
    EXPECT_TRUE(app->recording);
    EXPECT_TRUE(form->btnRecord->isChecked());
    EXPECT_FALSE(form->btnStop->isChecked());
    // Each key frame is appended to the application first and then reported to the form. The spin
    // box's maximum has to grow before its value, since a QSpinBox cuts a value down to its
    // maximum.
    for (int i = 0; i < 3; ++i)
        form->keyFrameRecorded(app->appendKeyFrame(std::make_unique<KeyFrame>()));
    EXPECT_EQ(form->spnKeyFrames->value(), 3);
    EXPECT_EQ(form->spnKeyFrames->maximum(), 3);
    // Clear while recording ends it (the group switches Record off before Stop on).
    form->btnClear->click();
    EXPECT_FALSE(app->recording);
    EXPECT_TRUE(form->btnStop->isChecked());
    EXPECT_TRUE(form->btnPlay->isEnabled());
    EXPECT_EQ(app->keyFrameCount(), 0);
    EXPECT_EQ(form->spnKeyFrames->value(), 0);
    // Stop is already on after Clear, so this click must leave recording off.
    form->btnStop->click();
    EXPECT_FALSE(app->recording);
}

TEST_F(MovieMakerFormTest, FrameRateAndFormats)
{
    // The script collects the questions asked during the test and hands out queued answers in
    // order. None is queued here, so the Quicktime message is simply dismissed.
    Prompter::Script script;
    const int rates[] = {1, 5, 10, 15, 30};
    for (int i = 0; i < 5; ++i) {
        form->cboFrameRate->setCurrentIndex(i);
        EXPECT_EQ(form->frameRate(), rates[i]);
    }
    // Nothing is saved in this test, so a bare name without the temporary folder is enough. Each
    // change of format below swaps its extension.
    setName("movie.avi");
    choose(form->cboFormat, 3);
    EXPECT_EQ(form->fchPattern->fileName(), "movie.raw");
    EXPECT_TRUE(form->cboFrameRate->isHidden());
    EXPECT_TRUE(form->lblFrameRate->isHidden());
    // Entry 2 cannot be kept: the form shows its message and moves on to entry 4, so the name goes
    // from movie.raw to movie.tif.
    choose(form->cboFormat, 2);
    EXPECT_EQ(script.captions(), QStringList{"Rushed development"});
    EXPECT_EQ(script.asked()[0].text, "Sorry, Quicktime isn't ready yet");
    EXPECT_EQ(form->cboFormat->currentIndex(), 4);
    EXPECT_EQ(form->fchPattern->fileName(), "movie.tif");
    EXPECT_EQ(form->fchPattern->filters(), "tif (*.tif)");
    choose(form->cboFormat, 0);
    EXPECT_FALSE(form->cboFrameRate->isHidden());
}

TEST_F(MovieMakerFormTest, RotationAviOfThreeAxes)
{
    Prompter::Script script;
    addStack(1);
    // A starting angle other than 0 shows two things: that the movie does not add it to its own
    // angles, and that it is put back at the end.
    view->state.xrot = 5;
    form->cboRotAxis->setCurrentIndex(6);
    form->spnRotRotations->setValue(2);
    form->spnRotFrames->setValue(10);
    form->cboFrameRate->setCurrentIndex(1);
    form->chkWatermark->setChecked(true);
    const QString name = dir.filePath("cells.avi");
    setName(name);
    bool watermarkDuring = false;
    // Returning true lets the capture succeed. The variable is overwritten at each capture, so the
    // check below sees the state at the last one.
    view->onCapture = [&](int) { watermarkDuring = view->watermarkOn && app->makingMovie; return true; };
    form->btnSave->click();
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    // Two rotations of 10 frames for each of three axes make 2 x 10 x 3 = 60 frames. This is an
    // ASSERT because the lines below index into shots.
    ASSERT_EQ(view->shots.size(), 60u);
    // One frame turns by 360 / 10 = 36 degrees, and the angle is the movie's frame number times
    // 36: 19 x 36 = 684 about the first axis, 25 x 36 = 900 about the second, 59 x 36 = 2124 about
    // the third.
    EXPECT_EQ(view->shots[19].rotation[0], 684);
    EXPECT_EQ(view->shots[25].rotation[1], 900);
    EXPECT_EQ(view->shots[59].rotation[2], 19 * 36 + 40 * 36);
    EXPECT_TRUE(watermarkDuring);
    // The view is back as it was and the dialog usable again.
    EXPECT_EQ(view->state.xrot, 5);
    EXPECT_FALSE(app->makingMovie);
    EXPECT_FALSE(view->watermarkOn);
    EXPECT_TRUE(view->programDirty);
    EXPECT_TRUE(form->btnSave->isEnabled());
    EXPECT_TRUE(form->fchPattern->isEnabled());
    // The counter ends on the number of frames made, one more than the last index 59, padded to
    // four digits.
    EXPECT_EQ(form->txtFrame->text(), "0060");
    // The checks of the view and the dialog have run by now; what follows needs ffprobe. The rate
    // 5/1 comes from entry 1 of the rate box, and 40 x 30 is the size of the view.
    const auto p = probe(name);
    if (p.isEmpty())
        GTEST_SKIP() << "no ffprobe";
    EXPECT_EQ(p["codec_name"], "rawvideo");
    EXPECT_EQ(p["nb_read_frames"], "60");
    EXPECT_EQ(p["r_frame_rate"], "5/1");
    EXPECT_EQ(p["width"], "40");
    EXPECT_EQ(p["height"], "30");
}

TEST_F(MovieMakerFormTest, PaddingFramesBetweenPassesOfTheTimePoints)
{
    Prompter::Script script;
    addStack(3);
    // Three time points of two frames make a pass of 6, and 5 padding frames follow, so the
    // pattern repeats every 11 frames. Padding starts at 6, 17, 28 and 39. The last block is
    // written in full, to frame 43, which gives 44 files for 40 frames.
    form->spnRotFrames->setValue(40);
    form->spnFperPoint->setValue(2);
    form->spnBlank->setValue(5);
    choose(form->cboFormat, 1);
    setName(dir.filePath("pad.png"));
    form->btnSave->click();
    ASSERT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    // 40 frames and four padding blocks of five; the last block goes past frame 39.
    const int padding[] = {6, 7, 8, 9, 10, 17, 18, 19, 20, 21, 28, 29, 30, 31, 32, 39, 40, 41, 42, 43};
    // The expected time point of frames 0 to 16; -1 marks padding, which is not compared. The time
    // point changes on even frame numbers. The second pass starts at the odd frame 11, so time
    // point 0 is there for one frame, 1 begins at 12, 2 at 14, and 0 is back at 16.
    const int timePoints[] = {0, 0, 1, 1, 2, 2, -1, -1, -1, -1, -1, 0, 1, 1, 2, 2, 0};
    for (int f = 0; f < 44; ++f) {
        const QImage frame(dir.filePath(QString::asprintf("pad%.4d.png", f)));
        ASSERT_FALSE(frame.isNull()) << f;
        // Blue is 255 in a padding frame and 0 in any other, and green is the time point times 40,
        // so time point 2 gives 80.
        const bool pad = std::find(std::begin(padding), std::end(padding), f) != std::end(padding);
        EXPECT_EQ(qBlue(frame.pixel(0, 0)), pad ? 255 : 0) << "frame " << f;
        // The table has 17 entries while the loop runs to 43, so the index is tested before the
        // table is read.
        if (f < 17 && timePoints[f] >= 0)
            EXPECT_EQ(qGreen(frame.pixel(0, 0)), timePoints[f] * 40) << "frame " << f;
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("pad0044.png")));
    // 2835 dots per metre is 72 dots per inch: 72 / 0.0254 = 2834.6, rounded.
    EXPECT_EQ(QImage(dir.filePath("pad0000.png")).dotsPerMeterX(), 2835);

    // Off-screen the fragment program is made again before every capture:
    // each of the 24 frames and each of the four padding blocks.
    view->usable = true;
    // The shots are cleared but the programs are not. That both lists have the same length below
    // therefore also shows that the first movie, made without off-screen frames, recorded no
    // program.
    view->shots.clear();
    // A new name keeps the 44 files of the first movie from raising the overwrite question, for
    // which no answer is queued.
    setName(dir.filePath("off.png"));
    form->btnSave->click();
    ASSERT_EQ(view->shots.size(), 28u);
    ASSERT_EQ(view->programs.size(), view->shots.size());
    for (size_t k = 0; k < view->programs.size(); ++k)
        EXPECT_EQ(view->programs[k], int(k));
    // 24 frames and 4 padding blocks make 28 captures: a block is captured once and its picture is
    // written five times.
    EXPECT_EQ(form->programGenerated, 28);
}

TEST_F(MovieMakerFormTest, PreviewAndSaveStepTimePointsDifferently)
{
    Prompter::Script script;
    VoxelArray* stack = addStack(3);
    // The stack starts on time point 1, not 0, so that a preview which ends on 0 without restoring
    // it is noticed.
    stack->setCurrentTimePoint(1);
    choose(form->cboMovieType, 4);
    form->spnFperPoint->setValue(2);
    form->spnTotalFrames->setValue(6);
    form->btnPlay->click();
    // With two frames to a time point the preview moves on at frames 1, 3 and 5, and so wraps
    // round to 0 at the last. Saving moves on at frames 2 and 4 and shows each time point for two
    // full frames. Both start at time point 0, whatever the stack was showing.
    EXPECT_EQ(view->renderedTimePoints, (std::vector<int>{0, 1, 1, 2, 2, 0}));
    EXPECT_EQ(stack->currentTimePoint(), 1) << "the start frame's time point comes back";
    choose(form->cboFormat, 3);
    setName(dir.filePath("t.raw"));
    form->btnSave->click();
    ASSERT_EQ(view->shots.size(), 6u);
    std::vector<int> shown;
    for (const auto& s : view->shots)
        shown.push_back(s.timePoint);
    EXPECT_EQ(shown, (std::vector<int>{0, 0, 1, 1, 2, 2}));
    // Raw frames have no header: 40 x 30 pixels of 3 bytes are 3600 bytes.
    EXPECT_EQ(QFileInfo(dir.filePath("t0005.raw")).size(), 40 * 30 * 3);
    // A flash rate under 34 ms steps the channels every frame instead of dividing by 0.
    app->flashRate = 10;
    stack->channels[0].state = Flash;
    form->setFrameCounter(7, 10);
    EXPECT_EQ(stack->channels[0].state, FlashHidden);
    EXPECT_EQ(form->txtFrame->text(), "0007");
    // The slider counts from 0, so its maximum is the total less one.
    EXPECT_EQ(form->sldFrame->maximum(), 9);
    // Four digits are a minimum width: a longer number is shown in full.
    form->setFrameCounter(12345, 20000);
    EXPECT_EQ(form->txtFrame->text(), "12345");
}

TEST_F(MovieMakerFormTest, PassThroughAndCustomMovies)
{
    Prompter::Script script;
    VoxelArray* stack = addStack(1, 20, 16, 64);
    // Entries 4 and 5 of the crop box are the first and last slice, set here to the whole depth of
    // 64. The movie moves them, so they are also what has to come back afterwards.
    stack->cropBox[4] = 0;
    stack->cropBox[5] = 63;
    choose(form->cboMovieType, 1);
    form->spnPassFrames->setValue(64);
    form->cboPassType->setCurrentIndex(3);
    choose(form->cboFormat, 3);
    setName(dir.filePath("p.raw"));
    form->btnSave->click();
    ASSERT_EQ(view->shots.size(), 64u);
    // In the middle of the pass both ends are at 32, so a single slice shows.
    EXPECT_EQ(view->shots[32].crop[4], 32);
    EXPECT_EQ(view->shots[32].crop[5], 32);
    EXPECT_EQ(view->shots[63].crop[4], 62);
    EXPECT_EQ(stack->cropBox[4], 0);
    EXPECT_EQ(stack->cropBox[5], 63) << "the crop box comes back";

    // Custom: one frame per recorded key frame, in order.
    view->shots.clear();
    // Angles of 0, 10, 20, 30 and 40 degrees tell the key frames apart, so shot 4 has to show 40.
    for (int i = 0; i < 5; ++i) {
        auto k = std::make_unique<KeyFrame>();
        k->yrot = 10.0 * i;
        app->appendKeyFrame(std::move(k));
    }
    // The name is still p.raw, and the pass has left p0000.raw to p0063.raw, so the five frames of
    // this movie meet files that exist.
    choose(form->cboMovieType, 0);
    script.queue(Prompter::Answer::choose(0)); // replace the frames of the pass
    form->btnSave->click();
    EXPECT_EQ(script.captions().back(), "File Exists");
    ASSERT_EQ(view->shots.size(), 5u);
    EXPECT_EQ(view->shots[4].rotation[1], 40);
}

TEST_F(MovieMakerFormTest, OverwriteQuestions)
{
    addStack(1);
    // Four frames are numbered 0000 to 0003, so of the files made below cells0003.png would be
    // replaced, while cells0009.png lies outside the movie.
    form->spnRotFrames->setValue(4);
    // Numbered frames: the question names a frame about to be replaced,
    // and a file of the chooser's own name is left alone.
    choose(form->cboFormat, 1);
    const QString name = dir.filePath("cells.png");
    setName(name);
    for (const QString& f : {name, dir.filePath("cells0003.png"), dir.filePath("cells0009.png")}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    // One frame file there is named as one file; several keep the
    // question of several, naming the first.
    const struct {
        const char* also; // a further frame file, if any
        QString text;
    } questions[] = {
        {nullptr, "The file " + dir.filePath("cells0003.png") + " already exists. Overwrite?"},
        {"cells0001.png", "The files " + dir.filePath("cells0001.png") + "...  already exist. Overwrite?"},
    };
    // The rounds build on each other. "No" in the first leaves cells0003.png in place, so the
    // second finds two frame files and names the one with the lower number.
    for (const auto& q : questions) {
        SCOPED_TRACE(q.text.toStdString());
        if (q.also) {
            QFile file(dir.filePath(q.also));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        Prompter::Script script;
        // Answers are given by the button's index in the order "Yes", "No".
        script.queue(Prompter::Answer::choose(1)); // "No"
        form->btnSave->click();
        ASSERT_EQ(script.captions(), QStringList{"File Exists"});
        EXPECT_EQ(script.asked()[0].text, q.text);
        EXPECT_EQ(script.asked()[0].buttons, (QStringList{"Yes", "No"}));
        // Frame 0 had no file before, so its absence shows that the movie stopped before writing
        // anything.
        EXPECT_FALSE(QFile::exists(dir.filePath("cells0000.png")));
        EXPECT_FALSE(app->makingMovie);
    }
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::choose(0)); // "Yes"
        form->btnSave->click();
        EXPECT_EQ(script.captions(), QStringList{"File Exists"});
        EXPECT_FALSE(QImage(dir.filePath("cells0003.png")).isNull());
        // The three bytes are the "old" written above.
        EXPECT_EQ(QFileInfo(name).size(), 3) << "not a frame: kept";
        EXPECT_EQ(QFileInfo(dir.filePath("cells0009.png")).size(), 3) << "not a frame of this movie: kept";
    }
    // AVI: No and Escape keep the file, Yes replaces it.
    choose(form->cboFormat, 0);
    const QString avi = dir.filePath("cells.avi");
    setName(avi);
    {
        QFile file(avi);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("old");
    }
    // For -1 no answer is queued, and the script then returns what Escape would.
    for (int answer : {1, -1}) {
        Prompter::Script script;
        if (answer >= 0)
            script.queue(Prompter::Answer::choose(answer));
        form->btnSave->click();
        EXPECT_EQ(script.captions(), QStringList{"File Exists"});
        EXPECT_EQ(script.asked()[0].text, "The file " + avi + " already exists. Overwrite?");
        EXPECT_EQ(QFileInfo(avi).size(), 3);
    }
    Prompter::Script script;
    script.queue(Prompter::Answer::choose(0));
    form->btnSave->click();
    const qint64 made = QFileInfo(avi).size();
    // Four frames of 40 x 30 pixels at 4 bytes are 19200 bytes; the headers and the index make the
    // file larger than that.
    EXPECT_GT(made, 4 * 40 * 30 * 4);

    // Chosen through "...": asked about once, when the movie is saved.
    Prompter::Script chosen;
    // The answers are used in the order they are queued: the file for the save dialog first, then
    // "No" for the overwrite question. From here on the questions go to this script, although the
    // earlier one is still in scope.
    chosen.queue(Prompter::Answer::file(avi));
    chosen.queue(Prompter::Answer::choose(1)); // "No"
    QTest::mouseClick(form->fchPattern->button(), Qt::LeftButton);
    EXPECT_EQ(form->fchPattern->fileName(), avi);
    form->btnSave->click();
    ASSERT_EQ(chosen.asked().size(), 2) << qPrintable(chosen.captions().join(", "));
    EXPECT_EQ(chosen.asked()[0].kind, Prompter::SaveFile);
    EXPECT_FALSE(chosen.asked()[0].confirmsOverwrite) << "the save dialog asks about overwriting too";
    EXPECT_EQ(chosen.asked()[1].caption, "File Exists");
    // Compared with the size of the movie just made, not with 3, since "Yes" has replaced the old
    // file.
    EXPECT_EQ(QFileInfo(avi).size(), made);
}

TEST_F(MovieMakerFormTest, CancelLeavesAPlayableMovie)
{
    Prompter::Script script;
    addStack(1);
    form->spnRotFrames->setValue(100);
    const QString name = dir.filePath("cancel.avi");
    setName(name);
    // The click is posted to the event loop and not made inside the capture, so Cancel arrives as
    // it would from a user, while the form handles events between frames. Capture 30 is the 31st,
    // hence at least 31 shots; the click may come a few frames later.
    view->onCapture = [&](int n) {
        if (n == 30)
            QTimer::singleShot(0, form.get(), [&] { QTest::mouseClick(form->btnCancel, Qt::LeftButton); });
        return true;
    };
    form->btnSave->click();
    EXPECT_TRUE(script.asked().isEmpty());
    EXPECT_GE(view->shots.size(), 31u);
    EXPECT_LT(view->shots.size(), 100u);
    EXPECT_EQ(view->state.xrot, 0);
    EXPECT_FALSE(app->makingMovie);
    const auto p = probe(name);
    if (p.isEmpty())
        GTEST_SKIP() << "no ffprobe";
    EXPECT_EQ(p["exit"], "0");
    // A cancelled movie must be closed properly: ffprobe finds as many frames as were drawn,
    // without an error.
    EXPECT_EQ(p["nb_read_frames"], QString::number(view->shots.size()));
}

TEST_F(MovieMakerFormTest, FailuresStopTheMovieWithAMessage)
{
    addStack(1);
    form->spnRotFrames->setValue(10);
    // A capture that times out: "Movie Error", the frames before it in a closed file.
    {
        Prompter::Script script;
        const QString name = dir.filePath("timeout.avi");
        setName(name);
        // Captures 0 to 3 succeed and capture 4 reports failure. The failed one is not counted in
        // shots, so both the shots and the file have four.
        view->onCapture = [](int n) { return n < 4; };
        form->btnSave->click();
        EXPECT_EQ(script.captions(), QStringList{"Movie Error"});
        EXPECT_EQ(script.asked()[0].text, "The view did not deliver a frame within 30 seconds.\n"
                                          "The movie " + name + " holds 4 of its 10 frames.");
        EXPECT_EQ(view->shots.size(), 4u);
        EXPECT_FALSE(app->makingMovie);
        const auto p = probe(name);
        // No GTEST_SKIP here, as it would leave the test before the failures below have been
        // tried.
        if (!p.isEmpty())
            EXPECT_EQ(p["nb_read_frames"], "4");
        // The view outlives this block and would keep the callback; with none set, captures
        // succeed.
        view->onCapture = nullptr;
    }
    // A frame past the writer's size limit: "Cannot write to file", the file still indexed.
    {
        Prompter::Script script;
        view->shots.clear();
        const QString name = dir.filePath("full.avi");
        setName(name);
        view->onCapture = [&](int n) {
            // At the fourth capture the limit becomes the size of a file with exactly three
            // frames. That frame is drawn but no longer fits, which gives four shots and three
            // frames in the file. The writer is tested for null before it is used.
            if (n == 3 && form->aviWriter)
                form->aviWriter->sizeLimit = form->aviWriter->riffSize(AviWriter::frameBytes(40, 30), 3);
            return true;
        };
        form->btnSave->click();
        EXPECT_EQ(script.captions(), QStringList{"Cannot write to file"});
        EXPECT_TRUE(script.asked()[0].text.startsWith("The file " + name + " cannot be written to."));
        EXPECT_EQ(view->shots.size(), 4u);
        const auto p = probe(name);
        if (!p.isEmpty())
            EXPECT_EQ(p["nb_read_frames"], "3");
        view->onCapture = nullptr;
    }
    // A folder that does not exist: the AVI cannot be opened; frames cannot be written.
    {
        Prompter::Script script;
        view->shots.clear();
        setName(dir.filePath("gone/movie.avi"));
        form->btnSave->click();
        EXPECT_EQ(script.captions(), QStringList{"Cannot write to file"});
        EXPECT_EQ(script.asked()[0].text, "The file " + dir.filePath("gone/movie.avi") + " cannot be written to.\nCannot write to "
                                              + dir.filePath("gone/movie.avi") + ": No such file or directory");
        // The AVI file is opened before the first capture, so a folder that is not there stops the
        // movie with nothing drawn. Numbered images are opened frame by frame, so below one
        // capture is made before the first write fails.
        EXPECT_TRUE(view->shots.empty());
        choose(form->cboFormat, 1);
        form->btnSave->click();
        EXPECT_EQ(script.captions().size(), 2);
        EXPECT_EQ(script.asked()[1].text, "The file " + dir.filePath("gone/movie0000.png") + " cannot be written to.\n"
                                          "No frame of the movie was written.");
        EXPECT_EQ(view->shots.size(), 1u);
        EXPECT_FALSE(app->makingMovie);
    }
}

TEST_F(MovieMakerFormTest, BatchSeriesLayoutAndRefusals)
{
    Prompter::Script script;
    const QString first = writeBiorad(dir, "cell_t00.pic", 20, 16, 4, 0);
    writeBiorad(dir, "cell_t01.pic", 20, 16, 4, 1);
    writeBiorad(dir, "cell_t02.pic", 20, 16, 4, 2);
    VoxelArray* stack = addStack(1, 20, 16, 4);
    // The stack gets an image file of its own, read from the first file of the series, so that the
    // movie has something to go back to when it ends.
    auto image = std::make_unique<ImageFile>(QStringList{first});
    ASSERT_TRUE(image->read(0, 3, 1));
    stack->files.push_back(std::move(image));
    // Kept to check by address that the last upload is this very object and not a second reading
    // of the same file.
    const ImageFile* ownImage = stack->files[0].get();

    // An empty series is refused before anything is written.
    form->btnBatchMode->setChecked(true); // the file dialog is cancelled
    EXPECT_FALSE(form->btnBatchMode->isChecked());
    {
        // With its signals blocked the button goes on without opening the file dialog, which
        // leaves batch mode on and the series empty. The blocker's scope ends before Save is
        // pressed.
        const QSignalBlocker block(form->btnBatchMode);
        form->btnBatchMode->setChecked(true);
    }
    setName(dir.filePath("batch.avi"));
    script.clear();
    form->btnSave->click();
    EXPECT_EQ(script.captions(), QStringList{"Movie Error"});
    EXPECT_FALSE(QFile::exists(dir.filePath("batch.avi")));
    form->btnBatchMode->setChecked(false);

    script.clear();
    // The second file of the series is chosen, yet the match has to begin at cell_t00.pic.
    script.queue(Prompter::Answer::file(dir.filePath("cell_t01.pic")));
    form->btnBatchMode->setChecked(true);
    ASSERT_EQ(script.captions(), (QStringList{"Select first stack", "Matches"}));
    EXPECT_EQ(script.asked()[1].text, "Matched 3 files. cell_t00.pic ... cell_t02.pic.\n3 time points.");
    EXPECT_FALSE(form->chkUseTimePoint->isEnabled());
    EXPECT_EQ(form->cboMovieType->count(), 5) << "the series has time points";

    // Three stacks of two frames make a pass of 6, so 12 frames are two passes. Each frame turns
    // by 360 / 12 = 30 degrees.
    form->spnRotFrames->setValue(12);
    form->spnFperPoint->setValue(2);
    std::stringstream out;
    // Standard output is caught to count the lines ImageFile::read prints. The old buffer has to
    // go back before out is destroyed, or std::cout would write into a dead buffer; no ASSERT may
    // come between the two calls.
    std::streambuf* previous = std::cout.rdbuf(out.rdbuf());
    script.clear();
    form->btnSave->click();
    std::cout.rdbuf(previous);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    // The three stacks of the series, then the stack's own first time point again.
    EXPECT_EQ(view->uploads, (QStringList{"cell_t00.pic", "cell_t01.pic", "cell_t02.pic", "cell_t00.pic"}));
    EXPECT_EQ(view->uploadedImages.back(), ownImage);
    int reads = 0;
    for (size_t at = out.str().find("enter ImageFile::read"); at != std::string::npos;
         at = out.str().find("enter ImageFile::read", at + 1))
        ++reads;
    // One read for each stack of the series. The fourth upload uses the image the stack already
    // holds and reads nothing.
    EXPECT_EQ(reads, 3);
    ASSERT_EQ(view->shots.size(), 12u);
    // Frames are made stack by stack: stack 0 gives 0-1 and 6-7, and so on.
    EXPECT_EQ(view->shots[0].file, "cell_t00.pic");
    EXPECT_EQ(view->shots[3].file, "cell_t00.pic");
    EXPECT_EQ(view->shots[4].file, "cell_t01.pic");
    EXPECT_EQ(view->shots[11].file, "cell_t02.pic");
    // Shots are in drawing order but keep the angle of their place in the movie. Shot 2 is the
    // first stack's third, frame 6, at 180 degrees; shot 6 is the second stack's third, frame 8,
    // at 240.
    EXPECT_EQ(view->shots[2].rotation[0], 6 * 30.0) << "frame 6 of the movie";
    EXPECT_EQ(view->shots[6].rotation[0], 8 * 30.0);
    const auto p = probe(dir.filePath("batch.avi"));
    if (!p.isEmpty())
        EXPECT_EQ(p["nb_read_frames"], "12");

    // A stack of the series with other slices is left out with its frames
    // (6 and 7 here); the movie holds the frames drawn, no black ones.
    writeBiorad(dir, "cell_t03.pic", 20, 16, 2, 3);
    // Batch mode is turned off and on again so that the files are matched anew and cell_t03.pic
    // joins the series.
    form->btnBatchMode->setChecked(false);
    script.clear();
    script.queue(Prompter::Answer::file(first));
    form->btnBatchMode->setChecked(true);
    view->shots.clear();
    setName(dir.filePath("short.avi"));
    choose(form->cboFormat, 0);
    script.clear();
    // Four stacks of two frames are one pass of 8. Stack 3 would give frames 6 and 7, which leaves
    // 6 shots. The message counts time points from 1 and so calls it time point 4.
    form->spnRotFrames->setValue(8);
    form->btnSave->click();
    ASSERT_EQ(script.captions(), QStringList{"Movie Error"});
    EXPECT_EQ(script.asked()[0].text,
              "A stack of the series could not be drawn; its frames are left out:\n"
              "Time point 4, cell_t03.pic (2 frames): cell_t03.pic has 2 slices; the movie shows slices 1 to 4 of "
              "each stack.\n"
              "The movie " + dir.filePath("short.avi") + " holds 6 of its 8 frames.");
    EXPECT_EQ(view->shots.size(), 6u);
    EXPECT_EQ(stack->files[0]->attributes().z, 4) << "the stack keeps a stack it can draw";
    const auto q = probe(dir.filePath("short.avi"));
    if (!q.isEmpty())
        EXPECT_EQ(q["nb_read_frames"], "6");

    // Refusals of the first file.
    form->btnBatchMode->setChecked(false);
    {
        QFile junk(dir.filePath("junk.xyz"));
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(300, 'j'));
    }
    script.clear();
    script.queue(Prompter::Answer::file(dir.filePath("junk.xyz")));
    form->btnBatchMode->setChecked(true);
    EXPECT_EQ(script.captions(), (QStringList{"Select first stack", "Unknown file type"}));
    EXPECT_FALSE(form->btnBatchMode->isChecked());
    // A refused file also leaves no series behind from the earlier choice.
    EXPECT_TRUE(form->seriesFiles.empty());
}

// A batch stack that is left out leaves no gap in the numbers of the frame
// files: every output holds the frames drawn in the movie's order, the
// numbered ones numbered from 0 as the AVI file holds them, so that a
// reader of numbered images (ffmpeg's image2) reads them all. Three stacks,
// two passes of two frames each and a padding frame after each pass; the
// second stack has too few slices. The capture's red is its index: the
// first stack gives captures 0-3 (frames 0, 1, 7, 8), the third 4-7
// (frames 4, 5, 11, 12), the padding 8 and 9 (frames 6 and 13).
TEST_F(MovieMakerFormTest, BatchFramesAreNumberedAsTheMovieHoldsThem)
{
    // Tested first, since the order of the frames is read back through ffmpeg and nothing here is
    // worth building without it.
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        GTEST_SKIP() << "ffmpeg not installed (Debian package ffmpeg)";
    const QString first = writeBiorad(dir, "cell_t00.pic", 20, 16, 4, 0);
    writeBiorad(dir, "cell_t01.pic", 20, 16, 2, 1);
    writeBiorad(dir, "cell_t02.pic", 20, 16, 4, 2);
    VoxelArray* stack = addStack(1, 20, 16, 4);
    auto image = std::make_unique<ImageFile>(QStringList{first});
    ASSERT_TRUE(image->read(0, 3, 1));
    stack->files.push_back(std::move(image));
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(first));
        form->btnBatchMode->setChecked(true);
        ASSERT_EQ(form->seriesFiles.size(), 3u);
    }
    // A pass is three stacks of two frames and one padding frame, 7 in all, so 14 frames are two
    // passes. The second stack would give 2, 3, 9 and 10; without them 10 are left.
    form->spnRotFrames->setValue(14);
    form->spnFperPoint->setValue(2);
    form->spnBlank->setValue(1);
    // The capture index expected at each place of the output. Padding is captured last, as 8 and
    // 9, but stands after each pass: frames 0, 1, 4, 5, 6 come from captures 0, 1, 4, 5, 8 and
    // frames 7, 8, 11, 12, 13 from 2, 3, 6, 7, 9.
    const QList<int> movieOrder{0, 1, 4, 5, 8, 2, 3, 6, 7, 9};
    const int frameBytes = 40 * 30 * 3;

    struct Output {
        int format;
        const char* name;
        const char* numbered; // the frames' pattern, empty for the AVI file
        QString holds;        // the box's last line
    };
    const Output outputs[] = {
        {0, "m.avi", "", "The movie " + dir.filePath("m.avi") + " holds 10 of its 14 frames."},
        {1, "m.png", "m%04d.png", "10 of the movie's 14 frames were written, numbered in the movie's order from "
                                      + dir.filePath("m0000.png") + " to " + dir.filePath("m0009.png") + "."},
        {3, "m.raw", "m%04d.raw", "10 of the movie's 14 frames were written, numbered in the movie's order from "
                                      + dir.filePath("m0000.raw") + " to " + dir.filePath("m0009.raw") + "."},
        {4, "m.tif", "m%04d.tif", "10 of the movie's 14 frames were written, numbered in the movie's order from "
                                      + dir.filePath("m0000.tif") + " to " + dir.filePath("m0009.tif") + "."},
    };
    // Entry 2 of the format box is left out because choosing it switches to entry 4 with a
    // message. The outputs differ in extension, so none meets the files of the one before and no
    // overwrite question comes up.
    for (const Output& out : outputs) {
        SCOPED_TRACE(out.name);
        choose(form->cboFormat, out.format);
        setName(dir.filePath(out.name));
        // The red value is the capture's index, so the count has to start again at 0 for each
        // output.
        view->shots.clear();
        Prompter::Script script;
        form->btnSave->click();
        ASSERT_EQ(script.captions(), QStringList{"Movie Error"});
        EXPECT_TRUE(script.asked()[0].text.startsWith(
            "A stack of the series could not be drawn; its frames are left out:\n"
            "Time point 2, cell_t01.pic (4 frames): cell_t01.pic has 2 slices;"))
            << qPrintable(script.asked()[0].text);
        EXPECT_TRUE(script.asked()[0].text.endsWith("\n" + out.holds)) << qPrintable(script.asked()[0].text);
        ASSERT_EQ(view->shots.size(), 10u);

        // The frames as a reader takes them: the AVI file, the numbered
        // images through ffmpeg's pattern, the raw frames one file a number
        // from 0 as long as there is one.
        QByteArray all;
        if (out.format == 3) {
            // Stops at the first number without a file. A gap in the numbering would end the loop
            // early and show up as too few bytes below.
            for (int f = 0;; ++f) {
                QFile raw(dir.filePath(QString::asprintf(out.numbered, f)));
                if (!raw.open(QIODevice::ReadOnly))
                    break;
                all += raw.readAll();
            }
        } else {
            QProcess decode;
            // Whatever the format, ffmpeg writes the frames one after another as plain RGB to its
            // standard output, so they can be compared in the same way as the raw files.
            decode.start("ffmpeg", {"-v", "error", "-i", dir.filePath(out.format == 0 ? out.name : out.numbered),
                                    "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
            ASSERT_TRUE(decode.waitForFinished(60000));
            ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().constData();
            all = decode.readAllStandardOutput();
        }
        // Ten frames of 3600 bytes. It has to hold before the loop below, which steps through the
        // bytes a whole frame at a time.
        ASSERT_EQ(all.size(), movieOrder.size() * frameBytes) << "frames read: " << all.size() / frameBytes;
        QList<int> reds;
        // The first byte of a frame is the red of its first pixel. The cast is needed because char
        // may be signed.
        for (int at = 0; at < all.size(); at += frameBytes)
            reds << quint8(all[at]);
        EXPECT_EQ(reds, movieOrder);
    }
}
