// The movie maker's frames: the per-frame operations of the preset movies,
// the preview, the frame counter and flash steps, the time display, and
// saving (single stack) with its frame output.
#include "ui/movie/moviemakerform.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/volume/voxelarray.h"
#include "ui/filechooser.h"
#include "ui/movie/aviwriter.h"
#include "ui/movie/moviecapture.h"
#include "ui/movie/movieframes.h"
#include "ui/movie/movieoutput.h"
#include "ui/movie/stackarrival.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>
#include <QTime>
#include <cstring>
#include <new>

namespace {

PresetMovie::Angles anglesOf(const KeyFrame& k)
{
    return {k.xrot, k.yrot, k.zrot};
}

void pause(int ms)
{
    QThread::msleep(ms);
}

} // namespace

// ---------------------------------------------------------------- per-frame operations

int MovieMakerForm::getTotalFrames()
{
    return PresetMovie::totalFrames(settings());
}

// The angles come from startFrame, which prepForMovie() stored, and the frame number, not from the
// view as the last frame left it, so rounding does not add up from frame to frame.
void MovieMakerForm::poseRotationMovie(const int frame, const int total)
{
    const PresetMovie::Angles a = PresetMovie::rotation(settings(), anglesOf(startFrame), frame);
    emit rotate(a[0], a[1], a[2]);
    setFrameCounter(frame, total);
}

void MovieMakerForm::poseRockMovie(const int frame, const int total)
{
    const PresetMovie::Angles a = PresetMovie::rocking(settings(), anglesOf(startFrame), frame, total);
    emit rotate(a[0], a[1], a[2]);
    setFrameCounter(frame, total);
}

// Moves the crop box of the current stack for one frame. Without a stack, or when passThrough()
// returns false, the crop box and the frame counter stay as they were.
void MovieMakerForm::posePassThroughMovie(const int frame, const int total)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr) {
        qWarning("missing array");
        return;
    }
    const PresetMovie::Settings s = settings();
    if (!s.passUseOrientation) {
        const PresetMovie::Angles a = PresetMovie::passRotation(s.passAxis);
        emit rotate(a[0], a[1], a[2]);
    }
    // The bounds are those of the start, since the crop box itself already carries the cut made
    // for the frame before.
    const double bounds[6] = {startFrame.xmin, startFrame.xmax, startFrame.ymin,
                              startFrame.ymax, startFrame.zmin, startFrame.zmax};
    PresetMovie::PassBounds b;
    if (!PresetMovie::passThrough(s, bounds, frame, total, b))
        return;
    stack->cropBox[b.lowerIndex] = b.lower;
    if (b.setUpper)
        stack->cropBox[b.upperIndex] = b.upper;
    setFrameCounter(frame, total);
}

void MovieMakerForm::poseCustomMovie(const int frame, const int total)
{
    if (app == nullptr)
        return;
    // One copy of the list per movie: it does not change while the movie runs.
    if (frame == 0 || frame >= int(m_keyFrames.size()))
        m_keyFrames = app->keyFramesCopy();
    // A frame past the end of the list loads nothing, yet the counter moves on. The copy above is
    // also taken when the first frame asked for is not 0, as prepForMovie() empties the list.
    if (frame >= 0 && frame < int(m_keyFrames.size()))
        emit loadFrame(m_keyFrames[size_t(frame)]);
    setFrameCounter(frame, total);
}

// Sets up one frame for play() and regularSave(), which then have it drawn. The combo box index is
// compared with the PresetMovie types directly, so its entries must keep their order; another
// index leaves the view alone.
void MovieMakerForm::poseFrame(int frame, int total)
{
    switch (cboMovieType->currentIndex()) {
    case PresetMovie::Custom: poseCustomMovie(frame, total); break;
    case PresetMovie::PassThrough: posePassThroughMovie(frame, total); break;
    case PresetMovie::Rotation: poseRotationMovie(frame, total); break;
    case PresetMovie::Rocking: poseRockMovie(frame, total); break;
    default: break;
    }
}

// With 5 frames per time point, a count of 5 or 10 moves the stack on by one point and 7 does not.
// A stack with a single point stays put, and the test for n > 0 keeps the modulo from dividing by
// zero.
void MovieMakerForm::checkTimePoint(int count)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr || stack->numberOfTimePoints() <= 1)
        return;
    const int n = spnFperPoint->value();
    if (n > 0 && count % n == 0) {
        stack->setCurrentTimePoint(stack->currentTimePoint() + 1);
        emit timePointChanged();
    }
}

// ---------------------------------------------------------------- preview and progress

bool MovieMakerForm::beginMovie()
{
    // A false return has changed nothing, so the caller just leaves. After a true one the controls
    // are disabled and the caller must end with returnFromMovie().
    VoxelArray* stack = currentStack();
    if (stack == nullptr)
        return false;
    running = true;
    prepForMovie();
    if (!chkUseTimePoint->isChecked())
        stack->setCurrentTimePoint(0);
    return true;
}

// Runs the movie on the screen without writing files. The loop holds the calling thread, so it
// depends on setFrameCounter() to let events in, and returnFromMovie() follows whether the movie
// ended, was stopped or ran out of memory.
void MovieMakerForm::play()
{
    if (!beginMovie())
        return;
    const int n = getTotalFrames();
    try {
        for (int i = 0; i < n && running; ++i) {
            poseFrame(i, n);
            m_capture->renderFrame();
            pause(50);
            m_capture->waitForPass();
            checkTimePoint(i);
            setFrameCounter(i, n);
        }
    } catch (const std::bad_alloc&) {
        failMovie(tr("Movie Error"), tr("The movie stopped: the program's memory is exhausted."));
    }
    returnFromMovie();
}

// Shows the frame number, lets pending events run and steps the flashing channels. Because
// handlers run in here, state such as running or the current stack may differ once it returns.
void MovieMakerForm::setFrameCounter(int frame, int total)
{
    {
        const QSignalBlocker block(sldFrame);
        txtFrame->setText(QString::asprintf("%.4d", frame));
        // The maximum goes first, as a slider clips its value to its range: with 100 frames the
        // range ends at 99. The blocker keeps these changes from being taken for the user's own.
        sldFrame->setMaximum(total - 1);
        sldFrame->setValue(frame);
    }
    QCoreApplication::processEvents();
    VoxelArray* stack = currentStack();
    if (stack == nullptr || app == nullptr)
        return;
    if (frame % MovieFrames::flashStep(app->flashRate) == 0)
        MovieFrames::stepChannels(stack->channels);
}

// ---------------------------------------------------------------- time display

void MovieMakerForm::displayTime(bool on)
{
    if (!on) {
        m_capture->setTimeLabel(false);
        btnInfoFormat->hide();
        tblTimePoints->hide();
        setMinimumWidth(dialogWidth);
        setMaximumWidth(dialogWidth);
        m_capture->startRendering();
        adjustSize();
        return;
    }
    m_capture->setTimeLabel(true);
    VoxelArray* stack = currentStack();
    if (stack == nullptr) {
        qWarning("missing array");
        return;
    }
    fillTimeTable(btnBatchMode->isChecked() ? int(seriesFiles.size()) : stack->numberOfTimePoints());
    tblTimePoints->resizeColumnsToContents();
    tblTimePoints->adjustSize();
    setMaximumWidth(width() + tblTimePoints->width() + 25);
    btnInfoFormat->show();
    tblTimePoints->show();
    m_capture->startRendering();
    adjustSize();
}

void MovieMakerForm::updateDisplayTime(int row, int col)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr) {
        qWarning("missing array");
        return;
    }
    const QTableWidgetItem* item = tblTimePoints->item(row, col);
    const QString text = item ? item->text() : QString();
    // Rows past the stack's time points (a longer batch series) have no label yet.
    if (row >= 0 && row < stack->timeLabels.size())
        stack->timeLabels[row] = text;
    // The view is redrawn only if it shows the edited label: row 0 in batch mode, otherwise the
    // row of the current time point.
    const bool shown = btnBatchMode->isChecked() ? row == 0 : row == stack->currentTimePoint();
    if (shown)
        m_capture->startRendering();
}

// ---------------------------------------------------------------- output format and name

void MovieMakerForm::formatChanged(int index)
{
    if (index == MovieFrames::QuicktimeVR) {
        Prompter::information(this, tr("Rushed development"), tr("Sorry, Quicktime isn't ready yet"));
        // The blocker stops the combo box from announcing this change, so index is set by hand and
        // the rest of the method runs for TIFF.
        const QSignalBlocker block(cboFormat);
        cboFormat->setCurrentIndex(MovieFrames::Tiff);
        index = MovieFrames::Tiff;
    }
    fchPattern->setFilters(MovieFrames::filter(index));
    const QString name = MovieFrames::normalisedName(fchPattern->fileName(), index);
    if (!name.isEmpty())
        fchPattern->setFileName(name);
}

// Lists the frame numbers the movie is expected to write. confirmOverwrite() looks for existing
// files under these numbers, and save() gives their count to the report as the planned total.
std::vector<int> MovieMakerForm::plannedFrames()
{
    const int n = getTotalFrames();
    if (btnBatchMode->isChecked())
        return MovieFrames::batchFrameNumbers(n, int(seriesFiles.size()), spnFperPoint->value(), spnBlank->value());
    VoxelArray* stack = currentStack();
    const int timePoints = stack ? stack->numberOfTimePoints() : 1;
    const int start = stack && chkUseTimePoint->isChecked() ? stack->currentTimePoint() : 0;
    return MovieFrames::regularFrameNumbers(n, timePoints, spnFperPoint->value(), spnBlank->value(), start);
}

bool MovieMakerForm::confirmOverwrite(QString fileName)
{
    // The numbers are passed as a function so that they are worked out only for the formats with a
    // file per frame.
    return MovieOutput::confirmOverwrite(this, fileName, cboFormat->currentIndex(), [this] { return plannedFrames(); });
}

// ---------------------------------------------------------------- movie around the frames

void MovieMakerForm::prepForMovie()
{
    m_capture->stopRendering();
    if (app)
        app->makingMovie = true;
    for (QWidget* w : std::initializer_list<QWidget*>{grpOutput, cboMovieType, wgtstkMovie, grp4D, btnPlay, btnSave})
        w->setEnabled(false);
    // This key frame is what the pose methods start from and what returnFromMovie() loads at the
    // end, so it must be taken before the first frame is posed.
    startFrame = m_capture->keyFrame();
    m_passingSets = std::make_unique<PassingSliceSets>(app);
    m_capture->setWatermark(chkWatermark->isChecked());
    m_keyFrames.clear();
    m_failed = false;
    emit prepMovie();
}

// Undoes prepForMovie() and must follow it however the movie ends. fchPattern is enabled here too,
// because save() disables it after prepForMovie() has run.
void MovieMakerForm::returnFromMovie()
{
    // The view draws at the start's side only once the sets of the sides it
    // passed are gone.
    if (m_passingSets)
        m_passingSets->turnBack();
    if (app)
        app->makingMovie = false;
    for (QWidget* w : std::initializer_list<QWidget*>{fchPattern, grpOutput, cboMovieType, wgtstkMovie, grp4D,
                                                      btnPlay, btnSave})
        w->setEnabled(true);
    m_capture->setWatermark(false);
    m_keyFrames.clear();
    emit loadFrame(startFrame);
    // Back at the start's side: the sets of the sides it passed go.
    m_passingSets.reset();
    emit returnMovie();
}

// Makes the movie and writes it: wait for a stack, prepare, settle size and name, ask about
// existing files, write the frames, then close the file, restore the view and report. The early
// returns after beginMovie() succeeded go through returnFromMovie(), since the controls are
// disabled by then.
void MovieMakerForm::save()
{
    // A stack still on its way (named on the command line, loading) is
    // waited for; none at all is said.
    btnSave->setEnabled(false);
    btnPlay->setEnabled(false);
    const VoxelArray* arrived = waitForLoadingStack(app);
    btnSave->setEnabled(true);
    btnPlay->setEnabled(true);
    if (arrived == nullptr) {
        Prompter::information(this, tr("Movie Error"), tr("There is no stack to make a movie of."));
        return;
    }
    if (!beginMovie())
        return;
    frameCounter = 0;
    if (!pbuffersUsable()) {
        // The frames have the view's size: the disabled boxes show it.
        spnWidth->setValue(imageWidth());
        spnHeight->setValue(imageHeight());
    }
    const QString name = MovieFrames::saveName(fchPattern->fileName(), cboFormat->currentIndex());
    fchPattern->setEnabled(true);
    fchPattern->setFileName(name);
    // The field stays disabled until returnFromMovie(): regularSave() and writeFrame() read the
    // name from it again, so it must not change while frames are written.
    fchPattern->setEnabled(false);
    if (btnBatchMode->isChecked() && seriesFiles.empty()) {
        Prompter::information(this, tr("Movie Error"),
                              tr("The batch series holds no stacks. Switch batch mode off and on again to choose "
                                 "the first stack of a series."));
        returnFromMovie();
        return;
    }
    if (!confirmOverwrite(name)) {
        returnFromMovie();
        return;
    }
    QCoreApplication::processEvents();
    if (pbuffersUsable())
        m_capture->beginOffscreen(spnWidth->value(), spnHeight->value());
    // The report is begun before m_saving is set, because from then on failMovie() puts failures
    // into it instead of showing a box.
    m_report.begin(name, cboFormat->currentIndex(), int(plannedFrames().size()));
    m_saving = true;
    // A slice set or upload that fails on the way is said in the movie's box.
    QStringList complaints;
    // app is handed the address of a local list, so stopGatheringLoadComplaints() must be reached
    // before this method ends.
    if (app)
        app->gatherLoadComplaints(&complaints);
    try {
        if (btnBatchMode->isChecked())
            batchModeSave();
        else
            regularSave();
    } catch (const std::bad_alloc&) {
        // The movie ends as a failed one: its file keeps the frames written.
        failMovie(tr("Movie Error"), tr("The movie stopped: the program's memory is exhausted."));
    }
    // Its frames are taken: whatever the view is asked to draw from here
    // waits until the sets of the sides it passed are given back.
    if (m_passingSets)
        m_passingSets->turnBack();
    // The writer goes with its movie, however the movie ended.
    closeAvi();
    delete aviWriter;
    aviWriter = nullptr;
    if (app)
        app->stopGatheringLoadComplaints();
    for (const QString& complaint : complaints)
        m_report.note(complaint);
    m_saving = false;
    if (m_capture->offscreen()) {
        m_capture->stopRendering();
        m_capture->endOffscreen();
    }
    m_capture->markProgramDirty();
    m_capture->startRendering();
    returnFromMovie();
    // One box for the whole movie, once its file is complete: why it
    // stopped, what it left out, and what the file holds.
    m_report.end(this);
}

// Replaces the writer with a new one for name and opens it; with reserve, the given number of
// frames is padded at once. On failure it returns false with m_failed set, and the writer object
// may remain until save() deletes it.
bool MovieMakerForm::openAvi(const QString& name, bool reserve, int frames)
{
    qDebug("writing %s", qPrintable(name));
    delete aviWriter;
    aviWriter = new (std::nothrow) AviWriter(name, imageWidth(), imageHeight(), float(frameRate()));
    if (aviWriter == nullptr) {
        qWarning(reserve ? "Could not allocate movie object" : "Could not allocate memory for movie");
        m_failed = true;
        return false;
    }
    aviWriter->overwrite = true; // asked before
    if (!aviWriter->open()) {
        Prompter::information(this, tr("Cannot write to file"),
                              "The file " + name + " cannot be written to.\n" + aviWriter->errorString());
        m_failed = true;
        return false;
    }
    if (reserve && !aviWriter->padFrames(frames)) {
        failMovie(tr("Cannot write to file"), "The file " + name + " cannot be written to.\n" + aviWriter->errorString());
        // No frame: nothing is kept, an earlier file stays.
        aviWriter->keepFramesWritten();
        aviWriter->close();
        return false;
    }
    return true;
}

void MovieMakerForm::closeAvi()
{
    // An absent or closed writer is passed over, so save() can call this again after regularSave()
    // has closed the file.
    if (aviWriter == nullptr || !aviWriter->isOpen())
        return;
    // A cancelled movie holds the frames made before the cancel, and so
    // do one stopped by a failure and one that left stacks out: no black
    // frames stand for the rest.
    if (!running || m_failed || m_report.leftOut())
        aviWriter->keepFramesWritten();
    if (!aviWriter->close())
        m_report.closeFailed("The file " + aviWriter->fileName + " cannot be written to.\n" + aviWriter->errorString());
}

void MovieMakerForm::failMovie(const QString& caption, const QString& text)
{
    // The first failure is the one told; those that come after it are dropped. While saving it
    // waits for the report's box, in the preview it is shown at once. m_failed also ends the loop
    // in regularSave().
    if (m_failed)
        return;
    m_failed = true;
    if (m_saving)
        m_report.fail(caption, text);
    else {
        qWarning("%s", qPrintable(text));
        Prompter::information(this, caption, text);
    }
}

void MovieMakerForm::regularSave()
{
    const QString name = fchPattern->fileName();
    const bool avi = cboFormat->currentIndex() == MovieFrames::Avi;
    if (avi && !openAvi(name, false, 0))
        return;
    const int n = getTotalFrames();
    VoxelArray* stack = currentStack();
    const int timePoints = stack ? stack->numberOfTimePoints() : 1;
    const int perPoint = spnFperPoint->value();
    const int padding = spnBlank->value();
    int i = 0;
    while (i < n && running && !m_failed) {
        poseFrame(i, n);
        m_capture->renderFrame();
        // The pause lets the view's pass start; an off-screen frame is drawn
        // at capture and needs none.
        if (!m_capture->offscreen())
            pause(50);
        frameGrab2(i);
        if (m_failed)
            break;
        ++i;
        // i is already raised here, so checkTimePoint() gets the number of frames done: with 4 per
        // point the first move comes after frames 0 to 3.
        checkTimePoint(i);
        // With 3 time points, 4 frames for each and 2 padding frames the period is 14: at i = 12
        // the remainder 12 is not below 3 * 4, so frames 12 and 13 become padding and i goes on at
        // 14. timePoints > 1 also rules out a null stack, as the count is 1 without one, and
        // padding > 0 keeps the divisor above zero even with no frames per point.
        if (timePoints > 1 && padding > 0 && stack->currentTimePoint() == 0 &&
            i % (timePoints * perPoint + padding) >= timePoints * perPoint) {
            qDebug("paddings frames %d to %d", i, i + padding);
            paddingFrames(i, padding);
            i += padding;
        }
        setFrameCounter(i, n);
    }
    if (avi)
        closeAvi();
}

// ---------------------------------------------------------------- one frame

bool MovieMakerForm::writeFrame(const QImage& image, int frame, bool append)
{
    QString error;
    const bool ok = MovieOutput::writeFrame(aviWriter, image, fchPattern->fileName().trimmed(),
                                            cboFormat->currentIndex(), frame, append, &error);
    // An appended frame has no number of its own, so it gets the count of frames written before
    // it: the first is 0, the fourth 3.
    if (ok)
        m_report.frameWritten(append ? m_report.written() : frame);
    if (!ok && (cboFormat->currentIndex() != MovieFrames::Avi || (aviWriter && aviWriter->isOpen())))
        failMovie(tr("Cannot write to file"), error);
    return ok;
}

// Captures the posed frame and writes it under its number. Pending events and the running pass are
// finished first, and off screen the program is remade before the capture. click() leaves the
// picture in grabbedImage, or sets m_failed if it got none.
void MovieMakerForm::frameGrab2(const int frame)
{
    QCoreApplication::processEvents();
    m_capture->waitForPass();
    if (m_capture->offscreen())
        programGenerated = int(m_capture->remakeProgram());
    click();
    if (m_failed || app == nullptr)
        return;
    if (cboFormat->currentIndex() == MovieFrames::Avi) {
        aviSnapShot(frame);
        return;
    }
    const QImage image = app->grabbedImage;
    app->grabbedImage = QImage();
    writeFrame(image, frame, false);
}

// Serves the whole-movie slots, which pass no frame number: files are numbered by frameCounter,
// from the 0 that save() sets, and AVI frames are appended.
void MovieMakerForm::frameGrab()
{
    QCoreApplication::processEvents();
    m_capture->waitForPass();
    click();
    if (m_failed || app == nullptr)
        return;
    if (cboFormat->currentIndex() == MovieFrames::Avi) {
        aviSnapShot();
        return;
    }
    const QImage image = app->grabbedImage;
    app->grabbedImage = QImage();
    writeFrame(image, frameCounter++, false);
}

void MovieMakerForm::click()
{
    QImage image;
    if (!m_capture->capture(false, image)) {
        failMovie(tr("Movie Error"), m_capture->errorString());
        return;
    }
    qDebug(m_capture->offscreen() ? "doing Pbuffer" : "not doing pBuffer");
    if (app)
        app->grabbedImage = image;
}

void MovieMakerForm::aviSnapShot(const int frame)
{
    if (app == nullptr)
        return;
    const QImage image = app->grabbedImage;
    app->grabbedImage = QImage();
    writeFrame(image, frame, false);
}

void MovieMakerForm::aviSnapShot()
{
    if (app == nullptr)
        return;
    const QImage image = app->grabbedImage;
    app->grabbedImage = QImage();
    // With append set, the 0 is not used: the AVI writer adds to the end and the report counts for
    // itself.
    writeFrame(image, 0, true);
}

// Writes count frames from number start on, so start 12 and count 2 give frames 12 and 13. A write
// that fails ends the block.
void MovieMakerForm::paddingFrames(int start, int count)
{
    if (count <= 0 || m_failed)
        return;
    QCoreApplication::processEvents();
    m_capture->waitForPass();
    if (m_capture->offscreen())
        programGenerated = int(m_capture->remakeProgram());
    // One picture serves the whole block: nothing changes between its frames.
    QImage image;
    if (!m_capture->capture(true, image)) {
        failMovie(tr("Movie Error"), m_capture->errorString());
        return;
    }
    for (int k = 0; k < count && !m_failed; ++k)
        writeFrame(image, start + k, false);
}

// Turns the rows upside down: with height 3, output row 0 comes from input row 2. On success the
// input is freed, so it must come from new[] and not be used again; on a null return it still
// belongs to the caller. The caller frees the result with delete[].
GLubyte* MovieMakerForm::flipImage(GLubyte* data, int width, int height, int bytesPerPixel)
{
    if (width < 0 || height < 0 || bytesPerPixel < 0)
        return nullptr;
    const size_t row = size_t(width) * size_t(bytesPerPixel);
    // The extra byte keeps the size above zero for an empty image.
    GLubyte* out = new (std::nothrow) GLubyte[row * size_t(height) + 1];
    if (out == nullptr) {
        qWarning("Could not allocate buffer to flip image");
        return nullptr;
    }
    if (data != nullptr) {
        for (int r = 0; r < height; ++r)
            std::memcpy(out + size_t(r) * row, data + size_t(height - 1 - r) * row, row);
        delete[] data;
    }
    return out;
}

// ---------------------------------------------------------------- whole-movie slots

void MovieMakerForm::wholeMovieFrame(bool save)
{
    if (save)
        frameGrab();
    else
        pause(50);
}

void MovieMakerForm::rotationMovie(bool save)
{
    const PresetMovie::Settings s = settings();
    const PresetMovie::Angles start = anglesOf(m_capture->keyFrame());
    const int n = getTotalFrames();
    const int blocks = PresetMovie::axisBlocks(s.rotAxis);
    int done = 0;
    for (int rep = 0; rep < s.rotRotations && running; ++rep)
        for (int b = 0; b < blocks && running; ++b)
            for (int k = 0; k < s.rotFrames && running; ++k) {
                // This copy stands for a single turn from the start angles, so its frame number
                // begins again at 0 with each repetition: at 36 frames a block, k = 5 in block 1
                // gives 41 every time.
                PresetMovie::Settings one = s;
                one.rotUseOrientation = true;
                one.rotRotations = 1;
                // Block b of a one-turn movie turns the axis of block b.
                const PresetMovie::Angles a = PresetMovie::rotation(one, start, b * s.rotFrames + k);
                emit rotate(a[0], a[1], a[2]);
                wholeMovieFrame(save);
                ++done;
                checkTimePoint(done);
                setFrameCounter(done - 1, n);
            }
}

void MovieMakerForm::rockMovie(bool save)
{
    const PresetMovie::Settings s = settings();
    const PresetMovie::Angles start = anglesOf(m_capture->keyFrame());
    const int n = getTotalFrames();
    qDebug("About to rock");
    qDebug("totalFrames!!! %d", n);
    const int blocks = PresetMovie::axisBlocks(s.rockAxis);
    // A block is four stretches of rockFrames: with 10 of them it has 40 frames, and k = 5 in
    // block 1 is frame 45 of 80 when there are two blocks.
    const int cycle = 4 * s.rockFrames;
    int done = 0;
    for (int rep = 0; rep < s.rockRotations && running; ++rep)
        for (int b = 0; b < blocks && running; ++b)
            for (int k = 0; k < cycle && running; ++k) {
                PresetMovie::Settings one = s;
                one.rockUseOrientation = true;
                one.rockRotations = 1;
                const PresetMovie::Angles a = PresetMovie::rocking(one, start, b * cycle + k, blocks * cycle);
                emit rotate(a[0], a[1], a[2]);
                wholeMovieFrame(save);
                ++done;
                checkTimePoint(done);
                setFrameCounter(done - 1, n);
            }
    emit rotate(start[0], start[1], start[2]);
}

void MovieMakerForm::passThroughMovie(bool save)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr) {
        qWarning("missing array");
        return;
    }
    const PresetMovie::Settings s = settings();
    if (s.passAxis < 0 || s.passAxis > 2)
        return;
    const int lowIndex = 2 * s.passAxis;
    // The lower side and the span are read before the loop, because the loop overwrites the lower
    // side; the upper side stays fixed.
    const int low = stack->cropBox[lowIndex];
    const int span = stack->cropBox[lowIndex + 1] - low;
    const int n = s.passFrames;
    // Gives the share num / den of span, rounded to the nearest whole number. With a span of 100
    // and n = 50, frame 25 gives 50; going out and in, frame 75 uses 2 * 50 - 75 = 25 and is at 50
    // again. den is not 0 here, as the loop does not run with n = 0.
    const auto at = [&](int num, int den) { return int(std::floor((num * 1.0) / den * span + 0.5)); };
    const PresetMovie::Angles r = PresetMovie::passRotation(s.passAxis);
    const int frames = s.passType == PresetMovie::OutAndIn ? 2 * n : n;
    for (int i = 0; i < frames && running; ++i) {
        emit rotate(r[0], r[1], r[2]);
        int bound = low;
        switch (s.passType) {
        case PresetMovie::TopToBottom: bound = low + at(i, n); break;
        case PresetMovie::BottomToTop: bound = low + span - at(i, n); break;
        case PresetMovie::OutAndIn: bound = i < n ? low + at(i, n) : low + at(2 * n - i, n); break;
        default: break;
        }
        stack->cropBox[lowIndex] = bound;
        m_capture->renderFrame();
        wholeMovieFrame(save);
        checkTimePoint(i);
        setFrameCounter(i, frames);
    }
    // The side was moved in the stack itself, so it is put back, also after a stop.
    stack->cropBox[lowIndex] = low;
    m_capture->renderFrame();
}

void MovieMakerForm::timeOnlyMovie(bool save)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr) {
        qWarning("missing array");
        return;
    }
    stack->setCurrentTimePoint(0);
    emit timePointChanged();
    m_capture->startRendering();
    qDebug("setting time point to 0");
    const int n = spnFperPoint->value() * stack->numberOfTimePoints();
    for (int i = 0; i < n && running; ++i) {
        wholeMovieFrame(save);
        checkTimePoint(i);
        setFrameCounter(i, n);
        m_capture->startRendering();
    }
}

void MovieMakerForm::customMovie(bool save)
{
    // There are no more frames than key frames; without app the count is 0 and the loop does not
    // run.
    const int n = std::min(spnKeyFrames->value(), app ? app->keyFrameCount() : 0);
    for (int i = 0; i < n && running; ++i) {
        poseCustomMovie(i, n);
        wholeMovieFrame(save);
        checkTimePoint(i);
        setFrameCounter(i, n);
    }
}
