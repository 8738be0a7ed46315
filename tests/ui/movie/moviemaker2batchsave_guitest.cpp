// Batch movies of the time-frame movie maker on the real program: a series of
// stack files loaded one after another into the current stack, each once,
// every frame written under its number in the movie; a short series, a stack
// that does not load and Cancel in either pass each end it with what was
// written so far.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "imagefile/imagefile.h"
#include "render/view/keyframe.h"
#include "render/volume/voxelarray.h"
#include "tests/support/startedapp.h"
#include "tests/ui/movie/freshmoviemaker2.h"
#include "tests/threads/loadfixtures.h"
#include "ui/movie/moviefiledialog.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/viewcapture.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// The program's view link with hooks at the start of a run and at each capture.
class HookedCapture : public ViewCapture
{
public:
    std::function<void()> atStart;
    std::function<void(int)> atCapture;
    int captures = 0;
    KeyFrame keyFrame() override
    {
        if (atStart)
            atStart();
        return ViewCapture::keyFrame();
    }
    bool capture(bool padding, QImage& image) override
    {
        if (atCapture)
            atCapture(captures);
        ++captures;
        return ViewCapture::capture(padding, image);
    }
};

class MovieMaker2BatchSaveTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        form = application()->movieMaker2Form;
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(folder.isValid());
        form->show();
        // The current stack, 8 x 8 x 4, as a stack of the series gives it.
        stack = testsupport::addUniformStack(8, 8, 4, 1, 200);
        // Its upload reports progress as a load would: that box is not the movie's.
        application()->closeProgressDialog();
        // One time frame of a second.
        while (form->tblTimeFrames->columnCount() > 1) {
            form->tblTimeFrames->setCurrentCell(0, form->tblTimeFrames->columnCount() - 1);
            form->removeTimeFrame();
        }
        qobject_cast<QSpinBox*>(form->tblTimeFrames->cellWidget(0, 0))->setValue(1);
        form->script().at(0)->actions.clear();
        auto hooked = std::make_unique<HookedCapture>();
        capture = hooked.get();
        form->setCapture(std::move(hooked));
        form->runFileDialog = [this](MovieFileDialog& d) {
            d.selectNameFilter(d.nameFilters().filter("PNG").value(0));
            d.selectFile(folder.filePath("run"));
            return int(QDialog::Accepted);
        };
        // The stack of each frame as the view is told to show it.
        connection = QObject::connect(form, &MovieMaker2Form::loadFrame, [this](KeyFrame& k) {
            if (form->running)
                shown.push_back({form->frameNumber, *stack->files[0]->byteVoxel(0, 0, 0, 0), k.timepoint});
        });
    }
    void TearDown() override
    {
        QObject::disconnect(connection);
        form->runFileDialog = nullptr;
        form->setCapture(nullptr);
        form->btnBatchMode->setChecked(false);
        testsupport::closeAllStacks();
        restoreFreshForm(form);
        form->hide();
    }
    // Series files s0.pic ... whose voxel (0, 0, 0) is 10 * (index + 1).
    void series(int count, int thinAt = -1)
    {
        form->seriesFiles.clear();
        for (int i = 0; i < count; ++i)
            form->seriesFiles.push_back({loadfixtures::writeBiorad(
                folder, QString("s%1.pic").arg(i), 8, 8, i == thinAt ? 2 : 4, 10 * (i + 1))});
        const QSignalBlocker block(form->btnBatchMode);
        form->btnBatchMode->setChecked(true);
        form->arrayChanged();
        // A series of several stacks gives the time frame its Timepoints
        // action: the next stack every 5 frames.
        if (MovieAction* step = form->script().timepointsAction(0))
            step->fptp = 5;
    }
    void cancelAtCapture(int at)
    {
        capture->atCapture = [this, at](int n) {
            if (n == at)
                form->cancel();
        };
    }
    QStringList frames() const { return QDir(folder.path()).entryList({"run*.png"}, QDir::Files, QDir::Name); }
    // Whether the program's progress box is still up once the events of the
    // movie are handled.
    static bool progressShown()
    {
        QCoreApplication::processEvents();
        const QProgressDialog* box = application()->progressDialog;
        return box != nullptr && box->isVisible();
    }
    static QStringList names(int first, int last)
    {
        QStringList n;
        for (int f = first; f <= last; ++f)
            n << QString("run%1.png").arg(f, 4, 10, QLatin1Char('0'));
        return n;
    }

    struct Shown {
        int frame;
        int voxel;
        int timepoint;
    };
    MovieMaker2Form* form = nullptr;
    VoxelArray* stack = nullptr;
    HookedCapture* capture = nullptr;
    QTemporaryDir folder;
    std::vector<Shown> shown;
    QMetaObject::Connection connection;
};

TEST_F(MovieMaker2BatchSaveTest, EachStackOnceAndEveryFrameUnderItsNumber)
{
    series(3);
    const ImageFile* own = stack->files[0].get();
    Prompter::Script script;
    form->save();
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    EXPECT_EQ(frames(), names(0, 14));
    // Frames 0-4 show the first stack, 5-9 the second, 10-14 the third, in
    // that order, each stack in time point 0.
    // And last the view's state from before the movie.
    ASSERT_EQ(shown.size(), 16u);
    for (int f = 0; f < 15; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(shown[size_t(f)].frame, f);
        EXPECT_EQ(shown[size_t(f)].voxel, 10 * (f / 5 + 1));
        EXPECT_EQ(shown[size_t(f)].timepoint, 0);
    }
    // Afterwards the stack has its own first time point again.
    EXPECT_EQ(stack->files[0].get(), own);
    EXPECT_EQ(*stack->files[0]->byteVoxel(0, 0, 0, 0), 200);
    EXPECT_TRUE(form->btnSave->isEnabled());
    EXPECT_FALSE(progressShown()) << "the batch left its progress box";
}

TEST_F(MovieMaker2BatchSaveTest, FailuresEndTheMovieWithWhatWasWritten)
{
    struct Case {
        const char* what;
        int stacks;
        int thinAt;
        QString caption;
        QStringList written;
        QString text; // the box's text ends so
    };
    const Case cases[] = {
        {"a series of one stack", 1, -1, "Movie Error", {}, "this one has 1."},
        // Left out with its frames; the movie goes on with the third stack.
        // Numbered as the movie holds them: no gap where they were.
        {"the second stack has too few slices", 3, 1, "Movie Error", names(0, 9),
         "Time point 2, s1.pic (5 frames): s1.pic has 2 slices; the movie shows slices 1 to 4 of each stack.\n"
         "10 of the movie's 15 frames were written, numbered in the movie's order from "
             + folder.filePath("run0000.png") + " to " + folder.filePath("run0009.png") + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString& f : frames())
            QFile::remove(folder.filePath(f));
        series(c.stacks, c.thinAt);
        Prompter::Script script;
        form->save();
        ASSERT_EQ(script.asked().size(), 1) << qPrintable(script.captions().join(","));
        EXPECT_EQ(script.asked()[0].caption, c.caption);
        EXPECT_TRUE(script.asked()[0].text.endsWith(c.text)) << qPrintable(script.asked()[0].text);
        EXPECT_EQ(frames(), c.written);
        EXPECT_TRUE(form->btnSave->isEnabled()); // movie mode ended
        EXPECT_FALSE(application()->makingMovie);
        EXPECT_EQ(*stack->files[0]->byteVoxel(0, 0, 0, 0), 200); // the stack's own again
        EXPECT_FALSE(progressShown()) << "the batch left its progress box";
    }
}

// A stack of the series whose file is cut short is left out with its
// frames: the stacks after it are still drawn, the movie holds no black
// frame for it, and one box names the file, why it could not be read and
// what the movie holds. Numbered frames are numbered as the AVI file holds
// them, without a gap: a reader of numbered images reads them all.
TEST_F(MovieMaker2BatchSaveTest, AStackThatCannotBeReadIsLeftOutOfEveryOutput)
{
    for (const char* tool : {"ffprobe", "ffmpeg"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " not installed (Debian package ffmpeg)";
    struct Output {
        const char* filter;
        QString file;   // what the box names
        QString input;  // what ffmpeg reads
        QString holds;  // the box's last line
    };
    const Output outputs[] = {
        {"Avi", folder.filePath("run.avi"), folder.filePath("run.avi"),
         "The movie " + folder.filePath("run.avi") + " holds 10 of its 15 frames."},
        {"PNG", folder.filePath("run.png"), folder.filePath("run%04d.png"),
         "10 of the movie's 15 frames were written, numbered in the movie's order from "
             + folder.filePath("run0000.png") + " to " + folder.filePath("run0009.png") + "."},
        {"Tiff", folder.filePath("run.tif"), folder.filePath("run%04d.tif"),
         "10 of the movie's 15 frames were written, numbered in the movie's order from "
             + folder.filePath("run0000.tif") + " to " + folder.filePath("run0009.tif") + "."},
    };
    std::vector<QByteArray> first; // the frames of the first output
    for (const Output& out : outputs) {
        SCOPED_TRACE(out.filter);
        series(3);
        {
            QFile cut(form->seriesFiles[1].front());
            ASSERT_TRUE(cut.resize(cut.size() / 2));
        }
        form->runFileDialog = [this, &out](MovieFileDialog& d) {
            d.selectNameFilter(d.nameFilters().filter(out.filter).value(0));
            d.selectFile(folder.filePath("run"));
            return int(QDialog::Accepted);
        };
        shown.clear();
        Prompter::Script script;
        form->save();
        ASSERT_EQ(script.captions(), QStringList{"Movie Error"});
        const QString text = script.asked()[0].text;
        // The reader refuses the cut file, the second of the series: its words follow the name.
        EXPECT_TRUE(text.contains("\nTime point 2, s1.pic (5 frames): Could not read s1.pic:\n"
                                  "Bio-Rad PIC file s1.pic is cut short: ")) << qPrintable(text);
        EXPECT_TRUE(text.endsWith("\n" + out.holds)) << qPrintable(text);
        // The first and the third stack were drawn, each under its frames' numbers.
        // And last the view's state from before the movie.
        ASSERT_EQ(shown.size(), 11u);
        for (int k = 0; k < 10; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(shown[size_t(k)].frame, k < 5 ? k : k + 5);
            EXPECT_EQ(shown[size_t(k)].voxel, k < 5 ? 10 : 30);
        }

        QProcess decode;
        decode.start(QStandardPaths::findExecutable("ffmpeg"),
                     {"-v", "error", "-i", out.input, "-f", "rawvideo", "-pix_fmt", "gray", "-"});
        ASSERT_TRUE(decode.waitForFinished(60000));
        ASSERT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().constData();
        const QByteArray all = decode.readAllStandardOutput();
        QProcess probe;
        probe.start(QStandardPaths::findExecutable("ffprobe"),
                    {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height", "-of",
                     "default=nw=1", out.input});
        ASSERT_TRUE(probe.waitForFinished(60000));
        QMap<QString, QString> values;
        for (const QString& line :
             QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
            values[line.section('=', 0, 0)] = line.section('=', 1);
        const int frameBytes = values["width"].toInt() * values["height"].toInt();
        ASSERT_GT(frameBytes, 0);
        ASSERT_EQ(all.size(), 10 * frameBytes) << "frames read: " << all.size() / frameBytes;
        std::vector<QByteArray> frames;
        for (int f = 0; f < 10; ++f) {
            frames.push_back(all.mid(f * frameBytes, frameBytes));
            EXPECT_NE(frames.back().count('\0'), frameBytes) << "frame " << f << " is black";
        }
        // Frames 0-4 show the first stack, 5-9 (frames 10-14 of the movie) the third.
        EXPECT_NE(frames[0], frames[5]);
        // Every output holds the same frames in the same order.
        if (first.empty())
            first = frames;
        else
            EXPECT_TRUE(frames == first) << "the frames differ from the AVI's";
        EXPECT_EQ(*stack->files[0]->byteVoxel(0, 0, 0, 0), 200); // the stack's own again
        EXPECT_FALSE(application()->makingMovie);
    }
}

TEST_F(MovieMaker2BatchSaveTest, CancelInEitherPass)
{
    series(3);
    // While the frames are planned: nothing is written.
    capture->atStart = [this] { QTimer::singleShot(0, form, [this] { form->cancel(); }); };
    {
        Prompter::Script script;
        form->save();
    }
    EXPECT_TRUE(frames().isEmpty());
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(application()->makingMovie);

    // While the second stack's frames are made: the movie stops after the frame in hand.
    capture->atStart = nullptr;
    cancelAtCapture(6);
    {
        Prompter::Script script;
        form->save();
    }
    EXPECT_EQ(frames(), names(0, 6));
    EXPECT_FALSE(application()->makingMovie);
    EXPECT_EQ(*stack->files[0]->byteVoxel(0, 0, 0, 0), 200); // the stack's own again
    EXPECT_FALSE(progressShown()) << "the cancelled batch left its progress box";
}

TEST_F(MovieMaker2BatchSaveTest, ACancelledAviHoldsTheFramesMade)
{
    if (QStandardPaths::findExecutable("ffprobe").isEmpty())
        GTEST_SKIP() << "ffprobe not installed (Debian package ffmpeg)";
    series(3);
    form->runFileDialog = [this](MovieFileDialog& d) {
        d.selectNameFilter(d.nameFilters().filter("Avi").value(0));
        d.selectFile(folder.filePath("run"));
        return int(QDialog::Accepted);
    };
    const QString avi = folder.filePath("run.avi");

    // Cancelled while the frames are planned: no frame, no file.
    capture->atStart = [this] { QTimer::singleShot(0, form, [this] { form->cancel(); }); };
    {
        Prompter::Script script;
        form->save();
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    }
    EXPECT_FALSE(QFileInfo::exists(avi));

    // Cancelled at the seventh of fifteen frames: the movie holds seven,
    // and its header and index say so.
    capture->atStart = nullptr;
    cancelAtCapture(6);
    {
        Prompter::Script script;
        form->save();
        EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(","));
    }
    QProcess probe;
    probe.start(QStandardPaths::findExecutable("ffprobe"),
                {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=nb_frames,nb_read_frames,r_frame_rate:format=duration", "-of", "default=nw=1", avi});
    ASSERT_TRUE(probe.waitForFinished(60000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().constData();
    QMap<QString, QString> values;
    for (const QString& line : QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts))
        values[line.section('=', 0, 0)] = line.section('=', 1);
    EXPECT_EQ(values["nb_frames"], "7");
    EXPECT_EQ(values["nb_read_frames"], "7");
    const QStringList rate = values["r_frame_rate"].split('/');
    ASSERT_EQ(rate.size(), 2);
    EXPECT_NEAR(values["duration"].toDouble(), 7 * rate[1].toDouble() / rate[0].toDouble(), 0.01);
    EXPECT_FALSE(application()->makingMovie);
}

} // namespace
