// The time-frame movie maker's runs: the preview, movie mode around a run,
// saving through the movie file dialog, and the capture and output of each
// frame.
#include "ui/movie/moviemaker2form.h"

#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/volume/voxelarray.h"
#include "ui/movie/aviwriter.h"
#include "ui/movie/moviefiledialog.h"
#include "ui/movie/movieframes.h"
#include "ui/movie/movieoutput.h"
#include "ui/movie/movieplayback.h"
#include "ui/movie/stackarrival.h"
#include "ui/movie/viewcapture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <initializer_list>
#include <new>

namespace {

// Matching is case-sensitive and needs the leading dot, which suits the three lower-case values
// save() assigns. Whatever is neither ".png" nor ".tif" counts as AVI.
int formatOf(const QString& extension)
{
    if (extension == QLatin1String(".png"))
        return MovieFrames::Png;
    if (extension == QLatin1String(".tif"))
        return MovieFrames::Tiff;
    return MovieFrames::Avi;
}

} // namespace

// The form takes ownership and destroys the capture it had, so a pointer got earlier from
// capture() must not be used afterwards. Setting null makes the next capture() call create a
// ViewCapture.
void MovieMaker2Form::setCapture(std::unique_ptr<MovieCapture> capture)
{
    m_capture = std::move(capture);
}

// Creates the ViewCapture on first use, so callers need no null check. The form keeps ownership of
// the returned object.
MovieCapture* MovieMaker2Form::capture()
{
    if (!m_capture)
        m_capture = std::make_unique<ViewCapture>("Could not allocate buffer for frame capture");
    return m_capture.get();
}

// ---- Preview and playback ---------------------------------------------------

void MovieMaker2Form::play()
{
    prepForMovie();
    QString failure;
    try {
        // Memory exhaustion is caught here so that returnFromMovie() still runs; otherwise the
        // controls would stay disabled and the table's signals blocked.
        play(false);
    } catch (const std::bad_alloc&) {
        running = false;
        failure = tr("The movie stopped: the program's memory is exhausted.");
        qWarning("%s", qPrintable(failure));
    }
    returnFromMovie();
    // Shown after movie mode has ended, so the box comes up with the controls usable again.
    if (!failure.isEmpty())
        Prompter::information(this, tr("Movie Error"), failure);
}

// Walks the script frame by frame: playback computes a key frame, loadFrame hands it out, and the
// view's pass is awaited before the next. The preview passes false; regularSave() passes true to
// have each frame written as well.
void MovieMaker2Form::play(bool grab)
{
    VoxelArray* stack = currentStack();
    MovieCapture* view = capture();
    if (stack == nullptr || !view->haveView()) {
        qWarning("missing array");
        return;
    }
    running = true;
    frameNumber = 0;
    const int f = MoviePlayback::flashPeriod(app ? app->flashRate : 300);
    qDebug("flashcount %d", f);
    m_script.setStack(stack, timePointCount());
    // The view's key frame is taken before the first loadFrame, so playback.initial() still holds
    // the starting view when the run is over.
    MoviePlayback playback(m_script.frames(), view->keyFrame(), chkRotUseOrientation->isChecked(), f, stack);
    std::printf("after get keyframe %d\n", int(playback.initial().palettes.size()));
    std::fflush(stdout);
    // At least 1, because the debug line in the loop takes a remainder by this number.
    const int timePoints = std::max(1, stack->numberOfTimePoints());
    while (running && !playback.atEnd()) {
        if (playback.startsTimeFrame()) {
            // Cancel and repaints get through between time frames.
            QCoreApplication::processEvents();
            qDebug("doing timeframe");
            // The events just processed may have run cancel(), so the flag is looked at again
            // before another frame is computed.
            if (!running)
                break;
        }
        KeyFrame& frame = playback.next();
        emit loadFrame(frame);
        // The pause lets the view's pass start; an off-screen frame is drawn
        // at capture and needs none.
        if (!view->offscreen())
            QThread::msleep(50);
        view->waitForPass();
        if (grab)
            frameGrab();
        // The number moves on after the grab: the first frame is written under 0, and each later
        // one under the number set at the end of the round before.
        frameNumber = playback.frameNumber();
        lblFrameCount->setText(QStringLiteral("Frame %1").arg(frameNumber));
        lblFrameCount->repaint();
        // The remainder is taken twice because C++ gives a negative one for a negative time point:
        // with 5 time points, -1 becomes -1, then 4, and 7 becomes 2.
        qDebug("Frame %d timepoint %d", frameNumber, ((frame.timepoint % timePoints) + timePoints) % timePoints);
    }
    QThread::msleep(1000);
    // Back at the start once the sets of the sides it passed are gone.
    if (m_passingSets)
        m_passingSets->turnBack();
    // A cancelled run leaves the loop and comes through here too, so the view also goes back to
    // its starting key frame after a cancel.
    KeyFrame initial = playback.initial();
    emit loadFrame(initial);
    QCoreApplication::processEvents();
    view->waitForPass();
}

// Just lowers the flag that the frame loops test. The click gets through when a loop processes
// events: between time frames in a preview, and also at each frame grab while saving.
void MovieMaker2Form::cancel()
{
    running = false;
}

// ---- Movie mode -------------------------------------------------------------

void MovieMaker2Form::setMovieControls(bool enabled)
{
    // Cancel stays enabled: it stops the run.
    for (QWidget* w : std::initializer_list<QWidget*>{btnAddTime, btnRemoveTime, btnAddAction, btnRemoveAction,
                                                      btnBatchMode, btnPlay, btnSave, cboMovieType,
                                                      chkRotUseOrientation, btnDisplayTime})
        w->setEnabled(enabled);
}

// Enters movie mode; returnFromMovie() must follow on each path, since it undoes the disabled
// controls, the blocked table signals and the stopped rendering.
void MovieMaker2Form::prepForMovie()
{
    MovieCapture* view = capture();
    view->stopRendering();
    // While this flag is set, loadSession() refuses to replace the time frames, which the running
    // playback walks.
    if (app)
        app->makingMovie = true;
    setMovieControls(false);
    tblTimeFrames->blockSignals(true);
    view->setWatermark(watermark);
    // Cleared once per movie and not in play(bool), so a failure stays known until the next movie
    // is prepared.
    m_failed = false;
    m_passingSets = std::make_unique<PassingSliceSets>(app);
    emit prepMovie();
}

void MovieMaker2Form::returnFromMovie()
{
    MovieCapture* view = capture();
    if (app)
        app->makingMovie = false;
    setMovieControls(true);
    tblTimeFrames->blockSignals(false);
    // Turns the mark off in the view only; the member keeps the user's choice for the next movie.
    view->setWatermark(false);
    // The view draws again once the sets of the sides it passed are gone.
    if (m_passingSets)
        m_passingSets->turnBack();
    view->startRendering();
    // Released after turnBack(), which needs the object. On a run that ended early, the call above
    // is the one that turns the sets back.
    m_passingSets.reset();
    emit returnMovie();
}

// ---- Saving -----------------------------------------------------------------

bool MovieMaker2Form::confirmOverwrite(QString name)
{
    // The format comes from the member extension, so save() sets that before asking. The callback
    // lists the movie's frame numbers from 0: a total of 3 gives 0, 1, 2.
    return MovieOutput::confirmOverwrite(this, name, formatOf(extension), [this] {
        const long long total = MoviePlayback::totalFrames(m_script.frames(), currentStack());
        // The clamp keeps a negative total from turning into a huge size and limits the list to
        // 16,777,216 numbers.
        std::vector<int> frames(size_t(std::clamp<long long>(total, 0, 1 << 24)));
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = int(i);
        return frames;
    });
}

// Collects the choices from the dialog, enters movie mode, runs the batch or regular loop, then
// closes the file and leaves movie mode before reporting. After prepForMovie() there is no early
// return, so that a failed start is cleaned up as well.
void MovieMaker2Form::save()
{
    // A stack still on its way (named on the command line, loading) is
    // waited for.
    btnSave->setEnabled(false);
    const VoxelArray* arrived = waitForLoadingStack(app);
    btnSave->setEnabled(true);
    if (arrived == nullptr || currentStack() == nullptr) {
        qWarning("missing array");
        Prompter::information(this, tr("Movie Error"), tr("There is no stack to make a movie of."));
        return;
    }
    MovieCapture* view = capture();
    // The folder and size of the last movie, not the stack folder that an
    // export or a stack opened since may have moved elsewhere.
    const QString folder = !movieFolder.isEmpty() ? movieFolder : app ? app->stackPath : QString();
    std::unique_ptr<MovieFileDialog> dialog(new (std::nothrow) MovieFileDialog(folder, QString(), this, "moovie", true));
    if (!dialog) {
        qWarning("Could not allocate memory for MovieFileDialog");
        return;
    }
    dialog->setDefault(0, 4096, view->viewSize().width(), watermark);
    if (chosenSize.isValid()) {
        dialog->widthHeightWidget()->spnWidth->setValue(chosenSize.width());
        dialog->widthHeightWidget()->spnHeight->setValue(chosenSize.height());
    }
    const int result = runFileDialog ? runFileDialog(*dialog) : dialog->exec();
    const QStringList files = dialog->selectedFiles();
    // A cancelled dialog or a blank name leaves before the remembered folder, size and name are
    // touched.
    if (result != QDialog::Accepted || files.isEmpty() || files.front().trimmed().isEmpty())
        return;
    movieFolder = QFileInfo(files.front()).absolutePath();
    chosenSize = QSize(dialog->getWidth(), dialog->getHeight());
    baseName = files.front();
    const QString filter = dialog->selectedNameFilter().trimmed();
    if (filter.startsWith(QLatin1String("png"), Qt::CaseInsensitive))
        extension = QStringLiteral(".png");
    else if (filter.startsWith(QLatin1String("tif"), Qt::CaseInsensitive))
        extension = QStringLiteral(".tif");
    else
        extension = QStringLiteral(".avi");
    // The three extensions are four characters long, hence the 4. With the AVI filter "walk.AVI"
    // becomes "walk" and is saved as "walk.avi", while "walk.png" keeps its ending and becomes
    // "walk.png.avi".
    if (baseName.endsWith(extension, Qt::CaseInsensitive))
        baseName.chop(4);
    if (!confirmOverwrite(baseName + extension))
        return;
    // Must be set before prepForMovie(), which passes the watermark on to the view.
    watermark = dialog->getWatermark();
    frameRate = dialog->getFrameRate();
    prepForMovie();
    m_report.begin(baseName + extension, formatOf(extension),
                   int(std::clamp<long long>(MoviePlayback::totalFrames(m_script.frames(), currentStack()), 0, INT_MAX)));
    // A slice set or upload that fails on the way is said in the movie's box.
    QStringList complaints;
    // The application is given the address of a local list, so gathering has to be stopped before
    // this method returns.
    if (app)
        app->gatherLoadComplaints(&complaints);

    // The size asked for in the dialog counts only if off-screen drawing really starts; otherwise
    // frames have the view's size. The dialog is still read here, so it is released afterwards.
    movieWidth = view->viewSize().width();
    movieHeight = view->viewSize().height();
    if (view->offscreenUsable() && view->beginOffscreen(dialog->getWidth(), dialog->getHeight())) {
        movieWidth = dialog->getWidth();
        movieHeight = dialog->getHeight();
    }
    qDebug("movie w: %d h: %d", movieWidth, movieHeight);
    dialog.reset();

    const QString name = baseName + extension;
    // A failed start clears this flag instead of returning, which lets the clean-up below run.
    bool go = true;
    if (extension == QLatin1String(".avi")) {
        qDebug("writing %s", qPrintable(name));
        QCoreApplication::processEvents();
        aviWriter = new (std::nothrow) AviWriter(name, movieWidth, movieHeight, float(frameRate));
        if (aviWriter != nullptr)
            aviWriter->overwrite = true; // asked before
        if (aviWriter == nullptr) {
            qWarning("Could not allocate movie");
            go = false;
        } else if (!aviWriter->open()) {
            Prompter::information(this, tr("Cannot write to file"),
                                  "The file " + name + " cannot be written to.\n" + aviWriter->errorString());
            delete aviWriter;
            aviWriter = nullptr;
            go = false;
        }
    }
    if (go) {
        try {
            if (btnBatchMode->isChecked())
                batchModeSave();
            else
                regularSave();
        } catch (const std::bad_alloc&) {
            // The movie ends as a failed one: its file keeps the frames written.
            failMovie(tr("Movie Error"), tr("The movie stopped: the program's memory is exhausted."));
        }
    }
    if (app)
        app->stopGatheringLoadComplaints();
    for (const QString& complaint : complaints)
        m_report.note(complaint);
    if (view->offscreen()) {
        view->stopRendering();
        view->endOffscreen();
    }
    view->markProgramDirty();
    if (aviWriter) {
        // A cancelled or stopped movie holds the frames made before, and one
        // that left stacks out the frames it made: no black frame stands
        // for the others.
        if (!running || m_report.leftOut())
            aviWriter->keepFramesWritten();
        // Closing can fail too; that goes into the report and is shown in the one box at the end.
        if (!aviWriter->close())
            m_report.closeFailed("The file " + name + " cannot be written to.\n" + aviWriter->errorString());
        delete aviWriter;
        aviWriter = nullptr;
    }
    returnFromMovie();
    // One box for the whole movie, once its file is complete: why it
    // stopped, what it left out, and what the file holds.
    m_report.end(this);
}

// Unlike play(), this lets an exhausted memory pass up to save(), which reports it as a failed
// movie.
void MovieMaker2Form::regularSave()
{
    play(true);
}

// Clearing running ends the loop, and m_failed tells a failure from a cancel. No box opens here,
// as the report keeps the text until save() has closed the file.
void MovieMaker2Form::failMovie(const QString& caption, const QString& text)
{
    running = false;
    m_failed = true;
    m_report.fail(caption, text);
}

// ---- One frame --------------------------------------------------------------

void MovieMaker2Form::frameGrab()
{
    QCoreApplication::processEvents();
    capture()->waitForPass();
    // Tested before and after click(): events processed above, or the capture itself, may already
    // have failed the movie, and then no frame is to be written.
    if (m_failed)
        return;
    click();
    if (m_failed || app == nullptr)
        return;
    if (extension == QLatin1String(".avi")) {
        aviSnapShot(frameNumber);
        return;
    }
    // The image is moved out of the application object, so a full-size picture does not stay there
    // after the frame is written.
    const QImage image = app->grabbedImage;
    app->grabbedImage = QImage();
    QString error;
    if (MovieOutput::writeFrame(nullptr, image, baseName + extension, formatOf(extension), frameNumber, false,
                                &error))
        m_report.frameWritten(frameNumber);
    else
        failMovie(tr("Cannot write to file"), error);
}

void MovieMaker2Form::click()
{
    MovieCapture* view = capture();
    QImage image;
    // On failure the movie ends and grabbedImage is left alone; the caller sees m_failed and
    // writes nothing.
    if (!view->capture(false, image)) {
        failMovie(tr("Movie Error"), view->errorString());
        return;
    }
    qDebug(view->offscreen() ? "doing Pbuffer" : "not doing pBuffer");
    if (app)
        app->grabbedImage = image;
}

void MovieMaker2Form::aviSnapShot(const int n)
{
    if (app == nullptr)
        return;
    const QImage image = app->grabbedImage;
    app->grabbedImage = QImage();
    QString error;
    // Counted in the report only once written, so the report matches what reached the file.
    if (MovieOutput::writeFrame(aviWriter, image, baseName + extension, MovieFrames::Avi, n, false, &error))
        m_report.frameWritten(n);
    else
        failMovie(tr("Cannot write to file"), error);
}
