// The movie maker's batch mode: the series of stacks, loading one of them
// between frames, the batch frame loop and the automatic time labels.
#include "ui/movie/moviemakerform.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/volume/voxelarray.h"
#include "ui/filechooser.h"
#include "ui/movie/aviwriter.h"
#include "ui/movie/moviecapture.h"
#include "ui/movie/movieframes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>


// Batch mode keeps the chosen series twice, in m_series and as the plain list seriesFiles, which
// the loading methods index by stack number. toggleBatchMode or sequenceTiffs fills both; then
// batchModeSave or loadTimepoint takes one stack at a time into the current stack, with the label
// from the time table. batchModeSave expects running to be set already and ends early when it is
// cleared or m_failed is set. The time table's labels are numbered separately, from its first two
// rows.
void MovieMakerForm::toggleBatchMode(bool on)
{
    // Both copies are emptied before the file question, so switching off, or any early return
    // below, leaves no stacks of an earlier series behind.
    seriesFiles.clear();
    m_series.clear();
    if (!on)
        return;
    const QString first = Prompter::openFileName(this, tr("Select first stack"), app ? app->stackPath : QString(),
                                                 app ? app->fileFilter() : QString(),
                                                 QStringLiteral("all files"));
    switch (m_series.collect(first)) {
    case MovieSeries::NoFile:
        btnBatchMode->setChecked(false);
        return;
    case MovieSeries::UnknownType:
        Prompter::warning(this, tr("Unknown file type"), m_series.message());
        btnBatchMode->setChecked(false);
        return;
    case MovieSeries::Unreadable:
        Prompter::warning(this, tr("File load error"), m_series.message());
        btnBatchMode->setChecked(false);
        return;
    case MovieSeries::Unrecognized:
        Prompter::information(this, tr("Unrecognized Sequence"), m_series.message());
        return;
    case MovieSeries::TiffSeries:
        // seriesFiles is still empty here; a TIFF series gets its file lists through
        // sequenceTiffs.
        emit loadTiffs(m_series.tiffFirst(), 1);
        return;
    case MovieSeries::Files:
        break;
    }
    seriesFiles = m_series.files();
    Prompter::information(this, tr("Matches"), m_series.summary());
    arrayChanged();
    chkUseTimePoint->setEnabled(false);
}

void MovieMakerForm::sequenceTiffs(std::vector<QStringList> files)
{
    seriesFiles = files;
    m_series.setFiles(files);
    Prompter::information(this, tr("Matches"), m_series.tiffSummary());
    arrayChanged();
    chkUseTimePoint->setEnabled(true);
}

// The label the time-point table gives stack t, if it has a row for it.
std::optional<QString> MovieMakerForm::timeLabelOf(int t) const
{
    const QTableWidgetItem* item = tblTimePoints->item(t, 0);
    return item != nullptr ? std::optional<QString>(item->text()) : std::nullopt;
}

bool MovieMakerForm::takeTimepoint(VoxelArray* stack, int t)
{
    // The index is used unchecked, so callers must keep t within seriesFiles. A table cell without
    // an item gives no label at all, which differs from an empty text.
    return m_series.takeTimepoint(stack, seriesFiles[size_t(t)], t, *m_capture, timeLabelOf(t));
}

bool MovieMakerForm::loadTimepoint(const int t)
{
    VoxelArray* stack = currentStack();
    // The order of the tests matters: the stack and the range of t are checked before seriesFiles
    // is indexed.
    return stack != nullptr && t >= 0 && t < int(seriesFiles.size())
           && m_series.takeOrSay(this, stack, seriesFiles[size_t(t)], t, *m_capture, timeLabelOf(t));
}

void MovieMakerForm::batchModeSave()
{
    const int n = getTotalFrames();
    const int perPoint = spnFperPoint->value();
    const int padding = spnBlank->value();
    const int stacks = int(seriesFiles.size());
    if (stacks == 0) {
        Prompter::information(this, tr("Movie Error"),
                              tr("The batch series holds no stacks. Switch batch mode off and on again to choose "
                                 "the first stack of a series."));
        return;
    }
    QString name = fchPattern->fileName().trimmed();
    if (name.isEmpty())
        name = "gelk0000" + formatExtension();
    const bool avi = cboFormat->currentIndex() == MovieFrames::Avi;
    // All n frames are reserved at the start because the loop below doesn't produce them in
    // ascending order.
    if (avi && !openAvi(name, true, n))
        return;
    const int type = cboMovieType->currentIndex();
    VoxelArray* stack = currentStack();
    const QString firstLabel = stack && !stack->timeLabels.isEmpty() ? stack->timeLabels[0] : QString();
    int made = 0;
    // The outer loop goes over stacks, not frames, so each stack is loaded once and makes its
    // frames for all rounds r before the next replaces it.
    for (int t = 0; t < stacks && made < n && running && !m_failed; ++t) {
        // A stack that cannot be taken is left out with its frames (no
        // frame stands in for them) and the movie goes on with the next.
        const bool taken = stack != nullptr && takeTimepoint(stack, t);
        int frames = 0;
        for (int r = 0;; ++r) {
            const long long start = MovieFrames::batchStart(r, t, stacks, perPoint, padding);
            // Testing start against n while it is still long long also keeps the later cast to int
            // in range.
            if (start >= n || !running || m_failed)
                break;
            // The last block may be cut short: with start 10, perPoint 5 and n 13, frames 10, 11
            // and 12 are made.
            for (int f = int(start); f < start + perPoint && f < n && running && !m_failed; ++f) {
                // Counted before the skip, so the report for a stack left out tells how many
                // frames it would have had.
                ++frames;
                if (!taken)
                    continue;
                if (type == PresetMovie::TimeOnly)
                    setFrameCounter(f, n);
                else
                    poseFrame(f, n);
                m_capture->renderFrame();
                // A cancel handled here clears running, which the loop conditions see after this
                // frame.
                QCoreApplication::processEvents();
                m_capture->waitForPass();
                frameGrab2(f);
                ++made;
            }
        }
        if (!taken) {
            qWarning("%s", qPrintable(m_series.reason()));
            m_report.leaveOut({t, QFileInfo(seriesFiles[size_t(t)].value(0)).fileName(), m_series.reason(), frames});
        }
    }
    // Stacks left out still leave every padding block of the layout; a
    // cancelled movie keeps only the frames made before the cancel.
    for (int p : MovieFrames::batchPaddingStarts(n, stacks, perPoint, padding)) {
        if (m_failed || !running)
            break;
        paddingFrames(p, padding);
    }
    if (avi)
        closeAvi();
    // The stack shows its own first time point again, also after a cancel.
    m_capture->waitForPass();
    // Loading series stacks changes the label of time point 0, so firstLabel goes back along with
    // the original data, before the upload.
    if (m_series.restoreOriginal(stack)) {
        if (!stack->timeLabels.isEmpty())
            stack->timeLabels[0] = firstLabel;
        if (!m_capture->upload(stack, 0))
            Prompter::information(this, tr("Movie Error"), MovieSeries::notLoaded(0));
    }
    m_capture->endProgress();
    QThread::msleep(1000);
}

void MovieMakerForm::autoNumber(int row, int)
{
    autoNumberTable(tblTimePoints, currentStack(), row);
}

void MovieMakerForm::autoNumberTable(QTableWidget* table, VoxelArray* stack, int row)
{
    // Only an edit of the second time starts the numbering, since the first two rows together
    // define the sequence.
    if (row != 1)
        return;
    const QTableWidgetItem* first = table->item(0, 0);
    const QTableWidgetItem* second = table->item(1, 0);
    const QStringList times = MovieSeries::numberedTimes(first ? first->text() : QString(),
                                                         second ? second->text() : QString(), table->rowCount());
    // Writing row 1 below would otherwise signal another edit of row 1 and start the numbering
    // again.
    const QSignalBlocker block(table);
    for (int r = 0; r < times.size(); ++r) {
        if (QTableWidgetItem* item = table->item(r, 0))
            item->setText(times[r]);
        else
            table->setItem(r, 0, new QTableWidgetItem(times[r]));
        // The stack's label list is never lengthened: with five times and three labels, rows 3 and
        // 4 change only in the table.
        if (stack && r < stack->timeLabels.size())
            stack->timeLabels[r] = times[r];
    }
}
