// The time-frame movie maker's batch mode: the series of stacks standing for
// the time points, loading one of them into the current stack, the batch
// frame loop and the automatic time labels.
#include "ui/movie/moviemaker2form.h"

#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/volume/voxelarray.h"
#include "ui/movie/moviemakerform.h"
#include "ui/movie/movieseries.h"
#include "ui/movie/viewcapture.h"

#include <QPushButton>
#include <QTableWidget>

void MovieMaker2Form::toggleBatchMode(bool on)
{
    seriesFiles.clear();
    if (!on) {
        arrayChanged();
        return;
    }
    const QString first = Prompter::openFileName(this, QStringLiteral("Select first stack"),
                                                 app ? app->stackPath : QString(),
                                                 app ? app->fileFilter() : QString());
    MovieSeries series;
    switch (series.collect(first, MovieSeries::QuestionMarkDigit)) {
    case MovieSeries::NoFile:
        btnBatchMode->setChecked(false);
        return;
    case MovieSeries::UnknownType:
        Prompter::warning(this, QStringLiteral("Unknown file type"), series.message());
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

bool MovieMaker2Form::loadTimepoint(const int t)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr || t < 0 || t >= int(seriesFiles.size()))
        return false;
    ViewCapture view;
    // The pass that drew the last frame must be over before the image and
    // its textures change.
    view.waitForPass();
    MovieSeries series;
    if (!series.loadTimepoint(stack, seriesFiles[size_t(t)], t)) {
        if (series.errorString() == QLatin1String("Could not allocate memory to load timepoint"))
            qWarning("Allocation problems loading timepoint");
        else
            Prompter::information(this, QStringLiteral("Movie Error"), series.errorString());
        return false;
    }
    if (!view.upload(stack, 0)) {
        Prompter::information(this, QStringLiteral("Movie Error"), QStringLiteral("Could not load timepoint %1").arg(t));
        return false;
    }
    if (view.timeLabel()) {
        const QTableWidgetItem* item = tblTimeInfo->item(t, 0);
        if (item != nullptr && !stack->timeLabels.isEmpty()) {
            qDebug("%s", qPrintable(item->text()));
            stack->timeLabels[0] = item->text();
        }
    }
    return true;
}

void MovieMaker2Form::autoNumber(int row, int)
{
    MovieMakerForm::autoNumberTable(tblTimeInfo, currentStack(), row);
}

void MovieMaker2Form::batchModeSave() {}
