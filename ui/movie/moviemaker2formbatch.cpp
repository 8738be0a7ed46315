// The time-frame movie maker's batch mode: the series of stacks standing for
// the time points, loading one of them into the current stack, the batch
// frame loop and the automatic time labels.
#include "ui/movie/moviemaker2form.h"

#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/volume/voxelarray.h"
#include "ui/movie/aviwriter.h"
#include "ui/movie/moviebatchplan.h"
#include "ui/movie/moviemakerform.h"
#include "ui/movie/movieplayback.h"
#include "ui/movie/movieseries.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTime>

void MovieMaker2Form::toggleBatchMode(bool on)
{
    seriesFiles.clear();
    if (!on) {
        arrayChanged();
        return;
    }
    const QString first = Prompter::openFileName(this, QStringLiteral("Select first stack"),
                                                 app ? app->stackPath : QString(),
                                                 app ? app->fileFilter() : QString(),
                                                 QStringLiteral("all files"));
    MovieSeries series;
    switch (series.collect(first, MovieSeries::QuestionMarkDigit)) {
    case MovieSeries::NoFile:
        btnBatchMode->setChecked(false);
        return;
    case MovieSeries::UnknownType:
        Prompter::warning(this, QStringLiteral("Unknown file type"), series.message());
        btnBatchMode->setChecked(false);
        return;
    case MovieSeries::Unreadable:
        Prompter::warning(this, QStringLiteral("File load error"), series.message());
        btnBatchMode->setChecked(false);
        return;
    case MovieSeries::Unrecognized:
        Prompter::information(this, QStringLiteral("Unrecognized Sequence"), series.message());
        return;
    case MovieSeries::TiffSeries:
        emit loadTiffs(series.tiffFirst(), 0);
        return;
    case MovieSeries::Files:
        break;
    }
    seriesFiles = series.files();
    Prompter::information(this, QStringLiteral("Matches"), series.summary());
    arrayChanged();
}

void MovieMaker2Form::sequenceTiffs(std::vector<QStringList> files)
{
    MovieSeries series;
    series.setFiles(files);
    seriesFiles = std::move(files);
    Prompter::information(this, QStringLiteral("Matches"), series.tiffSummary());
    arrayChanged();
}

// The label the time table gives stack t, if it has a row for it.
std::optional<QString> MovieMaker2Form::timeLabelOf(int t) const
{
    const QTableWidgetItem* item = tblTimeInfo->item(t, 0);
    return item != nullptr ? std::optional<QString>(item->text()) : std::nullopt;
}

bool MovieMaker2Form::takeTimepoint(VoxelArray* stack, int t)
{
    return m_batchSeries.takeTimepoint(stack, seriesFiles[size_t(t)], t, *capture(), timeLabelOf(t));
}

bool MovieMaker2Form::loadTimepoint(const int t)
{
    VoxelArray* stack = currentStack();
    return stack != nullptr && t >= 0 && t < int(seriesFiles.size())
           && m_batchSeries.takeOrSay(this, stack, seriesFiles[size_t(t)], t, *capture(), timeLabelOf(t));
}

void MovieMaker2Form::autoNumber(int row, int)
{
    MovieMakerForm::autoNumberTable(tblTimeInfo, currentStack(), row);
}

void MovieMaker2Form::batchModeSave()
{
    VoxelArray* stack = currentStack();
    MovieCapture* view = capture();
    const int stacks = int(seriesFiles.size());
    if (stack == nullptr || !view->haveView()) {
        qWarning("missing array");
        return;
    }
    if (stacks < 2) {
        Prompter::information(this, QStringLiteral("Movie Error"),
                              QStringLiteral("Batch mode needs a series of at least two stacks; this one has %1.")
                                  .arg(stacks));
        return;
    }
    running = true;
    frameNumber = 0;
    const int flash = MoviePlayback::flashPeriod(app ? app->flashRate : 300);
    const KeyFrame initial = view->keyFrame();
    const bool useOrientation = chkRotUseOrientation->isChecked();
    const QString firstLabel = !stack->timeLabels.isEmpty() ? stack->timeLabels[0] : QString();
    m_script.setStack(stack, timePointCount());

    // First pass: which frames show which stack, so that each is loaded once.
    QTime timer = QTime::currentTime();
    MovieBatchPlan plan;
    const bool planned = plan.build(m_script.frames(), initial.timepoint, stacks, stack, [this] {
        QCoreApplication::processEvents();
        return running;
    });
    qDebug("figuring out frames %s", qPrintable(timer.toString(QStringLiteral("hh:mm:ss.zzz "))));
    timer = QTime::currentTime();
    if (planned && aviWriter && !aviWriter->padFrames(plan.total()))
        failMovie(QStringLiteral("Cannot write to file"),
                  "The file " + baseName + extension + " cannot be written to.\n" + aviWriter->errorString());
    qDebug("padding avi %s", qPrintable(timer.toString(QStringLiteral("hh:mm:ss.zzz "))));
    timer = QTime::currentTime();

    // Second pass, stack after stack: each frame written under its number in
    // the movie. A stack that cannot be taken is left out with its frames
    // (no frame stands in for them) and the movie goes on with the next.
    for (int i = 0; planned && i < stacks && running && !m_failed; ++i) {
        if (!takeTimepoint(stack, i)) {
            qWarning("%s", qPrintable(m_batchSeries.reason()));
            m_report.leaveOut({i, QFileInfo(seriesFiles[size_t(i)].value(0)).fileName(), m_batchSeries.reason(),
                               int(plan.perStack()[size_t(i)].size())});
            continue;
        }
        // Frames chained as in the regular movie: each time frame starts where the one before it ended.
        MoviePlayback playback(m_script.frames(), initial, useOrientation, flash, stack);
        for (const MovieBatchPlan::Entry& entry : plan.perStack()[size_t(i)]) {
            if (!running || m_failed)
                break;
            while (!playback.atEnd() && playback.frameNumber() < entry.frame)
                playback.next();
            if (playback.atEnd())
                break;
            KeyFrame& frame = playback.next();
            // The stack of the series sits in time point 0.
            frame.timepoint = 0;
            frameNumber = entry.frame;
            emit loadFrame(frame);
            QCoreApplication::processEvents();
            view->waitForPass();
            frameGrab();
            lblFrameCount->setText(QStringLiteral("Frame %1").arg(entry.index));
            lblFrameCount->repaint();
        }
    }
    qDebug("running actual time series %s", qPrintable(timer.toString(QStringLiteral("hh:mm:ss.zzz "))));
    // The stack shows its own first time point again, also after a cancel.
    view->waitForPass();
    if (m_batchSeries.restoreOriginal(stack)) {
        if (!stack->timeLabels.isEmpty())
            stack->timeLabels[0] = firstLabel;
        if (!view->upload(stack, 0))
            Prompter::information(this, QStringLiteral("Movie Error"), MovieSeries::notLoaded(0));
    }
    view->endProgress();
    QThread::msleep(1000);
    // Back at the start once the sets of the sides it passed are gone.
    if (m_passingSets)
        m_passingSets->turnBack();
    KeyFrame back = initial;
    emit loadFrame(back);
    QCoreApplication::processEvents();
    view->waitForPass();
}
