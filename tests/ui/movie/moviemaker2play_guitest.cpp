// The time-frame movie maker's runs on the real program: the preview walking
// the script on the view, Cancel, and saving numbered PNG frames and AVI
// movies through the movie file dialog, with the overwrite question, a
// read-only folder and a capture that fails part way.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/keyframe.h"
#include "tests/support/startedapp.h"
#include "ui/movie/aviwriter.h"
#include "ui/movie/moviefiledialog.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/moviemakerform.h"
#include "ui/movie/viewcapture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <memory>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// The program's view link, made to fail or to deliver a smaller picture at
// chosen captures.
class FaultyCapture : public ViewCapture
{
public:
    int captures = 0;
    int failAt = -1;
    int shrinkAt = -1;
    bool capture(bool padding, QImage& image) override
    {
        const int n = captures++;
        if (n == failAt) {
            m_error = QStringLiteral("The view did not deliver a frame within 30 seconds.");
            return false;
        }
        const bool ok = ViewCapture::capture(padding, image);
        if (ok && n == shrinkAt)
            image = image.copy(0, 0, image.width() / 2, image.height() / 2);
        return ok;
    }
};

class MovieMaker2PlayTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        // Off-screen frames where the display has them, as the settings' default says.
        savedUsePbuffers = app->usePbuffers;
        app->usePbuffers = 1;
        form = app->movieMaker2Form;
        ASSERT_NE(form, nullptr);
        // The file dialog starts as the first of a run, whatever other
        // tests saved before.
        form->movieFolder.clear();
        form->chosenSize = QSize();
        form->show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(folder.isValid());
        // Two time frames of a second without actions.
        while (form->tblTimeFrames->columnCount() > 2) {
            form->tblTimeFrames->setCurrentCell(0, form->tblTimeFrames->columnCount() - 1);
            form->removeTimeFrame();
        }
        for (int c = 0; c < form->script().count(); ++c)
            form->script().at(c)->actions.clear();
        seconds(0)->setValue(1);
        seconds(1)->setValue(1);
        connect = QObject::connect(form, &MovieMaker2Form::loadFrame, [this](KeyFrame& k) { shown.push_back(k); });
    }
    void TearDown() override
    {
        QObject::disconnect(connect);
        form->runFileDialog = nullptr;
        form->setCapture(nullptr);
        form->chkRotUseOrientation->setChecked(false);
        for (int c = 0; c < form->script().count(); ++c)
            form->script().at(c)->actions.clear();
        testsupport::closeAllStacks();
        form->hide();
        app->usePbuffers = savedUsePbuffers;
    }

    QSpinBox* seconds(int column)
    {
        return qobject_cast<QSpinBox*>(form->tblTimeFrames->cellWidget(0, column));
    }

    // Answers the movie file dialog with a name and a filter ("Avi", "PNG"), accepted.
    void answerFileDialog(const QString& name, const QString& filter, int rate = 15, QSize size = QSize())
    {
        form->runFileDialog = [=](MovieFileDialog& d) {
            d.selectNameFilter(d.nameFilters().filter(filter).value(0));
            d.selectFile(name);
            QComboBox* rates = d.widthHeightWidget()->cboFrameRate;
            rates->setCurrentIndex(rates->findText(QString::number(rate)));
            if (size.isValid()) {
                d.widthHeightWidget()->spnWidth->setValue(size.width());
                d.widthHeightWidget()->spnHeight->setValue(size.height());
            }
            fileDialogs++;
            return int(QDialog::Accepted);
        };
    }

    // The frame size of a movie whose file dialog was answered with `asked`
    // (invalid: left as the dialog starts, both sides the view's width):
    // that size when frames can be drawn off-screen, else the view's.
    QSize movieSize(QSize asked) const
    {
        const QSize view = app->currentView->size();
        if (!app->pbuffersUsable())
            return view;
        return asked.isValid() ? asked : QSize(view.width(), view.width());
    }

    int savedUsePbuffers = 0;

    QStringList pngs(const QString& path) const
    {
        return QDir(path).entryList({"*.png"}, QDir::Files, QDir::Name);
    }

    // The frame count and the size the AVI's main header gives.
    struct AviHeader {
        quint32 frames = 0, width = 0, height = 0, microsecondsPerFrame = 0;
    };
    static AviHeader readAvi(const QString& name)
    {
        QFile f(name);
        AviHeader h;
        if (!f.open(QIODevice::ReadOnly))
            return h;
        const QByteArray b = f.read(AviWriter::HeaderBytes);
        auto word = [&](int at) { return b.size() >= at + 4 ? qFromLittleEndian<quint32>(b.constData() + at) : 0u; };
        // "avih" at 24, its fields from 32.
        h.microsecondsPerFrame = word(32);
        h.frames = word(48);
        h.width = word(64);
        h.height = word(68);
        return h;
    }

    GelkApplication* app = nullptr;
    MovieMaker2Form* form = nullptr;
    QTemporaryDir folder;
    std::vector<KeyFrame> shown;
    QMetaObject::Connection connect;
    int fileDialogs = 0;
};

TEST_F(MovieMaker2PlayTest, PreviewShowsEveryFrameAndRestoresTheView)
{
    testsupport::addUniformStack(32, 32, 8, 1, 120);
    app->currentView->rotation[0] = 30; // a rotated view
    form->chkRotUseOrientation->setChecked(false);
    std::vector<bool> enabledDuring;
    QObject during; // the watch ends with the test
    QObject::connect(form, &MovieMaker2Form::loadFrame, &during, [&](KeyFrame&) {
        if (enabledDuring.empty())
            enabledDuring = {form->btnPlay->isEnabled(), form->btnSave->isEnabled(), form->btnAddAction->isEnabled(),
                             form->btnCancel->isEnabled(), app->makingMovie};
    });
    QTest::mouseClick(form->btnPlay, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 31u); // 30 frames, then the view's own state
    EXPECT_DOUBLE_EQ(shown.front().xrot, 0);
    EXPECT_DOUBLE_EQ(shown.back().xrot, 30);
    EXPECT_EQ(form->lblFrameCount->text(), "Frame 30");
    EXPECT_EQ(form->frameNumber, 30);
    EXPECT_EQ(enabledDuring, (std::vector<bool>{false, false, false, true, true}));
    EXPECT_TRUE(form->btnPlay->isEnabled());
    EXPECT_TRUE(form->btnSave->isEnabled());
    EXPECT_FALSE(app->makingMovie);

    // With the view's orientation the movie starts from it.
    shown.clear();
    form->chkRotUseOrientation->setChecked(true);
    form->play();
    ASSERT_FALSE(shown.empty());
    EXPECT_DOUBLE_EQ(shown.front().xrot, 30);
}

TEST_F(MovieMaker2PlayTest, CancelStopsAtTheNextTimeFrame)
{
    testsupport::addUniformStack(32, 32, 8, 1, 120);
    form->tblTimeFrames->setCurrentCell(0, 1);
    form->addTimeFrame(); // three time frames
    ASSERT_EQ(form->script().count(), 3);
    MovieAction turn(ActionRotation);
    turn.y = 1;
    for (int c = 0; c < 3; ++c)
        form->script().at(c)->addAction(turn);
    const double before = app->currentView->rotation[1];
    QObject during;
    QObject::connect(form, &MovieMaker2Form::loadFrame, &during, [&](KeyFrame&) {
        if (shown.size() == 20) // in the second time frame: a click as the user's
            QTimer::singleShot(0, form->btnCancel, [this] { QTest::mouseClick(form->btnCancel, Qt::LeftButton); });
    });
    form->play();
    ASSERT_EQ(shown.size(), 31u); // the second time frame ends, the third shows nothing
    EXPECT_DOUBLE_EQ(shown[29].yrot, 360 + 360.0 * 14 / 15);
    EXPECT_DOUBLE_EQ(shown.back().yrot, before);
    EXPECT_FALSE(form->running);
    EXPECT_TRUE(form->btnPlay->isEnabled());
}

TEST_F(MovieMaker2PlayTest, SavesNumberedFramesOfTheView)
{
    testsupport::addUniformStack(32, 32, 8, 1, 200);
    form->chkRotUseOrientation->setChecked(true); // the frames show the view's own state
    struct Row {
        const char* filter;
        const char* typed; // the name as typed, in the folder named by the filter
        const char* suffix;
    };
    for (const Row& r : {Row{"PNG", "run.PNG", ".png"}, Row{"Tiff", "run", ".tif"}}) {
        QDir(folder.path()).mkdir(r.filter);
        const QString dir = folder.filePath(r.filter);
        Prompter::Script prompts;
        answerFileDialog(dir + "/" + r.typed, r.filter, 15, QSize(200, 120));
        form->save();
        EXPECT_TRUE(prompts.asked().isEmpty()) << prompts.captions().join(",").toStdString();
        const QStringList files = QDir(dir).entryList(QDir::Files, QDir::Name);
        ASSERT_EQ(files.size(), 30) << r.filter;
        EXPECT_EQ(files.front(), QString("run0000") + r.suffix);
        EXPECT_EQ(files.back(), QString("run0029") + r.suffix);
        EXPECT_FALSE(app->makingMovie);
        EXPECT_TRUE(form->btnSave->isEnabled());
    }
    // Without actions, and starting from the view's orientation, every frame
    // shows the view as it is after the movie, top row first.
    const QImage first = QImage(folder.filePath("PNG/run0000.png")).convertToFormat(QImage::Format_RGB32);
    const QImage last = QImage(folder.filePath("PNG/run0029.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), movieSize(QSize(200, 120)));
    EXPECT_GT(testsupport::drawnWidth(first), 0); // the stack is on it
    EXPECT_EQ(first, last);
    const QImage view = testsupport::grabView().convertToFormat(QImage::Format_RGB32);
    if (view.size() == first.size())
        EXPECT_EQ(first, view);
    QFile tif(folder.filePath("Tiff/run0000.tif"));
    ASSERT_TRUE(tif.open(QIODevice::ReadOnly));
    const QByteArray magic = tif.read(4);
    EXPECT_TRUE(magic == QByteArray("II*\0", 4) || magic == QByteArray("MM\0*", 4));
}

TEST_F(MovieMaker2PlayTest, OverwriteQuestionNamesTheNumberedFrames)
{
    testsupport::addUniformStack(32, 32, 8, 1, 200);
    seconds(1)->setValue(2); // 45 frames
    const QString name = folder.filePath("run.png");
    for (const QString& f : {QString("run.png"), QString("run0040.png"), QString("run0045.png")}) {
        QFile file(folder.filePath(f));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    struct Row {
        const char* what;
        bool answer;  // queued answer given
        int button;   // 0 Yes, 1 No
        bool written; // the movie ran
    };
    for (const Row& r : {Row{"No", true, 1, false}, Row{"Escape", false, 0, false}, Row{"Yes", true, 0, true}}) {
        Prompter::Script prompts;
        if (r.answer)
            prompts.queue(Prompter::Answer::choose(r.button));
        answerFileDialog(name, "PNG");
        form->save();
        ASSERT_EQ(prompts.asked().size(), 1) << r.what;
        EXPECT_EQ(prompts.asked()[0].caption, "File Exists");
        EXPECT_EQ(prompts.asked()[0].text,
                  "The file " + folder.filePath("run0040.png") + " already exists. Overwrite?");
        EXPECT_EQ(QFile::exists(folder.filePath("run0000.png")), r.written) << r.what;
        // Files no frame uses are never touched.
        for (const QString& f : {QString("run.png"), QString("run0045.png")}) {
            QFile file(folder.filePath(f));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << r.what;
            EXPECT_EQ(file.readAll(), "keep") << r.what;
        }
    }
    EXPECT_EQ(pngs(folder.path()).size(), 47); // 45 frames, run.png, run0045.png
    EXPECT_FALSE(QImage(folder.filePath("run0040.png")).isNull());
}

TEST_F(MovieMaker2PlayTest, SavesAnAviAndReplacesOneOnlyWhenAllowed)
{
    testsupport::addUniformStack(32, 32, 8, 1, 200);
    const QString name = folder.filePath("movie.avi");
    answerFileDialog(folder.filePath("movie.AVI"), "Avi", 10, QSize(160, 96));
    form->save();
    ASSERT_TRUE(QFile::exists(name));
    EXPECT_FALSE(QFile::exists(folder.filePath("movie.AVI.avi")));
    AviHeader h = readAvi(name);
    const QSize size = movieSize(QSize(160, 96));
    EXPECT_EQ(h.frames, 30u);
    EXPECT_EQ(int(h.width), size.width());
    EXPECT_EQ(int(h.height), size.height());
    EXPECT_EQ(h.microsecondsPerFrame, 100000u);
    EXPECT_EQ(QFileInfo(name).size(),
              8 + AviWriter::riffSize(AviWriter::frameBytes(size.width(), size.height()), 30));

    // An existing movie: No keeps it, Yes replaces it.
    seconds(1)->setValue(2);
    for (int button : {1, 0}) {
        Prompter::Script prompts;
        prompts.queue(Prompter::Answer::choose(button));
        answerFileDialog(name, "Avi", 10);
        form->save();
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked()[0].text, "The file " + name + " already exists. Overwrite?");
        EXPECT_EQ(readAvi(name).frames, button == 0 ? 45u : 30u);
    }
}

// The movie file dialog starts where the last movie went, with its size,
// although an export has moved the stack folder meanwhile; the first one
// starts in the stack folder with the view's width.
TEST_F(MovieMaker2PlayTest, FileDialogOffersTheLastMoviesFolderAndSize)
{
    testsupport::addUniformStack(32, 32, 8, 1, 200);
    QDir(folder.path()).mkpath("stacks");
    QDir(folder.path()).mkpath("movies");
    QDir(folder.path()).mkpath("exports");
    const QString savedStackPath = app->stackPath;
    app->stackPath = folder.filePath("stacks");
    struct Offer {
        QString folder;
        QSize size;
    };
    std::vector<Offer> offers;
    auto answer = [&](QSize size) {
        form->runFileDialog = [&, size](MovieFileDialog& d) {
            offers.push_back({QDir(d.directory()).absolutePath(), QSize(d.getWidth(), d.getHeight())});
            d.selectNameFilter(d.nameFilters().filter("PNG").value(0));
            d.selectFile(folder.filePath("movies/run"));
            if (size.isValid()) {
                d.widthHeightWidget()->spnWidth->setValue(size.width());
                d.widthHeightWidget()->spnHeight->setValue(size.height());
            }
            return int(QDialog::Accepted);
        };
    };
    Prompter::Script prompts;
    prompts.queue(Prompter::Answer::choose(0)); // replace the first movie's frames
    answer(QSize(200, 120));
    form->save();
    app->stackPath = folder.filePath("exports"); // as an export leaves it
    answer(QSize());
    form->save();
    app->stackPath = savedStackPath;
    ASSERT_EQ(offers.size(), 2u);
    const int viewWidth = app->currentView->width();
    EXPECT_EQ(offers[0].folder, QDir(folder.filePath("stacks")).absolutePath());
    EXPECT_EQ(offers[0].size, QSize(viewWidth, viewWidth));
    EXPECT_EQ(offers[1].folder, QDir(folder.filePath("movies")).absolutePath());
    EXPECT_EQ(offers[1].size, QSize(200, 120));
    EXPECT_EQ(QImage(folder.filePath("movies/run0000.png")).size(), movieSize(QSize(200, 120)));
}

TEST_F(MovieMaker2PlayTest, BadInputEndsTheSaveWithAMessage)
{
    // No stack: a message and no file dialog.
    {
        Prompter::Script prompts;
        answerFileDialog(folder.filePath("none.avi"), "Avi");
        form->save();
        EXPECT_EQ(prompts.captions(), QStringList{"Movie Error"});
        EXPECT_EQ(fileDialogs, 0);
    }
    testsupport::addUniformStack(32, 32, 8, 1, 200);
    // A cancelled file dialog: nothing happens.
    {
        Prompter::Script prompts;
        form->runFileDialog = [](MovieFileDialog&) { return int(QDialog::Rejected); };
        form->save();
        EXPECT_TRUE(prompts.asked().isEmpty());
        EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());
        EXPECT_TRUE(form->btnSave->isEnabled());
    }
    // A read-only folder: one box per movie, no frames, movie mode left.
    // With rights that write anyway, a folder that is a plain file refuses
    // every file made in it just the same.
    QDir(folder.path()).mkdir("locked");
    QString locked = folder.filePath("locked");
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (QFileInfo(locked).isWritable()) {
        locked = folder.filePath("plain");
        QFile plain(locked);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    for (const char* filter : {"PNG", "Avi"}) {
        Prompter::Script prompts;
        shown.clear();
        answerFileDialog(locked + "/run", filter);
        form->save();
        ASSERT_EQ(prompts.captions(), QStringList{"Cannot write to file"}) << filter;
        // The file dialog may resolve a folder that is a plain file against
        // the working folder: the name's end is what is certain.
        const QString text = prompts.asked()[0].text;
        EXPECT_TRUE(text.startsWith("The file ") && text.contains(QFileInfo(locked).fileName() + "/run"))
            << filter << ": " << qPrintable(text);
        EXPECT_LE(shown.size(), 2u) << filter; // the PNG run stops at its first frame
        EXPECT_FALSE(app->makingMovie);
        EXPECT_TRUE(form->btnSave->isEnabled());
    }
    EXPECT_TRUE(QDir(locked).entryList(QDir::Files).isEmpty());
    QFile::setPermissions(folder.filePath("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                         QFileDevice::ExeOwner);
}

TEST_F(MovieMaker2PlayTest, AFailedCaptureStopsTheMovieAndLeavesAReadableAvi)
{
    testsupport::addUniformStack(32, 32, 8, 1, 200);
    auto capture = std::make_unique<FaultyCapture>();
    FaultyCapture* faulty = capture.get();
    faulty->shrinkAt = 1; // a frame of another size goes in at the top left
    faulty->failAt = 3;
    form->setCapture(std::move(capture));
    Prompter::Script prompts;
    const QString name = folder.filePath("cut.avi");
    answerFileDialog(name, "Avi");
    form->save();
    ASSERT_EQ(prompts.captions(), QStringList{"Movie Error"});
    // The box says what the file holds.
    EXPECT_TRUE(prompts.asked()[0].text.endsWith("\nThe movie " + name + " holds 3 of its 30 frames."))
        << qPrintable(prompts.asked()[0].text);
    EXPECT_EQ(faulty->captures, 4); // nothing after the failure
    const AviHeader h = readAvi(name);
    EXPECT_EQ(h.frames, 3u);
    const QSize size = movieSize(QSize());
    EXPECT_EQ(QFileInfo(name).size(), 8 + AviWriter::riffSize(AviWriter::frameBytes(size.width(), size.height()), 3));
    EXPECT_FALSE(app->makingMovie);
    EXPECT_FALSE(form->running);
}

TEST_F(MovieMaker2PlayTest, WhileOneMakerRecordsTheOtherCanNeitherRecordNorClear)
{
    testsupport::addUniformStack(32, 32, 8, 1, 200);
    MovieMakerForm* preset = app->movieMakerForm;
    ASSERT_NE(preset, nullptr);
    struct Side {
        QPushButton* record;
        QPushButton* stop;
        QPushButton* otherRecord;
        QPushButton* otherClear;
    };
    for (const Side& s : {Side{preset->btnRecord, preset->btnStop, form->btnRecord, form->btnClear},
                          Side{form->btnRecord, form->btnStopRecording, preset->btnRecord, preset->btnClear}}) {
        s.record->click();
        EXPECT_TRUE(app->recording);
        EXPECT_FALSE(s.otherRecord->isEnabled());
        EXPECT_FALSE(s.otherClear->isEnabled());
        s.stop->click();
        EXPECT_FALSE(app->recording);
        EXPECT_TRUE(s.otherRecord->isEnabled());
        EXPECT_TRUE(s.otherClear->isEnabled());
    }
    // Clear ends a recording and frees the other maker again.
    preset->btnRecord->click();
    preset->btnClear->click();
    EXPECT_FALSE(app->recording);
    EXPECT_TRUE(form->btnRecord->isEnabled());
    EXPECT_TRUE(form->btnClear->isEnabled());
    app->clearKeyFrames();
}

} // namespace
